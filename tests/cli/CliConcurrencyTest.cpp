// Several operators at once: `tarnwick` processes started together on one database, killed part way,
// or meeting a write lock another session holds. What must hold afterwards is read from the tables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CliHarness.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::cli::clitest {
namespace {

using std::chrono::milliseconds;

// A started `tarnwick` process, its output thrown away.
pid_t Spawn(const std::vector<std::string>& args) {
  // The parent gets the child's pid back without waiting for it. Each pid has to reach Wait once,
  // or the ended process stays behind as a zombie.
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TARNWICK_CLI));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    execv(TARNWICK_CLI, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process, and 127 lies above the codes 0 and 1 that the tests accept.
    _exit(127);
  }
  return pid;
}

// The exit code, or -signal for a process a signal ended.
int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// All processes are started before the first is waited for, which makes them overlap; the codes
// come back in the order of starting.
std::vector<int> RunTogether(int count, const std::vector<std::string>& args) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) pids.push_back(Spawn(args));
  std::vector<int> codes;
  for (pid_t pid : pids) codes.push_back(Wait(pid));
  return codes;
}

// Values are kept as SQL text so that Null and zero stay different: quote gives "NULL" for one and
// "0.0" for the other. Rounding first hides the tiny residue that adding and subtracting a
// floating-point amount can leave. Equality compares both maps, keys included.
struct Values {
  std::map<int, std::string> isquantity;   // AutoID -> quote(isquantity) rounded to a millionth
  std::map<int, std::string> materialFee;  // receipt -> quote(iMaterialFee) rounded to a millionth
  bool operator==(const Values&) const = default;
};

// The two queries share no transaction, so the result is one consistent picture only while no
// process is writing. The tests call it after their processes have ended.
Values Read(const std::string& db) {
  Values v;
  auto conn = data::SqliteConnection::Open(db);
  auto r = conn->QueryNative("SELECT AutoID, quote(round(isquantity, 6)) FROM recordoutlist", {});
  while (r->Next()) v.isquantity[static_cast<int>(r->GetInt64(0))] = std::string(r->GetText(1));
  r = conn->QueryNative("SELECT id, quote(round(iMaterialFee, 6)) FROM om_receipts", {});
  while (r->Next()) v.materialFee[static_cast<int>(r->GetInt64(0))] = std::string(r->GetText(1));
  return v;
}

// No row and a Null both count as 0.
double Number(data::Connection& conn, const std::string& sql) {
  auto r = conn.QueryNative(sql, {});
  return r->Next() && !r->IsNull(0) ? r->GetDouble(0) : 0;
}

// What no interleaving of appliers may break, measured against the values before any of them ran.
void ExpectConsistent(const std::string& db, const Values& before) {
  auto conn = data::SqliteConnection::Open(db);
  // Settled and issued quantity must have the same sign, and the settled one may not be larger in
  // size. Issued -5 with settled 1 gives a product of -5 and is counted; issued -5 with settled -5
  // passes. A row with Null in either column makes the condition Null and is not counted.
  EXPECT_EQ(Number(*conn,
                   "SELECT count(*) FROM recordoutlist WHERE isquantity * iquantity < -1e-9 "
                   "OR abs(isquantity) > abs(iquantity) + 1e-6"),
            0)
      << "an issue row settled beyond its issued quantity";
  // Each comparison yields 1 or 0, so the difference is the number of settlements still standing.
  // Two settles and one reverse give 1, which is allowed; two settles alone give 2, and a reverse
  // without a settle gives -1.
  EXPECT_EQ(Number(*conn,
                   "SELECT count(*) FROM (SELECT receipt_id FROM settlement_headers GROUP BY receipt_id "
                   "HAVING sum(mode = 'settle') - sum(mode = 'reverse') NOT IN (0, 1))"),
            0)
      << "a receipt settled twice";
  // A header without issue rows has a Null sum; ifnull turns it into 0, since a comparison with
  // Null would let a wrong fee pass unnoticed.
  EXPECT_EQ(Number(*conn,
                   "SELECT count(*) FROM settlement_headers h WHERE row_count <> "
                   "(SELECT count(*) FROM settlements s WHERE s.header_id = h.id) "
                   "OR abs(material_fee - (SELECT ifnull(sum(amount), 0) FROM settlements s "
                   "WHERE s.header_id = h.id)) > 1e-6"),
            0)
      << "a header whose issue rows are missing or do not sum to its fee";
  // Looking up a missing key yields 0, so a row or receipt that the journal does not mention must
  // be unchanged. Reversals have to be journalled with the opposite sign for these sums to hold.
  std::map<int, double> journal, fees;
  {
    auto r = conn->QueryNative("SELECT AutoID, sum(quantity) FROM settlements GROUP BY AutoID", {});
    while (r->Next()) journal[static_cast<int>(r->GetInt64(0))] = r->GetDouble(1);
    r = conn->QueryNative("SELECT receipt_id, sum(material_fee) FROM settlement_headers GROUP BY 1", {});
    while (r->Next()) fees[static_cast<int>(r->GetInt64(0))] = r->GetDouble(1);
  }
  const Values now = Read(db);
  // Null counts as 0 here: a row going from "NULL" to "2.5" has changed by 2.5.
  const auto number = [](const std::string& text) { return text == "NULL" ? 0.0 : std::stod(text); };
  for (const auto& [autoId, q] : now.isquantity) {
    EXPECT_NEAR(number(q) - number(before.isquantity.at(autoId)), journal[autoId], 1e-6)
        << "issue row " << autoId << ": its change is not the sum of its journal rows";
  }
  for (const auto& [id, fee] : now.materialFee) {
    EXPECT_NEAR(number(fee) - number(before.materialFee.at(id)), fees[id], 1e-6)
        << "receipt " << id << ": its fee is not the sum of its journal's fees";
  }
}

