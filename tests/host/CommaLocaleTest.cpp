// Numbers to text and back do not depend on the process's locale. A host program that calls
// setlocale(LC_ALL, "") under a comma-decimal locale (de_DE.UTF-8) got Variant(2.25).ToString() "2,25",
// Variant("1.5").ToDouble() raised, and amounts rounded or read from the server lost their fractions.
// The locale is made by the test itself (localedef into a temporary LOCPATH), and every answer under it
// must equal the answer under "C".
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ErrorNumberOf.h"
#include "frame/NumberFormat.h"
#include "host/Receipts.h"
#include "host/RunFixture.h"
#include "platform/automation/Variant.h"
#include "platform/data/Recordset.h"

namespace tarnwick::host {
namespace {

using automation::Variant;
using test_support::Backend;
using test_support::ErrorNumberOf;
namespace fs = std::filesystem;

// A double as the shortest text that reads back as it, whatever the locale.
std::string Exact(double x) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, result.ptr);
}

// The value a call answers, or the number of the error it raises.
std::string Answer(const std::function<std::string()>& f) {
  std::string value;
  const int32_t error = ErrorNumberOf([&] { value = f(); });
  return error != 0 ? "error " + std::to_string(error) : value;
}

// Every conversion the component, the recordsets and the connections make between numbers and text.
std::vector<std::string> Answers() {
  std::vector<std::string> a;
  for (const double x : {2.25, 0.1 + 0.2, 1e-7, -1234567.891, 1e300, 123456789012345678.0, -0.5})
    a.push_back(Answer([&] { return Variant(x).ToString(); }));
  for (const char* text : {"1.5", "2,25", " -1,234.5e2 ", "+.5", "1e999", "1e-400", "abc", "1,5"})
    a.push_back(Answer([&] { return Exact(Variant(text).ToDouble()); }));
  a.push_back(Answer([] { return Exact(Variant("0.75").ToInt32()); }));
  const frame::NumberFormat two = frame::NumberFormat::WithDecimals(2);
  const frame::NumberFormat none = frame::NumberFormat::WithDecimals(0);
  const frame::NumberFormat general;
  for (const double x : {1234.5, 2.675, -2.5, 1.005, 0.1 + 0.2, 1e20, 1.7976931348623157e308}) {
    a.push_back(Answer([&] { return two.Format(x); }));
    a.push_back(Answer([&] { return Exact(two.Round(x)); }));
    a.push_back(Answer([&] { return Exact(none.Round(x)); }));
    a.push_back(Answer([&] { return Exact(general.Round(x)); }));
    a.push_back(Answer([&] { return Exact(frame::detail::RoundHalfAwayFromZero15Text(x, 2)); }));
  }
  // A recordset filter's number literals.
  data::RecordsetRef rs = data::NewRecordset();
  rs->AppendField("q", data::FieldType::Double);
  rs->OpenFabricated();
  for (const double q : {1.5, 2.25, 15.0}) {
    rs->AddNew();
    rs->SetValue("q", q);
    rs->Update();
  }
  for (const char* filter : {"q = 1.5", "q > 2.2", "q < 1.6 or q = 2.25", "q = 15"}) {
    a.push_back(Answer([&] {
      rs->SetFilter(filter);
      return Exact(rs->RecordCount());
    }));
  }
  return a;
}

// What each back end gives back of numbers it is sent and holds.
std::vector<std::string> EngineAnswers(Backend backend) {
  test_support::TestDatabase db(backend);
  data::ConnectionRef conn = db.Open();
  std::vector<std::string> a;
  auto r = conn->QueryNative("SELECT 1.5, ? * 2, CAST(? AS REAL) + 0.25", {Variant(2.25), Variant(-0.125)});
  EXPECT_TRUE(r->Next());
  for (int c = 0; c < 3; ++c)
    a.push_back(Exact(r->GetDouble(c)) + " " + Exact(static_cast<double>(r->GetInt64(c))));
  auto t = conn->Query("select convert(float, 1.75) as x, 3.5 * 2 as y");
  EXPECT_TRUE(t->Next());
  a.push_back(Exact(t->GetDouble(0)) + " " + Exact(t->GetDouble(1)));
  return a;
}

