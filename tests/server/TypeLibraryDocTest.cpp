/*
 * Compares the written description of the type library with the dispatch tables the server really
 * uses, so that neither can change without the other. The first test loads the whole document,
 * looks up each class row, then takes one interface section at a time and rebuilds each member's
 * row from its table entry. The helper functions turn parameter data into the exact wording of the
 * document, which makes spacing and punctuation part of the comparison. The second test pins a set
 * of dispatch identifiers as literal numbers, because document and tables could otherwise drift
 * together.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "server/ClassCatalog.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"

namespace tarnwick::server {
namespace {

std::string TypeText(const ParamInfo& p) {
  switch (p.type) {
    case ParamType::Object:
      switch (p.contract) {
        // SystemInfo shares the plain Object text because ParametersText marks it with a suffix
        // after the direction. The other object contracts are written with their own class name.
        case Contract::Any:
        case Contract::SystemInfo:
          return "Object";
        case Contract::LoginContext:
          return "LoginContext";
        case Contract::Connection:
          return "Connection";
        case Contract::Recordset:
          return "Recordset";
        case Contract::VoucherVO:
          return "VoucherVO";
        case Contract::MaterialItem:
          return "MaterialItem";
        case Contract::MaterialItemList:
          return "MaterialItemList";
        case Contract::ErrorList:
          return "ErrorList";
      }
      return "Object";
    case ParamType::Int32:
      return "Long";
    case ParamType::Double:
      return "Double";
    case ParamType::Boolean:
      return "Boolean";
    case ParamType::String:
      return "String";
    case ParamType::Variant:
      return "Variant";
  }
  return "?";
}

// A string default is put in quotes, so the text abc becomes "abc" with its quotes, while a number
// such as 1 stays bare.
std::string DefaultText(const ParamInfo& p) {
  return p.type == ParamType::String ? "\"" + std::string(p.defaultText) + "\"" : std::string(p.defaultText);
}

// A file that can't be opened yields an empty string here; the caller's assertion on the length
// turns that into a failure.
std::string ReadDoc() {
  std::ifstream in(TARNWICK_TYPELIB_DOC);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The parameter cell of a member's row as the parameter list describes it: "`name` Type in" or
// "in/out", ", optional (default ...)", joined by "; "; "—" for none.
std::string ParametersText(const std::vector<ParamInfo>& params) {
  if (params.empty()) return "—";
  std::string text;
  for (const ParamInfo& p : params) {
    if (!text.empty()) text += "; ";
    text += "`" + std::string(p.name) + "` " + TypeText(p) + (p.byRef ? " in/out" : " in");
    if (p.type == ParamType::Object && p.contract == Contract::SystemInfo)
      text += " (the system information)";
    if (p.optional) text += ", optional (default " + DefaultText(p) + ")";
  }
  return text;
}

// docs/typelib.md is the type library's description: every class and every member with its dispatch
// identifier and its parameters must stand there as the tables serve them.
TEST(TypeLibraryDoc, DescribesEveryClassAndMemberAsServed) {
  const std::string doc = ReadDoc();
  ASSERT_FALSE(doc.empty());
  for (const ServerClass& c : ServerClasses()) {
    SCOPED_TRACE(c.progId);
    EXPECT_NE(doc.find("| `" + std::string(c.progId) + "` | " + GuidText(c.clsid)), std::string::npos);
  }
  for (const DispatchTable* table :
       {&SettleStrategyTable(), &StrategyManagerTable(), &SettleMaterialsTable(), &AttachModeTable(),
        &ConnectionTable(), &RecordsetTable(), &VoucherVOTable(), &MaterialItemTable(),
        &MaterialItemListTable(), &ErrorListTable(), &SystemInfoTable()}) {
    const size_t section = doc.find("### " + table->name() + " " + GuidText(table->iid()));
    // This has to be an assertion that stops the test, since the substring below would be taken
    // from an invalid offset if the heading were missing.
    ASSERT_NE(section, std::string::npos) << table->name();
    const size_t end = doc.find("\n### ", section + 1);
    // The search is confined to one section, so a row that is missing here can't be satisfied by
    // the same name and identifier under another interface. The last section has no following
    // heading and runs to the end of the document.
    const std::string body =
        doc.substr(section, end == std::string::npos ? std::string::npos : end - section);
    for (const MemberSpec& m : table->members()) {
      char id[16];
      // Eight hexadecimal digits in upper case, as the document writes them: InitStrategy gives
      // 60030007. The cast matters because DISPID is signed and %X takes an unsigned value.
      std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(m.dispid));
      const std::string row = "| `" + std::string(m.name) + "` | " + id + " | ";
      const size_t at = body.find(row);
      ASSERT_NE(at, std::string::npos) << table->name() << "." << m.name;
      const size_t from = at + row.size();
      // The cell runs from the end of the matched row start to the next " |". It must equal the
      // generated text as a whole, so an extra or reordered parameter fails too.
      EXPECT_EQ(body.substr(from, body.find(" |", from) - from), ParametersText(m.params))
          << table->name() << "." << m.name;
    }
  }
}

// The identifiers of the public interfaces, as the type library fixes them.
TEST(TypeLibraryDoc, PublicDispatchIdentifiers) {
  struct Case {
    const DispatchTable& table;
    const char* member;
    DISPID id;
  };
  const Case cases[] = {
      {SettleStrategyTable(), "AllowSettle", 0x60030002},
      {SettleStrategyTable(), "BatchMaterialSettle", 0x60030003},
      {SettleStrategyTable(), "CheckOMOut", 0x60030004},
      {SettleStrategyTable(), "GetOMOutListForSettle", 0x60030005},
      {SettleStrategyTable(), "GetStandardMaterialsForSettle", 0x60030006},
      {SettleStrategyTable(), "InitStrategy", 0x60030007},
      {SettleStrategyTable(), "SpreadUsedMaterialsForOMIn", 0x60030008},
      {StrategyManagerTable(), "GetSettleMaterials", 0x60030000},
      {StrategyManagerTable(), "GetAttachMode", 0x60030001},
      {SettleMaterialsTable(), "GetStandardMaterials", 0x60030000},
      {SettleMaterialsTable(), "InitSettleMaterials", 0x60030001},
      {AttachModeTable(), "GetOMOutList", 0x60030000},
      {AttachModeTable(), "GetMaterialItemByOMOutItem", 0x60030001},
      {AttachModeTable(), "GetOMOutListByMaterialItem", 0x60030002},
      {AttachModeTable(), "InitAttachMode", 0x60030003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // The same number can stand for different members on different interfaces, as 0x60030000 does
    // here, so each name is resolved on the table it belongs to.
    EXPECT_EQ(c.table.IdOfName(c.member), c.id);
  }
  // The count catches a member added to the strategy interface without an entry in the cases
  // above, which would otherwise pass unnoticed.
  EXPECT_EQ(SettleStrategyTable().members().size(), 7u);
  EXPECT_EQ(GuidText(kLIBID_Tarnwick), "{D5A2B3A1-D187-4772-AED6-A934367FCD2D}");
}

}  // namespace
}  // namespace tarnwick::server
