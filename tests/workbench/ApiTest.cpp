// The workbench's API in process: the error paths (each a JSON {error, detail} with a 4xx status, after
// which the session still answers), a tick and an edit through CheckOMOut, and two sessions saving the
// same rows.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "WorkbenchFixture.h"
#include "workbench/PageAssets.h"

namespace tarnwick::workbench::testing {
namespace {

using nlohmann::json;

class ApiTest : public WorkbenchFixture {};
TARNWICK_ON_BOTH_ENGINES(ApiTest);

TEST_P(ApiTest, EveryErrorIsJsonWithAClearStatusAndTheSessionStaysUsable) {
  const std::string sid = Open(1);
  const std::string s = "/api/sessions/" + sid;
  const std::string huge(5 << 20, 'x');
  struct Case {
    const char* name;
    std::string method, path, body;
    int status;
    const char* error;
  } cases[] = {
      {"malformed JSON", "POST", s + "/rows/1", "{\"bselected\": tru", 400, "malformed JSON"},
      {"a body that is no object", "POST", s + "/rows/1", "[1,2]", 400, "malformed request"},
      {"neither key", "POST", s + "/rows/1", "{}", 400, "malformed request"},
      {"both keys", "POST", s + "/rows/1", R"({"bselected":1,"imsquantity":2})", 400, "malformed request"},
      {"a quantity that is no number", "POST", s + "/rows/1", R"({"imsquantity":"12abc"})", 400,
       "bad imsquantity"},
      {"a tick that is no flag", "POST", s + "/rows/1", R"({"bselected":"yes"})", 400, "bad bselected"},
      {"an unknown row", "POST", s + "/rows/999999", R"({"bselected":true})", 404, "unknown row"},
      {"a row id that is no number", "POST", s + "/rows/abc", R"({"bselected":true})", 404, "unknown row"},
      {"an unknown session", "POST", "/api/sessions/0123456789abcdef/spread", "{}", 404, "unknown session"},
      {"an unknown receipt", "POST", "/api/receipts/4242/open", "{}", 404, "unknown receipt"},
      {"a receipt id beyond 32 bits", "POST", "/api/receipts/99999999999/open", "{}", 404, "unknown receipt"},
      {"a bad mode", "POST", "/api/receipts/1/open", R"({"materials":"guess"})", 400, "bad materials"},
      {"a bad language", "POST", "/api/receipts/1/open", R"({"lang":"fr-FR"})", 400, "bad lang"},
      {"a bad status filter", "GET", "/api/receipts?status=maybe", "", 400, "bad status"},
      {"an unknown address", "GET", "/api/nothing", "", 404, "not found"},
      {"a body of many megabytes", "POST", s + "/check", huge, 413, "request too large"},
      {"an unknown session deleted", "DELETE", "/api/sessions/feedface", "", 404, "unknown session"},
  };
  for (const Case& c : cases) {
    const Reply r = Call(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body.dump();
    EXPECT_EQ(r.body.value("error", ""), c.error) << c.name;
    EXPECT_FALSE(r.body.value("detail", "").empty()) << c.name;
    // After each refusal the session still works.
    EXPECT_EQ(Post(s + "/check").status, 200) << "after " << c.name;
  }
}

TEST_P(ApiTest, TheTokenIsNeededForEveryCallAndComparedWhole) {
  httplib::Client plain("127.0.0.1", Port());
  auto none = plain.Get("/api/receipts");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  EXPECT_EQ(json::parse(none->body)["error"], "unauthorized");
  for (const std::string& wrong :
       {Token().substr(0, Token().size() - 1), Token() + "0", std::string("x"), std::string()}) {
    httplib::Headers h = {{"Authorization", "Bearer " + wrong}};
    auto r = plain.Post("/api/receipts/1/open", h, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << "token '" << wrong << "'";
  }
  // The page itself carries no data and needs no token; it is served with a policy against inline code.
  auto page = plain.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  // A GET cannot change state: there is no GET route that saves, spreads or ticks.
  auto get = Raw().Get(("/api/sessions/" + Open(1) + "/save").c_str());
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 404);
}

// Every script and style sheet a page names is served, with its type: a shared script left out of the
// table would leave both pages without it.
TEST_P(ApiTest, EveryFileAPageNamesIsServed) {
  httplib::Client plain("127.0.0.1", Port());
  const std::regex named(R"re((?:src|href)="(/[^"]+)")re");
  int pages = 0;
  for (const PageAsset& asset : PageAssets()) {
    if (asset.contentType != "text/html") continue;
    ++pages;
    const std::string html(asset.body);
    int files = 0;
    for (std::sregex_iterator m(html.begin(), html.end(), named), end; m != end; ++m) {
      const std::string path = (*m)[1];
      const PageAsset* file = FindPageAsset(path);
      ASSERT_NE(file, nullptr) << asset.path << " names " << path;
      auto r = plain.Get(path);
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->status, 200) << path;
      EXPECT_EQ(r->get_header_value("Content-Type"), std::string(file->contentType) + "; charset=utf-8")
          << path;
      EXPECT_EQ(r->body, file->body) << path;
      ++files;
    }
    EXPECT_GT(files, 0) << asset.path;
  }
  EXPECT_EQ(pages, 2);
}

TEST_P(ApiTest, TicksAndEditsGoThroughCheckOMOutAndARefusalKeepsTheRow) {
  const std::string s = "/api/sessions/" + Open(1);
  // Opening spreads greedily; the operator starts from an empty allocation here.
  Reply cleared = Post(s + "/clear");
  ASSERT_TRUE(cleared.body["ok"]) << cleared.body.dump();
  EXPECT_DOUBLE_EQ(cleared.body["fee"], 0);
  // Row 1: 60 issued of M-1001, whose standard for receipt 1 is 48.
  Reply tick = Post(s + "/rows/1", {{"bselected", true}});
  ASSERT_EQ(tick.status, 200) << tick.body.dump();
  EXPECT_TRUE(tick.body["ok"]);
  EXPECT_DOUBLE_EQ(tick.body["row"]["imsquantity"], 48);
  EXPECT_DOUBLE_EQ(tick.body["item"]["isquantity"], 48);
  EXPECT_DOUBLE_EQ(tick.body["fee"], 888);
  // A second tick of a ticked row changes nothing (it would count the row twice).
  Reply again = Post(s + "/rows/1", {{"bselected", 1}});
  EXPECT_DOUBLE_EQ(again.body["item"]["isquantity"], 48);

  struct Edit {
    json value;
    bool ok;
    double row, item, fee;
  } edits[] = {
      {70, false, 48, 48, 888},       // beyond the open quantity of 60
      {0, false, 48, 48, 888},        // a settled row may not hold 0
      {-3, false, 48, 48, 888},       // nor the opposite sign
      {"30.004", true, 30, 30, 555},  // rounded to two decimals, text accepted
      {60, true, 60, 60, 1110},       // up to the open quantity, beyond the standard
  };
  for (const Edit& e : edits) {
    Reply r = Post(s + "/rows/1", {{"imsquantity", e.value}});
    ASSERT_EQ(r.status, 200) << e.value;
    EXPECT_EQ(r.body["ok"], e.ok) << e.value;
    EXPECT_DOUBLE_EQ(r.body["row"]["imsquantity"], e.row) << e.value;
    EXPECT_DOUBLE_EQ(r.body["item"]["isquantity"], e.item) << e.value;
    EXPECT_NEAR(r.body["fee"].get<double>(), e.fee, 1e-9) << e.value;
    EXPECT_EQ(r.body["entries"].empty(), e.ok) << e.value << ": a refusal carries its message";
  }
  // Untick gives everything back; an unticked row cannot be edited.
  Reply untick = Post(s + "/rows/1", {{"bselected", false}});
  EXPECT_DOUBLE_EQ(untick.body["item"]["isquantity"], 0);
  EXPECT_EQ(untick.body["item"]["index"], 1) << "the item the row was linked to";
  EXPECT_DOUBLE_EQ(untick.body["fee"], 0);
  Reply edit = Post(s + "/rows/1", {{"imsquantity", 5}});
  EXPECT_FALSE(edit.body["ok"]);
  EXPECT_DOUBLE_EQ(edit.body["row"]["imsquantity"], 0);
}

TEST_P(ApiTest, CheckNamesTheItemOfEachEntry) {
  const std::string s = "/api/sessions/" + Open(1);
  Reply check = Post(s + "/check");
  EXPECT_TRUE(check.body["admissible"]) << "opening spreads greedily: " << check.body.dump();
  Post(s + "/clear");
  check = Post(s + "/check");
  ASSERT_EQ(check.status, 200);
  EXPECT_FALSE(check.body["admissible"]);
  ASSERT_EQ(check.body["entries"].size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(check.body["entries"][i]["item"], i + 1);
  Reply save = Post(s + "/save");
  EXPECT_EQ(save.status, 409);
  EXPECT_EQ(save.body["error"], "not admissible");
  EXPECT_FALSE(save.body["reopen"]);
  EXPECT_EQ(Scalar("SELECT count(*) FROM settlements"), 0);
  Post(s + "/spread");
  check = Post(s + "/check");
  EXPECT_TRUE(check.body["admissible"]) << check.body.dump();
}

// An entry carries the message key its text was looked up by, so that the page can word the host's
// entries in its own terms.
TEST_P(ApiTest, AHostEntryCarriesItsKey) {
  const Reply opened = Post("/api/receipts/5/open");
  ASSERT_EQ(opened.status, 201) << opened.body.dump();
  ASSERT_FALSE(opened.body["entries"].empty());
  EXPECT_EQ(opened.body["entries"][0].value("key", ""), "Tarnwick.Host.NotFromOrder") << opened.body.dump();
  const Reply check = Post("/api/sessions/" + Open(2) + "/check");
  ASSERT_FALSE(check.body["entries"].empty());
  EXPECT_NE(check.body["entries"][0].value("key", ""), "") << check.body.dump();
}

// Receipt 2 of the demo falls short of copper wire: strict, it is refused; with a tolerance that covers
// the shortfall its entry stays, marked, and it saves with the tolerance in the journal.
TEST_P(ApiTest, AConsumptionToleranceAcceptsAShortfallWithinItAndIsJournalled) {
  const std::string strict = "/api/sessions/" + Open(2);
  Reply check = Post(strict + "/check");
  ASSERT_EQ(check.status, 200);
  EXPECT_FALSE(check.body["admissible"]) << check.body.dump();
  ASSERT_FALSE(check.body["entries"].empty());
  EXPECT_FALSE(check.body["entries"][0]["within_tolerance"]);
  EXPECT_EQ(Post(strict + "/save").status, 409);
  EXPECT_EQ(Call("DELETE", strict, "").status, 200);

  const std::string tolerant = "/api/sessions/" + Open(2, {{"tolerance", 100}});
  check = Post(tolerant + "/check");
  ASSERT_EQ(check.status, 200);
  EXPECT_TRUE(check.body["admissible"]) << check.body.dump();
  ASSERT_FALSE(check.body["entries"].empty());
  for (const json& e : check.body["entries"]) EXPECT_TRUE(e["within_tolerance"]) << e.dump();
  EXPECT_EQ(Post(tolerant + "/save").status, 200);
  EXPECT_EQ(Scalar("SELECT tolerance FROM settlement_headers WHERE receipt_id = 2"), 100);

  for (const json& bad : {json{{"tolerance", -1}}, json{{"tolerance", 100.5}}, json{{"tolerance", "5"}}}) {
    const Reply r = Post("/api/receipts/3/open", bad);
    EXPECT_EQ(r.status, 400) << bad.dump();
    EXPECT_EQ(r.body["error"], "bad tolerance") << bad.dump();
  }
}

TEST_P(ApiTest, TwoSessionsSavingTheSameRowsTheSecondIsRefusedAndNothingIsHalfWritten) {
  // Receipts 1 and 3 are made from the same order line and draw on the same issue rows.
  const std::string a = "/api/sessions/" + Open(1);
  const std::string b = "/api/sessions/" + Open(1);
  const std::string c = "/api/sessions/" + Open(3);
  ASSERT_TRUE(Post(a + "/spread").body["ok"]);
  ASSERT_TRUE(Post(b + "/spread").body["ok"]);
  ASSERT_TRUE(Post(c + "/spread").body["ok"]);

  Reply first = Post(a + "/save");
  ASSERT_EQ(first.status, 200) << first.body.dump();
  EXPECT_EQ(first.body["saved"], true);
  const double isquantity = Scalar("SELECT sum(isquantity) FROM recordoutlist");
  const double journal = Scalar("SELECT count(*) FROM settlements");

  // The same receipt from another tab: already settled meanwhile.
  Reply second = Post(b + "/save");
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.body["error"], "conflict");
  EXPECT_EQ(second.body["reopen"], true);
  EXPECT_NE(second.body["detail"].get<std::string>().find("another operator"), std::string::npos);
  EXPECT_DOUBLE_EQ(Scalar("SELECT sum(isquantity) FROM recordoutlist"), isquantity);
  EXPECT_DOUBLE_EQ(Scalar("SELECT count(*) FROM settlements"), journal);
  // The refused session is still there to look at; reopening it sees the settlement.
  EXPECT_EQ(Post(b + "/check").status, 200);
  Reply reopened = Post("/api/receipts/1/open");
  EXPECT_EQ(reopened.body["settled"], true);
  EXPECT_FALSE(reopened.body["entries"].empty());

  // Receipt 3 was spread before receipt 1 was saved, on rows receipt 1 has taken since (the return of
  // row 4 whole, 48 of row 1's 60). Its save is refused naming a row, and none of its rows is written.
  Reply other = Post(c + "/save");
  EXPECT_EQ(other.status, 409) << other.body.dump();
  EXPECT_EQ(other.body["error"], "conflict");
  EXPECT_NE(other.body["detail"].get<std::string>().find("issue row "), std::string::npos)
      << other.body.dump();
  EXPECT_DOUBLE_EQ(Scalar("SELECT sum(isquantity) FROM recordoutlist"), isquantity);
  EXPECT_DOUBLE_EQ(Scalar("SELECT count(*) FROM settlements"), journal);
  EXPECT_DOUBLE_EQ(Scalar("SELECT coalesce(iMaterialFee, 0) FROM om_receipts WHERE id = 3"), 0);
  // Reopened, it spreads over what is left and saves.
  const std::string again = "/api/sessions/" + Open(3);
  Post(again + "/spread");
  EXPECT_EQ(Post(again + "/save").status, 200);
  EXPECT_EQ(Scalar("SELECT count(*) FROM recordoutlist WHERE (iquantity >= 0 AND coalesce(isquantity,0) > "
                   "iquantity + 1e-9) "
                   "OR (iquantity < 0 AND coalesce(isquantity,0) < iquantity - 1e-9)"),
            0);
}

TEST_P(ApiTest, ASavedSessionIsGoneAndADiscardedOneToo) {
  const std::string sid = Open(1);
  Post("/api/sessions/" + sid + "/spread");
  EXPECT_EQ(Post("/api/sessions/" + sid + "/save").status, 200);
  EXPECT_EQ(Post("/api/sessions/" + sid + "/check").status, 404);
  const std::string other = Open(3);
  EXPECT_EQ(Call("DELETE", "/api/sessions/" + other, "").status, 200);
  EXPECT_EQ(Call("DELETE", "/api/sessions/" + other, "").status, 404);
}

TEST_P(ApiTest, AReversalReleasesExactlyWhatTheReceiptHolds) {
  // The demo holds a row partly settled before the journal began.
  const double before = Scalar("SELECT sum(coalesce(isquantity,0)) FROM recordoutlist");
  const std::string s = "/api/sessions/" + Open(1);
  Post(s + "/spread");
  ASSERT_EQ(Post(s + "/save").status, 200);
  const std::string r = "/api/sessions/" + Open(1, {{"reverse", true}});
  Reply spread = Post(r + "/spread");
  EXPECT_NEAR(spread.body["fee"].get<double>(), -1740.8, 1e-9);
  ASSERT_EQ(Post(r + "/save").status, 200);
  EXPECT_NEAR(Scalar("SELECT sum(coalesce(isquantity,0)) FROM recordoutlist"), before, 1e-9);
  EXPECT_NEAR(Scalar("SELECT iMaterialFee FROM om_receipts WHERE id = 1"), 0, 1e-9);
  // Nothing is left to reverse.
  Reply nothing = Post("/api/receipts/1/open", {{"reverse", true}});
  EXPECT_FALSE(nothing.body["entries"].empty());
}

TEST_P(ApiTest, TheListFiltersAndJudgesTheReceipts) {
  Reply all = Call("GET", "/api/receipts", "");
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.body["receipts"].size(), 8u);
  Reply refused = Call("GET", "/api/receipts?status=refused", "");
  for (const auto& r : refused.body["receipts"]) EXPECT_EQ(r["status"], "refused");
  EXPECT_FALSE(refused.body["receipts"].empty());
  Reply vendor = Call("GET", "/api/receipts?vendor=v003&date=2026-04", "");
  for (const auto& r : vendor.body["receipts"]) {
    EXPECT_EQ(r["cvencode"], "V003");
    EXPECT_EQ(r["ddate"].get<std::string>().substr(0, 7), "2026-04");
  }
  EXPECT_EQ(vendor.body["receipts"].size(), 2u);
  // The BOM materials admit receipt 5, which the order materials refuse.
  Reply bom = Call("GET", "/api/receipts?code=0005&materials=bom&attach=inventory", "");
  ASSERT_EQ(bom.body["receipts"].size(), 1u);
  EXPECT_EQ(bom.body["receipts"][0]["status"], "open");
  Reply order = Call("GET", "/api/receipts?code=0005", "");
  EXPECT_EQ(order.body["receipts"][0]["status"], "refused");
  // Receipt 2 falls short of copper wire: refused when strict, open within a tolerance that covers it.
  Reply strict = Call("GET", "/api/receipts?code=0002", "");
  ASSERT_EQ(strict.body["receipts"].size(), 1u);
  EXPECT_EQ(strict.body["receipts"][0]["status"], "refused");
  Reply tolerant = Call("GET", "/api/receipts?code=0002&tolerance=100", "");
  ASSERT_EQ(tolerant.status, 200) << tolerant.body.dump();
  ASSERT_EQ(tolerant.body["receipts"].size(), 1u);
  EXPECT_EQ(tolerant.body["receipts"][0]["status"], "open");
  for (const char* bad :
       {"/api/receipts?tolerance=abc", "/api/receipts?tolerance=101", "/api/receipts?tolerance=5x"}) {
    const Reply r = Call("GET", bad, "");
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body["error"], "bad tolerance") << bad;
  }
}

}  // namespace
}  // namespace tarnwick::workbench::testing

namespace tarnwick::workbench::testing {
namespace {

class IdleTest : public WorkbenchFixture {
 public:
  IdleTest() { options_.idle = std::chrono::milliseconds(300); }
};
TARNWICK_ON_BOTH_ENGINES(IdleTest);

TEST_P(IdleTest, ASessionLeftIdleEndsAndOneInUseDoesNot) {
  const std::string idle = Open(1);
  const std::string busy = Open(3);
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Post("/api/sessions/" + busy + "/check").status, 200) << "used every 100 ms";
  }
  const Reply gone = Post("/api/sessions/" + idle + "/check");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body["error"], "unknown session");
}

}  // namespace
}  // namespace tarnwick::workbench::testing