// Every test gets its own database, filled from a fixed seed, and the values it held before
// anything was settled.
class Operators : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult init = RunTarnwick({"init", db_, "--demo", "--scale", "2", "--seed", "7"});
    ASSERT_EQ(init.code, 0) << init.err;
    before_ = Read(db_);
  }
  // Declared before db_, whose initialiser uses it.
  TempDir dir_;
  std::string db_ = dir_.File("ops.db");
  Values before_;
};

TEST_F(Operators, FourAppliersAtOnceSettleEachReceiptOnceAndSixReversersGiveEverythingBack) {
  // A minute of waiting lets the processes queue for the write lock instead of giving up on it
  // with code 3.
  const std::vector<int> codes = RunTogether(4, {"settle", db_, "--apply", "--busy-timeout", "60000"});
  // Code 1 is accepted because it reports refused receipts, not a broken run.
  for (int code : codes) EXPECT_LE(code, 1) << "an applier failed";
  ExpectConsistent(db_, before_);
  auto conn = data::SqliteConnection::Open(db_);
  const double applied = Number(*conn, "SELECT count(*) FROM settlement_headers");
  // Guards against passing on a run that settled next to nothing.
  EXPECT_GT(applied, 10);
  conn.reset();

  // One process alone applies nothing more: everything admissible was applied once.
  const RunResult again = RunTarnwick({"settle", db_, "--apply", "--format", "json"});
  // The search relies on the compact JSON spelling, with no space after the colon.
  EXPECT_EQ(again.out.find("\"applied\":true"), std::string::npos);

  const std::vector<int> reversed =
      RunTogether(6, {"settle", db_, "--reverse", "--apply", "--busy-timeout", "60000"});
  for (int code : reversed) EXPECT_LE(code, 1);
  ExpectConsistent(db_, before_);
  // Compared as text, so a fee that was Null must be Null again, not zero.
  EXPECT_EQ(Read(db_), before_) << "the reversals did not give every row and fee back";
}

TEST_F(Operators, AppliersKilledAtRandomPointsLeaveNoHalfUnit) {
  // The fixed seed repeats the delays, but where in its work a process is hit still depends on the
  // machine's speed.
  std::mt19937 random(20261218);
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 4; ++i) pids.push_back(Spawn({"settle", db_, "--apply", "--busy-timeout", "60000"}));
    std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(50, 400)(random)));
    // A process that has already finished keeps its pid until Wait collects it, so the signal
    // cannot reach an unrelated process.
    for (pid_t pid : pids) kill(pid, SIGKILL);
    // The tables are read only after every killed process is gone.
    for (pid_t pid : pids) Wait(pid);
    // before_ still dates from SetUp, so each round checks the journal of all rounds so far.
    ExpectConsistent(db_, before_);
  }
  // What the killed runs left undone, one run finishes; then everything goes back.
  EXPECT_LE(RunTarnwick({"settle", db_, "--apply"}).code, 1);
  ExpectConsistent(db_, before_);
  EXPECT_LE(RunTarnwick({"settle", db_, "--reverse", "--apply"}).code, 1);
  EXPECT_EQ(Read(db_), before_);
}

