// Settlement scenarios as small data files (tests/data/scenarios/*.scn): rows in, the road of one
// receipt driven step by step, expected allocation out. The file format:
//
//   # comment
//   setting materials=order|bom|manual attach=order|inventory mode=N decimals=N period=N maxrows=N
//   row TABLE col=value ...        a row of a table of the embedded database
//   receipt col=value ...          the receipt (a row of om_receipts, also the receipt recordset)
//   standard | list [where='...'] | spread | allow
//   tick AutoID=N | untick AutoID=N | edit AutoID=N imsquantity=X | key AutoID=N name=KEY
//   expect result true|false       the Boolean of the last step
//   expect list A,B,C              the AutoIDs of the list, in list order
//   expect row AutoID=N col=value ...
//   expect items N                 number of material items
//   expect item N field=value ...
//   expect fee X                   the receipt's iMaterialFee
//   expect entries N               number of entries in the error list
//   expect entry KIND KEY [ARG ...]  the next entry: its kind (error, entry, runtime) and the text of
//                                  the key (with arguments); for runtime, KEY is a text it contains
//
// Values: bare words, or '...' for text with blanks; null is Null.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "frame/NumberFormat.h"
#include "frame/modPublic.h"
#include "frame/mod_multilang.h"
#include "platform/data/Recordset.h"
#include "platform/data/SqliteConnection.h"
#include "settle/clsSettleStrategy.h"
#include "suite/ErrorList.h"
#include "suite/LoginContext.h"
#include "suite/Schema.h"
#include "suite/SystemInfo.h"
#include "suite/VoucherVO.h"

namespace tarnwick::settle {
namespace {

using automation::Variant;
namespace fs = std::filesystem;

struct Token {
  std::string key;
  std::string value;
  bool isNull = false;
};

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string current;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '\'') {
        current.push_back('\'');
        ++i;
      } else {
        quoted = !quoted;
        current.push_back('\x01');  // marks "was quoted"
      }
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (!current.empty()) words.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(current);
  return words;
}

Token ParseToken(const std::string& word) {
  Token t;
  const size_t eq = word.find('=');
  std::string raw = eq == std::string::npos ? word : word.substr(eq + 1);
  if (eq != std::string::npos) t.key = word.substr(0, eq);
  const bool wasQuoted = raw.find('\x01') != std::string::npos;
  std::erase(raw, '\x01');
  t.value = raw;
  t.isNull = !wasQuoted && raw == "null";
  if (eq == std::string::npos) t.key = t.value;
  return t;
}

class Scenario {
 public:
  explicit Scenario(const fs::path& file) : file_(file) {}