// What a whole apply of the demo leaves in the tables a settlement writes.
std::string AppliedDemo() {
  auto db = DemoDatabase(Backend::kSqlite, {1, 7});
  data::ConnectionRef conn = db->Open();
  const std::vector<ReceiptRow> receipts = SelectReceipts(*conn, {}, "", false);
  SettlementRun run(conn, Apply(), receipts.size());
  std::string said;
  for (const ReceiptRow& receipt : receipts) {
    const ReceiptResult r = run.Settle(receipt);
    said +=
        std::to_string(r.id) + (r.applied ? " applied" : " not applied") + " " + Exact(r.materialFee) + ";";
  }
  for (const char* sql : {"SELECT AutoID, isquantity FROM recordoutlist ORDER BY 1",
                          "SELECT id, iMaterialFee FROM om_receipts ORDER BY 1",
                          "SELECT receipt_id, AutoID, quantity, amount FROM settlements ORDER BY 1, 2, id"}) {
    auto r = conn->QueryNative(sql, {});
    const int columns = static_cast<int>(r->Columns().size());
    while (r->Next()) {
      for (int c = 0; c < columns; ++c) said += (r->IsNull(c) ? "Null" : Exact(r->GetDouble(c))) + " ";
      said += ";";
    }
  }
  return said;
}

// The locale for the process, and "C" again when it ends.
class ProcessLocale {
 public:
  explicit ProcessLocale(const char* name) : ok_(std::setlocale(LC_ALL, name) != nullptr) {}
  ~ProcessLocale() { std::setlocale(LC_ALL, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

TEST(CommaLocale, NumbersToTextAndBackGiveUnderACommaLocaleWhatTheyGiveUnderC) {
  // Under "C" first: what the answers must be, with a few of them as the rules say.
  std::setlocale(LC_ALL, "C");
  const std::vector<std::string> expected = Answers();
  ASSERT_EQ(expected[0], "2.25");
  ASSERT_EQ(expected[7], "1.5");
  ASSERT_EQ(expected[8], "225");  // the comma groups digits, as automation reads a number
  const std::vector<std::string> sqlite = EngineAnswers(Backend::kSqlite);
  const std::vector<std::string> postgres = EngineAnswers(Backend::kPostgres);
  const std::string demo = AppliedDemo();

  // The locale, made where the machine has the means.
  const char* const sources[] = {"/usr/share/i18n/locales/de_DE", "/usr/share/i18n/charmaps/UTF-8.gz"};
  for (const char* source : sources) {
    if (!fs::exists(source)) GTEST_SKIP() << "this machine lacks the means to make a locale: no " << source;
  }
  if (std::system("command -v localedef > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "this machine lacks the means to make a locale: no localedef";
  const fs::path dir = fs::temp_directory_path() / ("tarnwick-locale-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Removed {
    fs::path dir;
    ~Removed() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } removed{dir};
  const fs::path log = dir / "localedef.log";
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' > '" + log.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << " failed; see " << log;
  ASSERT_EQ(setenv("LOCPATH", dir.c_str(), 1), 0);
  ProcessLocale locale("de_DE.UTF-8");
  ASSERT_TRUE(locale.ok()) << "setlocale(LC_ALL, \"de_DE.UTF-8\") failed with LOCPATH=" << dir;
  ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale made has no comma as its decimal point";

  const std::vector<std::string> actual = Answers();
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "answer " << i;
  EXPECT_EQ(EngineAnswers(Backend::kSqlite), sqlite);
  EXPECT_EQ(EngineAnswers(Backend::kPostgres), postgres);
  EXPECT_EQ(AppliedDemo(), demo);
}

}  // namespace
}  // namespace tarnwick::host
