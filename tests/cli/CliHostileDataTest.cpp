// The binary on databases that hold what this program's own tables refuse (filled by other means), on a
// disk that fills up part way, and beside a second session that holds the write lock.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::cli::clitest {
namespace {

std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> objects;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) objects.push_back(ParseJson(line));
  return objects;
}

// Runs statements on the database as another program would: past the tables' CHECK constraints.
void FillByOtherMeans(const std::string& db, const std::string& sql) {
  auto conn = data::SqliteConnection::Open(db);
  conn->ExecuteNative("PRAGMA ignore_check_constraints = ON", {});
  conn->ExecuteNative(sql, {});
}

std::string AllEntries(const Json& receipt) {
  std::string text;
  for (const Json& e : receipt["entries"]) text += e["text"].get<std::string>() + "\n";
  return text;
}

// Each case changes one thing of the scale-1 demo behind the schema's back and settles one receipt with
// --apply. A receipt whose inputs break a rule is refused, before the road, with an entry naming table,
// row and column, and nothing of the database changes; a value that keeps the rules goes through.
TEST(CliHostileData, EachBadStoredValueRefusesItsReceiptByNameAndChangesNothing) {
  // The order line and the first order material of receipt 1, as the statements name them.
  const std::string line = "(SELECT iomodid FROM om_receipts WHERE id = 1)";
  const std::string material =
      "(SELECT min(momaterialsid) FROM om_order_materials WHERE iomodid = " + line + ")";
  struct Case {
    const char* name;
    std::string sql;
    std::vector<std::string> choose;  // how the receipt is chosen
    int code;                         // 0: applied; 1: refused
    std::string entry;                // a text one of its entries holds ("" for any)
  };
  const std::vector<std::string> one = {"--receipt", "1"};
  const Case cases[] = {
      {"text as unit cost", "UPDATE recordoutlist SET iunitcost = 'abc' WHERE AutoID = 1", one, 1,
       "recordoutlist row 1, column iunitcost: 'abc' is not a number"},
      {"text as issued quantity", "UPDATE recordoutlist SET iquantity = 'abc' WHERE AutoID = 1", one, 1,
       "recordoutlist row 1, column iquantity"},
      {"text as settled quantity", "UPDATE recordoutlist SET isquantity = '1,5' WHERE AutoID = 1", one, 1,
       "recordoutlist row 1, column isquantity"},
      {"an infinite issued quantity", "UPDATE recordoutlist SET iquantity = 9e999 WHERE AutoID = 1", one, 1,
       "recordoutlist row 1, column iquantity: Infinity is not a finite number"},
      {"an issue row id of 2^32 + 1", "UPDATE recordoutlist SET AutoID = 4294967297 WHERE AutoID = 2", one, 1,
       "recordoutlist row 4294967297, column AutoID: 4294967297 is out of the 32-bit integer range"},
      {"an issue row id of 2^31", "UPDATE recordoutlist SET AutoID = 2147483648 WHERE AutoID = 2", one, 1,
       "recordoutlist row 2147483648, column AutoID"},
      {"an issue row id of 2^31 - 1", "UPDATE recordoutlist SET AutoID = 2147483647 WHERE AutoID = 2", one, 0,
       ""},
      {"a negative issue row id", "UPDATE recordoutlist SET AutoID = -7 WHERE AutoID = 2", one, 0, ""},
      {"an order line beyond 32 bits on an issue row",
       "UPDATE recordoutlist SET iomodid = 3000000000 WHERE AutoID = 1", one, 1,
       "recordoutlist row 1, column iomodid: 3000000000 is out of the 32-bit integer range"},
      {"an issue date not ISO", "UPDATE recordoutlist SET ddate = '2026/01/05' WHERE AutoID = 1", one, 1,
       "recordoutlist row 1, column ddate: '2026/01/05' is not a date YYYY-MM-DD"},
      {"an issue date that does not exist", "UPDATE recordoutlist SET ddate = '2026-02-30' WHERE AutoID = 1",
       one, 1, "column ddate: '2026-02-30' is not a date"},
      {"a NUL in a material code",
       "UPDATE recordoutlist SET cinvcode = CAST(X'4D2D3130303100' AS TEXT) || 'x' WHERE AutoID = 1", one, 1,
       "recordoutlist row 1, column cinvcode: the text holds a NUL character"},
      {"text as received quantity", "UPDATE om_receipts SET iquantity = 'forty' WHERE id = 1", one, 1,
       "om_receipts row 1, column iquantity: 'forty' is not a number"},
      {"a receipt date not ISO", "UPDATE om_receipts SET ddate = '10.02.2026' WHERE id = 1", one, 1,
       "om_receipts row 1, column ddate"},
      {"text as the receipt's order line", "UPDATE om_receipts SET iomodid = 'one' WHERE id = 1", one, 1,
       "om_receipts row 1, column iomodid: 'one' is not a whole number"},
      {"a receipt id of 2^32 + 1",
       "UPDATE om_receipts SET id = 4294967297 WHERE id = 1",
       {"--where", "id = 4294967297"},
       1,
       "om_receipts row 4294967297, column id"},
      {"a receipt id of 2^31",
       "UPDATE om_receipts SET id = 2147483648 WHERE id = 1",
       {"--where", "id = 2147483648"},
       1,
       "om_receipts row 2147483648, column id"},
      {"text as an order material's quantity",
       "UPDATE om_order_materials SET iquantity = 'abc' WHERE momaterialsid = " + material, one, 1,
       ", column iquantity: 'abc' is not a number"},
      {"text as an order material's flag",
       "UPDATE om_order_materials SET bFVQty = 'yes' WHERE momaterialsid = " + material, one, 1,
       "om_order_materials row "},
      {"text as the order line's quantity",
       "UPDATE om_order_lines SET iquantity = 'ten' WHERE iomodid = " + line, one, 1, "om_order_lines row "},
      // Values that keep the rules are the component's to judge, whatever they are.
      {"1e308 as received quantity", "UPDATE om_receipts SET iquantity = 1e308 WHERE id = 1", one, 1,
       "the standard materials of the receipt could not be determined"},
      {"Null in every column of the receipt",
       "UPDATE om_receipts SET ccode = NULL, ddate = NULL, cvencode = NULL, iomodid = NULL, cinvcode = NULL, "
       "iquantity = NULL, iMaterialFee = NULL WHERE id = 1",
       one, 1, "not made from an outsourcing order"},
      {"Null in every column of an issue row",
       "UPDATE recordoutlist SET cvouchtype = NULL, cbustype = NULL, ccode = NULL, ddate = NULL, cinvcode = "
       "NULL, iquantity = NULL, isquantity = NULL, iunitcost = NULL, iomodid = NULL, iomomid = NULL WHERE "
       "AutoID = 1",
       one, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string db = dir.File("demo.db");
    ASSERT_EQ(RunTarnwick({"init", db, "--demo"}).code, 0);
    FillByOtherMeans(db, c.sql);
    const std::string before = Fingerprint(db);
    std::vector<std::string> args = {"settle", db, "--apply", "--format", "json", "--lang", "en-US"};
    args.insert(args.end(), c.choose.begin(), c.choose.end());
    const RunResult r = RunTarnwick(args);
    ASSERT_EQ(r.code, c.code) << r.out << r.err;
    const std::vector<Json> results = JsonLines(r.out);
    ASSERT_EQ(results.size(), 1u) << r.out;
    const Json& receipt = results[0];
    EXPECT_EQ(receipt["applied"].get<bool>(), c.code == 0) << AllEntries(receipt);
    EXPECT_NE(AllEntries(receipt).find(c.entry), std::string::npos) << AllEntries(receipt);
    if (c.code != 0) {
      EXPECT_EQ(Fingerprint(db), before) << "a refused receipt changed the database";
    } else {
      EXPECT_NE(Fingerprint(db), before);
    }
  }
}

// The by-inventory lookup gives up with its own fixed text for a material that Inventory lacks; the
// spreading that called it answers false without recording it, and the entry still says why.
TEST(CliHostileData, TheInventoryLookupsOwnMessageReachesTheReport) {
  TempDir dir;
  const std::string db = dir.File("demo.db");
  ASSERT_EQ(RunTarnwick({"init", db, "--demo"}).code, 0);
  FillByOtherMeans(
      db, "DELETE FROM Inventory WHERE cinvcode = (SELECT cinvcode FROM recordoutlist WHERE AutoID = 1)");
  const RunResult r = RunTarnwick(
      {"settle", db, "--receipt", "1", "--attach", "inventory", "--format", "json", "--lang", "en-US"});
  ASSERT_EQ(r.code, 1) << r.err;
  const std::vector<Json> results = JsonLines(r.out);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NE(
      AllEntries(results[0]).find("spreading the issue rows over the materials failed: 获取存货信息失败！"),
      std::string::npos)
      << AllEntries(results[0]);
}

// A small filesystem of its own: a tmpfs mounted by the test (as root). Unmounted at the end.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir, const char* size) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tarnwick-test", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

  // Writes filler until the filesystem is full, then frees `keep` bytes of it.
  void FillLeaving(size_t keep) const {
    const std::string filler = dir_ + "/filler";
    {
      std::ofstream out(filler, std::ios::binary);
      const std::string block(4096, 'x');
      while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
    const auto size = std::filesystem::file_size(filler);
    std::filesystem::resize_file(filler, size > keep ? size - keep : 0);
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

// The disk fills up part way through an apply: the run stops at the receipt whose write failed, with
// exit code 3, the database named, the engine's own message (not a rollback's) and the receipts applied
// before it; those are committed whole, and nothing of the failed one is left.
TEST(CliHostileData, AFullDiskStopsTheRunAndSaysWhatWasApplied) {
  TempDir dir;
  SmallDisk disk(dir.File("disk"), "2m");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a tmpfs for the full disk (" << disk.why() << "; needs root)";
  const std::string db = dir.File("disk/full.db");
  ASSERT_EQ(RunTarnwick({"init", db, "--demo", "--scale", "3"}).code, 0);
  // Room for the shared-memory index of the write-ahead log (32 KiB) and a few receipts' pages.
  disk.FillLeaving(96 * 1024);

  const RunResult r = RunTarnwick({"settle", db, "--apply", "--lang", "en-US"});
  ASSERT_EQ(r.code, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("database " + db), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("full"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("cannot rollback"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("applied before it:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("once the database can be written"), std::string::npos) << r.err;

  std::filesystem::remove(dir.File("disk/filler"));
  // Every receipt the journal holds is whole: its rows' settled quantities sum to what recordoutlist
  // shows (the demo's rows start with nothing settled through the journal), and its fee is its journal's.
  EXPECT_NEAR(
      QueryNumber(db,
                  "SELECT count(*) FROM (SELECT s.receipt_id FROM settlements s GROUP BY s.receipt_id "
                  "HAVING abs(sum(s.amount) - (SELECT ifnull(iMaterialFee, 0) FROM om_receipts WHERE "
                  "id = s.receipt_id)) > 0.005)"),
      0, 0);
  const double applied = QueryNumber(db, "SELECT count(*) FROM settlement_headers");
  const std::string stopped = r.err.substr(r.err.find("stopped at receipt ") + 19);
  const int stoppedAt = std::stoi(stopped);
  EXPECT_EQ(QueryNumber(db, "SELECT count(*) FROM settlement_headers WHERE receipt_id = " +
                                std::to_string(stoppedAt)),
            0);
  // The receipts named as applied are exactly those the journal holds.
  const std::string named = r.err.substr(r.err.find("applied before it: ") + 19);
  const size_t listed =
      named.rfind("none", 0) == 0
          ? 0
          : 1 + static_cast<size_t>(std::count(named.begin(), named.begin() + named.find(" ("), ','));
  EXPECT_EQ(static_cast<size_t>(applied), listed) << r.err;
}

// A second session holds the write lock: an apply waits the busy timeout, then stops with exit code 3
// naming the database and the wait, having applied nothing; a preview beside it does not wait at all.
TEST(CliHostileData, AHeldWriteLockStopsAnApplyButNotAPreview) {
  TempDir dir;
  const std::string db = dir.File("locked.db");
  ASSERT_EQ(RunTarnwick({"init", db, "--demo"}).code, 0);
  const std::string before = Fingerprint(db);
  auto holder = data::SqliteConnection::Open(db);
  holder->BeginTransaction(data::TransactionMode::kWrite);

  const RunResult apply = RunTarnwick({"settle", db, "--apply", "--busy-timeout", "300", "--lang", "en-US"});
  EXPECT_EQ(apply.code, 3) << apply.out << apply.err;
  EXPECT_NE(apply.err.find("database " + db + " is locked by another session; gave up after 300 ms"),
            std::string::npos)
      << apply.err;
  EXPECT_NE(apply.err.find("applied before it: none"), std::string::npos) << apply.err;

  const RunResult preview = RunTarnwick({"settle", db, "--busy-timeout", "300", "--format", "json"});
  EXPECT_EQ(preview.code, 1) << preview.err;  // the demo's two refused receipts
  EXPECT_EQ(JsonLines(preview.out).size(), 8u);

  holder->RollbackTrans();
  EXPECT_EQ(Fingerprint(db), before);
}

}  // namespace
}  // namespace tarnwick::cli::clitest