  void Run() {
    std::ifstream in(file_);
    ASSERT_TRUE(in) << "cannot read " << file_;
    conn_ = data::SqliteConnection::Open(":memory:");
    suite::CreateSchema(*conn_);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (const size_t hash = line.find('#'); hash != std::string::npos && line.find('\'') > hash)
        line.resize(hash);
      std::vector<std::string> words = SplitWords(line);
      if (words.empty()) continue;
      SCOPED_TRACE(file_.filename().string() + ":" + std::to_string(number) + ": " + line);
      Step(words);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

 private:
  void Step(std::vector<std::string>& words) {
    const std::string verb = words[0];
    std::vector<Token> args;
    for (size_t i = 1; i < words.size(); ++i) args.push_back(ParseToken(words[i]));
    if (verb == "setting") {
      for (const Token& t : args) settings_[t.key] = t.value;
    } else if (verb == "row") {
      InsertRow(args[0].value, {args.begin() + 1, args.end()});
    } else if (verb == "receipt") {
      InsertRow("om_receipts", args);
      receipt_ = args;
    } else if (verb == "standard") {
      Start();
      last_ = strategy_->GetStandardMaterialsForSettle(conn_, omInRS_, voRef_);
    } else if (verb == "list") {
      Start();
      std::string where;
      for (const Token& t : args) {
        if (t.key == "where") where = t.value;
      }
      last_ = strategy_->GetOMOutListForSettle(conn_, omInRS_, omOutRS_, Mode(), where);
    } else if (verb == "spread") {
      last_ = strategy_->SpreadUsedMaterialsForOMIn(voRef_, omInRS_, omOutRS_, Mode(), errsRef_);
    } else if (verb == "allow") {
      last_ = strategy_->AllowSettle(conn_, voRef_, omInRS_, omOutRS_, Mode(), errsRef_);
    } else if (verb == "tick" || verb == "untick" || verb == "edit" || verb == "key") {
      ASSERT_TRUE(SeekRow(args[0].value)) << "no row with AutoID " << args[0].value;
      std::string key = "bselected";
      if (verb == "tick") omOutRS_->SetValue("bselected", int32_t{1});
      if (verb == "untick") omOutRS_->SetValue("bselected", int32_t{0});
      if (verb == "edit") {
        omOutRS_->SetValue("imsquantity", std::stod(args[1].value));
        key = "imsquantity";
      }
      if (verb == "key") key = args[1].value;
      last_ = strategy_->CheckOMOut(voRef_, omInRS_, omOutRS_, Mode(), errsRef_, key);
    } else if (verb == "expect") {
      Expect(args);
    } else {
      FAIL() << "unknown step " << verb;
    }
  }

  int32_t Mode() const { return settings_.count("mode") ? std::stoi(settings_.at("mode")) : 1; }

  void Start() {
    if (strategy_) return;
    auto info = std::make_shared<suite::SystemInfo>();
    const std::map<std::string, int> materials = {{"order", 1}, {"bom", 2}, {"manual", 3}};
    const std::map<std::string, int> attach = {{"order", 1}, {"inventory", 2}};
    info->SetSettleMaterialMode(int32_t{materials.at(Setting("materials", "order"))});
    info->SetSettleAttachMode(int32_t{attach.at(Setting("attach", "inventory"))});
    info->SetQuantityDecimals(static_cast<int16_t>(std::stoi(Setting("decimals", "2"))));
    info->SetCurrentPeriod(std::stoi(Setting("period", "12")));
    info->SetMaxOMOutRows(std::stoi(Setting("maxrows", "0")));
    for (int p = 1; p <= 12; ++p) {
      char end[16];
      static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      std::snprintf(end, sizeof end, "2026-%02d-%02d", p, days[p - 1]);
      info->SetPeriodEnd(static_cast<int16_t>(p), end);
    }
    info_ = info;
    login_ = std::make_shared<suite::LoginContext>("scenario");
    strategy_ = std::make_shared<clsSettleStrategy>();
    ASSERT_TRUE(strategy_->InitStrategy(info_, login_, conn_));

    omInRS_ = data::NewRecordset();
    omInRS_->Open("select * from om_receipts where id = " + std::to_string(std::stoi(Value(receipt_, "id"))),
                  *conn_, data::CursorType::Static, data::LockType::BatchOptimistic);
    omInRS_->Detach();
    ASSERT_FALSE(omInRS_->IsEOF()) << "the scenario has no receipt";
    omOutRS_ = data::NewRecordset();
    vo_ = std::make_shared<suite::VoucherVO>();
    voRef_ = vo_;
    errs_ = std::make_shared<suite::ErrorList>();
    errsRef_ = errs_;
  }

  std::string Setting(const std::string& key, const std::string& fallback) const {
    auto it = settings_.find(key);
    return it == settings_.end() ? fallback : it->second;
  }

  static std::string Value(const std::vector<Token>& tokens, const std::string& key) {
    for (const Token& t : tokens) {
      if (t.key == key) return t.value;
    }
    return "";
  }

  void InsertRow(const std::string& table, const std::vector<Token>& cols) {
    const suite::SchemaTable* schema = suite::FindSchemaTable(table);
    ASSERT_NE(schema, nullptr) << "unknown table " << table;
    std::string names, marks;
    std::vector<Variant> params;
    for (const Token& t : cols) {
      const auto column =
          std::find_if(schema->columns.begin(), schema->columns.end(),
                       [&](const suite::SchemaColumn& c) { return automation::NameEquals(c.name, t.key); });
      ASSERT_NE(column, schema->columns.end()) << "unknown column " << t.key << " of " << table;
      names += (names.empty() ? "" : ",") + column->name;
      marks += marks.empty() ? "?" : ",?";
      if (t.isNull) {
        params.push_back(Variant::Null());
      } else if (column->type == "INTEGER") {
        params.push_back(Variant(static_cast<int32_t>(std::stol(t.value))));
      } else if (column->type == "REAL") {
        params.push_back(Variant(std::stod(t.value)));
      } else {
        params.push_back(Variant(t.value));
      }
    }
    conn_->ExecuteNative("insert into " + schema->name + " (" + names + ") values (" + marks + ")", params);
  }

  bool SeekRow(const std::string& autoId) {
    omOutRS_->SetFilter("AutoID=" + autoId);
    return !omOutRS_->IsEOF();
  }

  static void ExpectValue(const Variant& actual, const Token& expected, const std::string& what) {
    if (expected.isNull) {
      EXPECT_TRUE(actual.IsNull() || actual.IsEmpty()) << what << " should be Null";
      return;
    }
    double number = 0;
    if (automation::ParseNumber(expected.value, number) && (actual.IsNumeric() || actual.IsEmpty())) {
      EXPECT_NEAR(frame::NullToDbl(actual), number, 1e-9) << what;
    } else {
      EXPECT_EQ(frame::NullToStr(actual), expected.value) << what;
    }
  }

  void Expect(const std::vector<Token>& args) {
    ASSERT_FALSE(args.empty());
    const std::string what = args[0].value;
    if (what == "result") {
      EXPECT_EQ(last_, args[1].value == "true");
    } else if (what == "list") {
      std::string order;
      omOutRS_->SetFilter("");
      while (!omOutRS_->IsEOF()) {
        order += (order.empty() ? "" : ",") + frame::NullToStr(omOutRS_->Value("AutoID"));
        omOutRS_->MoveNext();
      }
      EXPECT_EQ(order, args.size() > 1 ? args[1].value : "");
    } else if (what == "row") {
      ASSERT_TRUE(SeekRow(args[1].value)) << "no row with AutoID " << args[1].value;
      for (size_t i = 2; i < args.size(); ++i) {
        ExpectValue(omOutRS_->Value(args[i].key), args[i], "row " + args[1].value + " " + args[i].key);
        // Nothing may stay pending: what the row shows must be what was committed.
        ExpectValue(omOutRS_->OriginalValue(args[i].key), args[i], "committed " + args[i].key);
      }
    } else if (what == "items") {
      EXPECT_EQ(vo_->ItemCount(), std::stoi(args[1].value));
    } else if (what == "item") {
      const int index = std::stoi(args[1].value);
      ASSERT_LE(index, vo_->ItemCount());
      for (size_t i = 2; i < args.size(); ++i) {
        ExpectValue(vo_->ItemValue(index, args[i].key), args[i], "item " + args[1].value + " " + args[i].key);
      }
    } else if (what == "fee") {
      ExpectValue(omInRS_->Value("iMaterialFee"), args[1], "iMaterialFee");
    } else if (what == "entries") {
      std::string texts;
      for (const auto& e : errs_->Entries()) texts += "\n  " + e.text;
      EXPECT_EQ(errs_->Count(), std::stoi(args[1].value)) << "entries:" << texts;
    } else if (what == "entry") {
      ASSERT_LT(nextEntry_, errs_->Entries().size()) << "no further entry";
      const suite::ErrorList::Entry& entry = errs_->Entries()[nextEntry_++];
      const std::string kind = args[1].value;
      const std::string key = "Borvan.OM.Tarnwick." + args[2].value;
      if (kind == "error") {
        EXPECT_EQ(entry.kind, suite::ErrorList::Kind::Error);
        EXPECT_EQ(entry.text, frame::GetText(key));
      } else if (kind == "entry") {
        EXPECT_EQ(entry.kind, suite::ErrorList::Kind::Entry);
        std::vector<Variant> textArgs;
        for (size_t i = 3; i < args.size(); ++i) textArgs.emplace_back(args[i].value);
        EXPECT_EQ(entry.text, frame::GetTextArgs(key, textArgs));
      } else {
        EXPECT_EQ(entry.kind, suite::ErrorList::Kind::Runtime);
        const std::string fragment = args[2].value.rfind("0", 0) == 0 ? frame::GetText(key) : args[2].value;
        EXPECT_NE(entry.text.find(fragment), std::string::npos) << entry.text;
      }
    } else {
      FAIL() << "unknown expectation " << what;
    }
  }

  fs::path file_;
  std::map<std::string, std::string> settings_;
  std::vector<Token> receipt_;
  data::ConnectionRef conn_;
  automation::ObjectRef info_;
  frame::LoginContextRef login_;
  clsSettleStrategyRef strategy_;
  RecordsetRef omInRS_, omOutRS_;
  std::shared_ptr<suite::VoucherVO> vo_;
  std::shared_ptr<suite::ErrorList> errs_;
  VoucherVORef voRef_;
  ErrorListRef errsRef_;
  bool last_ = false;
  size_t nextEntry_ = 0;
};

class ScenarioFiles : public ::testing::TestWithParam<fs::path> {};

TEST_P(ScenarioFiles, RunsAsWritten) {
  Scenario(GetParam()).Run();
}

std::vector<fs::path> AllScenarios() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(TARNWICK_TEST_DATA) / "scenarios")) {
    if (entry.path().extension() == ".scn") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

INSTANTIATE_TEST_SUITE_P(Road, ScenarioFiles, ::testing::ValuesIn(AllScenarios()),
                         [](const ::testing::TestParamInfo<fs::path>& param) {
                           std::string name = param.param.stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tarnwick::settle