// Applied oldest first, reversed newest first and then (applied again) oldest first: the order of the
// releases does not matter, because each gives back exactly what its receipt holds.
TEST_F(Operators, ReversingInEitherOrderRestoresEveryRowAndFee) {
  // The second pass starts from restored values but with the first pass's headers still in the
  // journal.
  for (const char* order : {"newest first", "oldest first"}) {
    SCOPED_TRACE(order);
    ASSERT_LE(RunTarnwick({"settle", db_, "--apply"}).code, 1);
    if (std::string(order) == "newest first") {
      ASSERT_LE(RunTarnwick({"settle", db_, "--reverse", "--apply"}).code, 1);
    } else {
      auto conn = data::SqliteConnection::Open(db_);
      // A receipt is chosen only if its latest header is a settle. With headers settle 1, reverse
      // 2 and settle 15 it is taken by 15; had 15 been a reverse, it would be left out.
      auto r = conn->QueryNative(
          "SELECT DISTINCT receipt_id FROM settlement_headers h WHERE mode = 'settle' AND id = "
          "(SELECT max(id) FROM settlement_headers WHERE receipt_id = h.receipt_id) ORDER BY id",
          {});
      std::vector<std::string> ids;
      while (r->Next()) ids.push_back(std::to_string(r->GetInt64(0)));
      conn.reset();
      ASSERT_FALSE(ids.empty());
      for (const std::string& id : ids) {
        // One process per receipt fixes the order from outside.
        const RunResult one = RunTarnwick({"settle", db_, "--reverse", "--apply", "--receipt", id});
        EXPECT_EQ(one.code, 0) << "receipt " << id << ": " << one.out << one.err;
      }
    }
    ExpectConsistent(db_, before_);
    EXPECT_EQ(Read(db_), before_);
  }
}

// Another session holds the write lock, with a change it has not committed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& db) : conn_(data::SqliteConnection::Open(db)) {
    // The write lock is taken here, before the update, and held until the destructor rolls back.
    conn_->BeginTransaction(data::TransactionMode::kWrite);
    conn_->ExecuteNative("UPDATE recordoutlist SET isquantity = 1 WHERE AutoID = 1", {});
  }
  ~LockHolder() { conn_->RollbackTrans(); }

 private:
  std::shared_ptr<data::SqliteConnection> conn_;
};

TEST_F(Operators, APreviewDoesNotWaitForAWriterAndAnApplyStopsWithCodeThree) {
  // Both the expected output and the fingerprint are taken before the lock, as the state without
  // the other session's change.
  const RunResult alone = RunTarnwick({"settle", db_, "--format", "json"});
  ASSERT_LE(alone.code, 1) << alone.err;
  const std::string fingerprint = Fingerprint(db_);
  LockHolder lock(db_);

  // With a wait of a minute, a preview that waited for the lock would end with 3 after a minute.
  const RunResult preview = RunTarnwick({"settle", db_, "--format", "json", "--busy-timeout", "60000"});
  EXPECT_EQ(preview.code, alone.code) << preview.err;
  EXPECT_EQ(preview.out, alone.out) << "the preview saw the other session's uncommitted change";
  EXPECT_LE(RunTarnwick({"show", db_, "--receipt", "9"}).code, 0);

  // The language is named because the message is matched word for word.
  const RunResult apply = RunTarnwick({"settle", db_, "--apply", "--busy-timeout", "300", "--lang", "en-US"});
  EXPECT_EQ(apply.code, 3);
  EXPECT_NE(apply.err.find("database " + db_ + " is locked by another session; gave up after 300 ms"),
            std::string::npos)
      << apply.err;
  EXPECT_NE(apply.err.find("applied before it: none (0 of"), std::string::npos) << apply.err;
  // Read while the lock is still held, through a connection that sees committed data only.
  // Comparing inside EXPECT_TRUE keeps two whole database dumps out of a failure message.
  EXPECT_TRUE(Fingerprint(db_) == fingerprint);
}

TEST_F(Operators, APreviewOfSeveralReceiptsShowsWhatTheApplyDoes) {
  const RunResult preview = RunTarnwick({"settle", db_, "--format", "json"});
  // Taken after the preview, so the difference expected at the end comes from the apply alone.
  const std::string fingerprint = Fingerprint(db_);
  const RunResult apply = RunTarnwick({"settle", db_, "--apply", "--format", "json"});
  EXPECT_EQ(preview.code, apply.code);
  const auto lines = [](const std::string& text) {
    std::vector<std::string> admissible;
    size_t start = 0;
    // Takes one object per newline: for "a\nb\n" start goes 0, 2, 4, and the search from 4 ends
    // the loop. Text after the last newline is not parsed.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      const Json j = ParseJson(text.substr(start, end - start));
      // The same receipts in the same order, admissible or not, with the same rows and fee.
      admissible.push_back(std::to_string(j["receipt"].get<int>()) +
                           (j["admissible"].get<bool>() ? " yes " : " no ") + j["rows"].dump() + " " +
                           j["material_fee"].dump());
    }
    return admissible;
  };
  // The "applied" member is left out of the compared text, since it differs between a preview and
  // an apply.
  EXPECT_EQ(lines(preview.out), lines(apply.out));
  EXPECT_FALSE(Fingerprint(db_) == fingerprint);
}

}  // namespace
}  // namespace tarnwick::cli::clitest
