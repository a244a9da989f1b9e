#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "server/ClassCatalog.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"

namespace tarnwick::server {
namespace {

std::string ReadDoc() {
  std::ifstream in(TARNWICK_TYPELIB_DOC);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// docs/typelib.md is the type library's description: every class and every member with its dispatch
// identifier must stand there as the tables serve them.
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
    ASSERT_NE(section, std::string::npos) << table->name();
    const size_t end = doc.find("\n### ", section + 1);
    const std::string body =
        doc.substr(section, end == std::string::npos ? std::string::npos : end - section);
    for (const MemberSpec& m : table->members()) {
      char id[16];
      std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(m.dispid));
      EXPECT_NE(body.find("| `" + std::string(m.name) + "` | " + id + " |"), std::string::npos)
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
    EXPECT_EQ(c.table.IdOfName(c.member), c.id);
  }
  EXPECT_EQ(SettleStrategyTable().members().size(), 7u);
  EXPECT_EQ(GuidText(kLIBID_Tarnwick), "{D5A2B3A1-D187-4772-AED6-A934367FCD2D}");
}

}  // namespace
}  // namespace tarnwick::server
