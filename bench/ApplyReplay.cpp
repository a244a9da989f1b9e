#include "bench/ApplyReplay.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/Database.h"
#include "host/DatabaseSchema.h"
#include "host/DemoData.h"
#include "host/Receipts.h"
#include "host/SettlementRun.h"
#include "platform/data/SqliteConnection.h"
#include "platform/data/TsqlRewrite.h"

namespace tarnwick::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The moment as the figures count it: wall, user and system CPU of the process, in seconds.
struct Moment {
  double wall = 0, user = 0, system = 0;
};

Moment Now() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return {std::chrono::duration<double>(Clock::now().time_since_epoch()).count(), seconds(usage.ru_utime),
          seconds(usage.ru_stime)};
}

void Check(sqlite3* db, int rc, const std::string& what) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  throw std::runtime_error(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// A handle on a file, closed at its end.
class Database {
 public:
  explicit Database(const std::filesystem::path& path) {
    const int rc =
        sqlite3_open_v2(path.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Check(db_, rc, "open " + path.string());
  }
  ~Database() { sqlite3_close_v2(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* get() const { return db_; }
  void Exec(const std::string& sql) {
    Check(db_, sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), sql);
  }
  int64_t Integer(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    Check(db_, sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), sql);
    const int rc = sqlite3_step(stmt);
    const int64_t value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    Check(db_, rc, sql);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

// A statement, finalized at its end.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    Check(db, sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr), sql);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  // Runs the bound statement to its end and resets it.
  void Run(const char* what) {
    int rc = 0;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt_);
    Check(db_, rc, what);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One stored value as SQLite holds it.
struct Cell {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};

Cell CellOf(sqlite3_stmt* stmt, int column) {
  Cell c;
  c.type = sqlite3_column_type(stmt, column);
  if (c.type == SQLITE_INTEGER) c.integer = sqlite3_column_int64(stmt, column);
  if (c.type == SQLITE_FLOAT) c.real = sqlite3_column_double(stmt, column);
  if (c.type == SQLITE_TEXT || c.type == SQLITE_BLOB) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    c.text.assign(text != nullptr ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
  }
  return c;
}

void Bind(sqlite3* db, sqlite3_stmt* stmt, int index, const Cell& c) {
  int rc = SQLITE_OK;
  switch (c.type) {
    case SQLITE_INTEGER:
      rc = sqlite3_bind_int64(stmt, index, c.integer);
      break;
    case SQLITE_FLOAT:
      rc = sqlite3_bind_double(stmt, index, c.real);
      break;
    case SQLITE_NULL:
      rc = sqlite3_bind_null(stmt, index);
      break;
    default:
      rc = sqlite3_bind_text64(stmt, index, c.text.data(), c.text.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  Check(db, rc, "bind");
}

// The rows of a table, every column, in id order.
struct TableRows {
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;
  int Column(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (sqlite3_stricmp(columns[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
    }
    throw std::runtime_error("no column " + name);
  }
  std::string Insert(const std::string& table) const {
    std::string names, marks;
    for (const std::string& c : columns) {
      names += (names.empty() ? "" : ", ") + c;
      marks += marks.empty() ? "?" : ", ?";
    }
    return "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
  }
};

TableRows ReadRows(sqlite3* db, const std::string& sql) {
  TableRows t;
  Statement stmt(db, sql);
  const int count = sqlite3_column_count(stmt.get());
  for (int i = 0; i < count; ++i) t.columns.emplace_back(sqlite3_column_name(stmt.get(), i));
  int rc = 0;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::vector<Cell> row;
    row.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) row.push_back(CellOf(stmt.get(), i));
    t.rows.push_back(std::move(row));
  }
  sqlite3_reset(stmt.get());
  Check(db, rc, sql);
  return t;
}

// What the apply wrote for one receipt, as the raw replay writes it again.
struct Unit {
  size_t header = 0;               // row of the headers
  std::vector<size_t> rows;        // rows of the journal
  std::vector<Cell> settledAfter;  // per journal row, the isquantity the row was left with
  Cell feeAfter;                   // iMaterialFee the receipt was left with
};

struct Journal {
  TableRows headers, rows;
  std::vector<Unit> units;
};

// Reads back the journal of the applied database and what each unit left in the two tables it updates.
Journal ReadJournal(const std::filesystem::path& applied) {
  Database db(applied);
  Journal j;
  j.headers = ReadRows(db.get(), "SELECT * FROM settlement_headers ORDER BY id");
  j.rows = ReadRows(db.get(), "SELECT * FROM settlements ORDER BY id");
  std::map<int64_t, Cell> finalSettled, finalFee;
  {
    const TableRows issue = ReadRows(db.get(), "SELECT AutoID, isquantity FROM recordoutlist");
    for (const auto& r : issue.rows) finalSettled[r[0].integer] = r[1];
    const TableRows receipts = ReadRows(db.get(), "SELECT id, iMaterialFee FROM om_receipts");
    for (const auto& r : receipts.rows) finalFee[r[0].integer] = r[1];
  }
  const int headerId = j.headers.Column("id");
  const int receiptId = j.headers.Column("receipt_id");
  const int feeBefore = j.headers.Column("fee_before");
  const int rowHeader = j.rows.Column("header_id");
  const int rowAutoId = j.rows.Column("AutoID");
  const int rowBefore = j.rows.Column("isquantity_before");

  std::map<int64_t, size_t> unitOfHeader;
  for (size_t h = 0; h < j.headers.rows.size(); ++h) {
    unitOfHeader[j.headers.rows[h][static_cast<size_t>(headerId)].integer] = h;
    j.units.push_back({h, {}, {}, {}});
  }
  // Each value a unit left is the next unit's "before" of the same row or receipt, or the final one.
  std::map<int64_t, std::pair<size_t, size_t>> lastOfRow;  // AutoID -> unit, index among its rows
  for (size_t i = 0; i < j.rows.rows.size(); ++i) {
    const auto& row = j.rows.rows[i];
    const auto unit = unitOfHeader.find(row[static_cast<size_t>(rowHeader)].integer);
    if (unit == unitOfHeader.end()) throw std::runtime_error("a journal row without its header");
    Unit& u = j.units[unit->second];
    const int64_t autoId = row[static_cast<size_t>(rowAutoId)].integer;
    if (const auto last = lastOfRow.find(autoId); last != lastOfRow.end()) {
      j.units[last->second.first].settledAfter[last->second.second] = row[static_cast<size_t>(rowBefore)];
    }
    lastOfRow[autoId] = {unit->second, u.rows.size()};
    u.rows.push_back(i);
    u.settledAfter.push_back(finalSettled.at(autoId));
  }
  std::map<int64_t, size_t> lastOfReceipt;
  for (Unit& u : j.units) {
    const auto& header = j.headers.rows[u.header];
    const int64_t receipt = header[static_cast<size_t>(receiptId)].integer;
    if (const auto last = lastOfReceipt.find(receipt); last != lastOfReceipt.end())
      j.units[last->second].feeAfter = header[static_cast<size_t>(feeBefore)];
    lastOfReceipt[receipt] = static_cast<size_t>(&u - j.units.data());
    u.feeAfter = finalFee.at(receipt);
  }
  return j;
}

// The journal mode and synchronous setting of the apply's connection.
void LikeTheApply(Database& db, int synchronous) {
  db.Exec("PRAGMA journal_mode=WAL");
  db.Exec("PRAGMA synchronous=" + std::to_string(synchronous));
}

void Replay(const std::filesystem::path& raw, const Journal& j, int synchronous) {
  Database db(raw);
  LikeTheApply(db, synchronous);
  Statement header(db.get(), j.headers.Insert("settlement_headers"));
  Statement row(db.get(), j.rows.Insert("settlements"));
  Statement settle(db.get(), "UPDATE recordoutlist SET isquantity = ? WHERE AutoID = ?");
  Statement fee(db.get(), "UPDATE om_receipts SET iMaterialFee = ? WHERE id = ?");
  Statement begin(db.get(), "BEGIN IMMEDIATE");
  Statement commit(db.get(), "COMMIT");
  const int receiptId = j.headers.Column("receipt_id");
  const int autoId = j.rows.Column("AutoID");
  for (const Unit& u : j.units) {
    begin.Run("BEGIN IMMEDIATE");
    const auto& h = j.headers.rows[u.header];
    for (size_t c = 0; c < h.size(); ++c) Bind(db.get(), header.get(), static_cast<int>(c + 1), h[c]);
    header.Run("insert the header");
    for (size_t k = 0; k < u.rows.size(); ++k) {
      const auto& r = j.rows.rows[u.rows[k]];
      for (size_t c = 0; c < r.size(); ++c) Bind(db.get(), row.get(), static_cast<int>(c + 1), r[c]);
      row.Run("insert a journal row");
    }
    for (size_t k = 0; k < u.rows.size(); ++k) {
      Bind(db.get(), settle.get(), 1, u.settledAfter[k]);
      Bind(db.get(), settle.get(), 2, j.rows.rows[u.rows[k]][static_cast<size_t>(autoId)]);
      settle.Run("update an issue row");
    }
    Bind(db.get(), fee.get(), 1, u.feeAfter);
    Bind(db.get(), fee.get(), 2, h[static_cast<size_t>(receiptId)]);
    fee.Run("update the receipt");
    commit.Run("COMMIT");
  }
}

// Raises naming the first table in which the two files differ; what names the second file's writer.
void RequireSame(const std::filesystem::path& applied, const std::filesystem::path& raw, const char* what) {
  Database db(applied);
  Statement attach(db.get(), "ATTACH DATABASE ? AS replayed");
  const std::string path = raw.string();
  Check(db.get(), sqlite3_bind_text(attach.get(), 1, path.c_str(), -1, SQLITE_TRANSIENT), "bind");
  attach.Run("attach");
  const std::pair<const char*, const char*> kCompared[] = {
      {"settlement_headers", "*"},
      {"settlements", "*"},
      {"recordoutlist", "AutoID, isquantity"},
      {"om_receipts", "id, iMaterialFee"},
  };
  for (const auto& [table, columns] : kCompared) {
    const std::string a = std::string("SELECT ") + columns + " FROM main." + table;
    const std::string b = std::string("SELECT ") + columns + " FROM replayed." + table;
    const int64_t differ = db.Integer("SELECT (SELECT count(*) FROM (" + a + " EXCEPT " + b +
                                      ")) + (SELECT count(*) FROM (" + b + " EXCEPT " + a + "))");
    const int64_t counts = db.Integer("SELECT (SELECT count(*) FROM main." + std::string(table) +
                                      ") - (SELECT count(*) FROM replayed." + table + ")");
    if (differ != 0 || counts != 0) {
      throw std::runtime_error(std::string(what) + " differs from the apply in " + table + " (" +
                               std::to_string(differ) + " rows)");
    }
  }
}

// A statement as the apply's connection ran it: its text with `?` for what was bound, and the values.
struct RanStatement {
  std::string text;
  std::vector<Cell> values;
};

// The text after a literal that starts at pos ('...' with quotes doubled), or npos when unclosed.
size_t PastQuoted(std::string_view s, size_t pos) {
  for (size_t i = pos + 1; i < s.size(); ++i) {
    if (s[i] != '\'') continue;
    if (i + 1 < s.size() && s[i + 1] == '\'') {
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::string_view::npos;
}

// The values bound to text, read from expanded (the same text with each `?` written as SQLite writes
// its value: an integer, a real, a quoted text or NULL). Raises when the two do not line up.
RanStatement BoundValues(std::string_view text, std::string_view expanded) {
  RanStatement ran{std::string(text), {}};
  const auto fail = [&] {
    throw std::runtime_error("a statement of the apply could not be read back: " + std::string(text));
  };
  size_t a = 0, b = 0;
  while (a < text.size()) {
    if (text[a] == '\'') {
      // A literal of the statement itself, which may hold a question mark.
      const size_t end = PastQuoted(text, a);
      if (end == std::string_view::npos || expanded.substr(b, end - a) != text.substr(a, end - a)) fail();
      b += end - a;
      a = end;
      continue;
    }
    if (text[a] != '?') {
      if (b >= expanded.size() || expanded[b] != text[a]) fail();
      ++a;
      ++b;
      continue;
    }
    ++a;
    Cell c;
    if (b < expanded.size() && expanded[b] == '\'') {
      const size_t end = PastQuoted(expanded, b);
      if (end == std::string_view::npos) fail();
      c.type = SQLITE_TEXT;
      for (size_t i = b + 1; i + 1 < end; ++i) {
        c.text += expanded[i];
        if (expanded[i] == '\'') ++i;
      }
      b = end;
    } else if (expanded.substr(b, 4) == "NULL") {
      b += 4;
    } else {
      const size_t end = expanded.find_first_not_of("0123456789+-.eE", b);
      const std::string number(expanded.substr(b, end == std::string_view::npos ? end : end - b));
      if (number.empty()) fail();
      if (number.find_first_of(".eE") == std::string::npos) {
        c.type = SQLITE_INTEGER;
        c.integer = std::stoll(number);
      } else {
        c.type = SQLITE_FLOAT;
        c.real = std::stod(number);
      }
      b += number.size();
    }
    ran.values.push_back(std::move(c));
  }
  if (b != expanded.size()) fail();
  return ran;
}

// Every statement the apply's connection ran, in order, from its opening to its closing.
struct RanStatements {
  std::vector<RanStatement> statements;
  std::string unreadable;  // why a statement could not be recorded, when one could not
};

// Runs the statements on the file with the sqlite3 C API, each text compiled once and kept, every
// column of every row read, on a connection set up as the apply's connection was when the recording
// began (its journal mode, its synchronous, its session schema). Raises on any error: the apply's
// statements all ran.
void RunStatements(const std::filesystem::path& path, const RanStatements& ran, int synchronous) {
  Database db(path);
  LikeTheApply(db, synchronous);
  db.Exec(std::string("ATTACH DATABASE ':memory:' AS ") + data::kSessionSchema);
  std::map<std::string, std::unique_ptr<Statement>> kept;
  for (const RanStatement& s : ran.statements) {
    std::unique_ptr<Statement>& stmt = kept[s.text];
    if (!stmt) stmt = std::make_unique<Statement>(db.get(), s.text);
    for (size_t i = 0; i < s.values.size(); ++i)
      Bind(db.get(), stmt->get(), static_cast<int>(i + 1), s.values[i]);
    int rc = 0;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(stmt->get());
      for (int c = 0; c < columns; ++c) CellOf(stmt->get(), c);
    }
    sqlite3_reset(stmt->get());
    sqlite3_clear_bindings(stmt->get());
    Check(db.get(), rc, s.text);
  }
}

}  // namespace

host::RunRequest BenchApplyRequest() {
  host::RunRequest request;
  request.apply = true;
  request.operatorName = "bench";
  request.settings.lang = host::Lang::EnUS;
  return request;
}

void RemoveDatabase(const std::filesystem::path& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix, ignored);
}

std::filesystem::path DemoDatabase(const std::filesystem::path& directory, int32_t scale) {
  const std::filesystem::path path = directory / ("demo-" + std::to_string(scale) + ".db");
  if (std::filesystem::exists(path)) return path;
  const std::filesystem::path making = path.string() + ".making";
  RemoveDatabase(making);
  {
    data::ConnectionRef conn = data::SqliteConnection::Open(making.string());
    host::CreateDatabaseSchema(*conn);
    host::FillDemoData(*conn, host::DemoSize{scale, 1});
  }  // the last connection's close folds the log into the file
  std::filesystem::rename(making, path);
  return path;
}

namespace {

// The host's apply of every receipt of the file, as the command runs it; with ran, every statement
// its connection runs (from the first after opening) is added to it.
void Apply(const std::filesystem::path& path, data::CommitDurability durability, ApplyFigures& f,
           RanStatements* ran) {
  data::ConnectionRef conn = host::OpenDatabase(path.string(), true);
  if (ran != nullptr) {
    auto* sqlite = dynamic_cast<data::SqliteConnection*>(conn.get());
    if (sqlite == nullptr) throw std::runtime_error("the apply's database is not an SQLite file");
    // The connection drops what its observer throws: kept, and raised once the apply is done.
    sqlite->ObserveStatements([ran](std::string_view text, std::string_view expanded) {
      try {
        ran->statements.push_back(BoundValues(text, expanded));
      } catch (const std::exception& e) {
        if (ran->unreadable.empty()) ran->unreadable = e.what();
      }
    });
  }
  conn->SetCommitDurability(durability);
  const std::vector<host::ReceiptRow> receipts = host::SelectReceipts(*conn, {}, "", false);
  host::SettlementRun run(conn, BenchApplyRequest(), receipts.size());
  for (const host::ReceiptRow& receipt : receipts) run.Settle(receipt);
  run.Finish();
  f.receipts = static_cast<int64_t>(receipts.size());
  auto r = conn->QueryNative("PRAGMA synchronous", {});
  if (r->Next()) f.synchronous = static_cast<int>(r->GetInt64(0));
  if (ran != nullptr && !ran->unreadable.empty()) throw std::runtime_error(ran->unreadable);
}

// Runs what, and sets wall, user and system to the seconds it took.
template <typename What>
void Timed(What&& what, double& wall, double& user, double& system) {
  const Moment start = Now();
  what();
  const Moment end = Now();
  wall = end.wall - start.wall;
  user = end.user - start.user;
  system = end.system - start.system;
}

// The files as fresh copies of the demo.
void FreshCopies(const std::filesystem::path& demo, std::initializer_list<std::filesystem::path> copies) {
  for (const auto& copy : copies) {
    RemoveDatabase(copy);
    std::filesystem::copy_file(demo, copy);
  }
}

// One apply, its raw replay and its statements run raw, on fresh copies of the demo.
ApplyFigures MeasureOnce(const std::filesystem::path& directory, const std::filesystem::path& demo,
                         data::CommitDurability durability) {
  const std::filesystem::path applied = directory / "apply.db";
  const std::filesystem::path raw = directory / "raw.db";
  FreshCopies(demo, {applied, raw});

  ApplyFigures f;
  Timed([&] { Apply(applied, durability, f, nullptr); }, f.applyWall, f.applyUser, f.applySystem);

  const Journal journal = ReadJournal(applied);
  f.applied = static_cast<int64_t>(journal.headers.rows.size());
  f.rows = static_cast<int64_t>(journal.rows.rows.size());
  if (f.applied == 0) throw std::runtime_error("the apply wrote no settlement");

  Timed([&] { Replay(raw, journal, f.synchronous); }, f.rawWall, f.rawUser, f.rawSystem);
  RequireSame(applied, raw, "the raw replay");

  // The apply again, untimed, its statements recorded, then those run raw on a fresh copy.
  const std::filesystem::path traced = directory / "traced.db";
  const std::filesystem::path statements = directory / "statements.db";
  FreshCopies(demo, {traced, statements});
  RanStatements ran;
  ApplyFigures again;
  Apply(traced, durability, again, &ran);
  std::set<std::string_view> texts;
  for (const RanStatement& s : ran.statements) texts.insert(s.text);
  f.statements = static_cast<int64_t>(ran.statements.size());
  f.statementTexts = static_cast<int64_t>(texts.size());
  Timed([&] { RunStatements(statements, ran, f.synchronous); }, f.statementsWall, f.statementsUser,
        f.statementsSystem);
  RequireSame(traced, statements, "the apply's statements run raw");

  for (const auto& file : {applied, raw, traced, statements}) RemoveDatabase(file);
  return f;
}

}  // namespace

ApplyFigures MeasureApplyAgainstRawWrites(const std::filesystem::path& directory, int32_t scale,
                                          data::CommitDurability durability, int samples) {
  const std::filesystem::path demo = DemoDatabase(directory, scale);
  std::vector<ApplyFigures> runs{MeasureOnce(directory, demo, durability)};
  for (int i = 1; i < samples; ++i) {
    runs.push_back(MeasureOnce(directory, demo, durability));
    if (runs.back().applied != runs.front().applied || runs.back().rows != runs.front().rows)
      throw std::runtime_error("two applies of the same demo wrote different journals");
  }
  ApplyFigures figures = runs.front();
  // Wall times: the best run (noise only ever adds time). CPU times: the median run, since the kernel
  // splits a process's time between user and system by the clock ticks it lands on, and a few tens of
  // milliseconds split either way: the least of such figures is noise, not the code.
  for (auto field : {&ApplyFigures::applyWall, &ApplyFigures::rawWall, &ApplyFigures::statementsWall}) {
    for (const ApplyFigures& run : runs) figures.*field = std::min(figures.*field, run.*field);
  }
  for (auto field :
       {&ApplyFigures::applyUser, &ApplyFigures::applySystem, &ApplyFigures::rawUser,
        &ApplyFigures::rawSystem, &ApplyFigures::statementsUser, &ApplyFigures::statementsSystem}) {
    std::vector<double> values;
    for (const ApplyFigures& run : runs) values.push_back(run.*field);
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    figures.*field = values[values.size() / 2];
  }
  return figures;
}

}  // namespace tarnwick::bench
