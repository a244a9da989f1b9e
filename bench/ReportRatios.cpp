/*
 * Times the balance and variance reports against hand-written SQL over the same rows, and hands
 * back each pair as a ratio with its target. A demo database is filled and settled first, then a
 * new connection runs report and plain query in turn, keeping the best time of each. The SQLite
 * file goes first; when a server URI is set, the same steps run in a PostgreSQL schema that is
 * dropped afterwards. Settling has to come before measuring, because the variance queries read the
 * settlement tables it leaves.
 */
#include "bench/ReportRatios.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <thread>

#include "bench/BenchData.h"
#include "frame/contracts/FieldNames.h"
#include "host/DatabaseSchema.h"
#include "host/DemoData.h"
#include "host/ParallelRun.h"
#include "host/Receipts.h"
#include "host/SettlementRun.h"
#include "host/reports/ConsumptionVariance.h"
#include "host/reports/MaterialLedger.h"
#include "host/reports/ReportDates.h"
#include "platform/data/OpenConnection.h"
#include "suite/Schema.h"

namespace tarnwick::bench {
namespace {

using Clock = std::chrono::steady_clock;
using automation::Variant;
using frame::field::kFreeItemCount;
using frame::field::kFreeItemNames;

// Every demo row is dated on or before it: the whole balance.
constexpr const char* kAsOf = "2099-12-31";

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Reads every value of every row, as a report would: the texts' lengths and the numbers' sum.
double ReadAll(data::Connection& conn, const std::string& sql, const std::vector<Variant>& params) {
  auto r = conn.QueryNative(sql, params);
  // The sum draws on every non-null value, so the plain side pays for fetching its columns and not
  // just for stepping through rows. The callers here ignore the result.
  double sink = 0;
  const int columns = static_cast<int>(r->Columns().size());
  while (r->Next()) {
    for (int c = 0; c < columns; ++c) {
      if (r->IsNull(c)) continue;
      if (r->StorageOf(c) == data::ResultReader::Storage::Text) {
        sink += static_cast<double>(r->GetText(c).size());
      } else {
        sink += r->GetDouble(c);
      }
    }
  }
  return sink;
}

// The placeholders in this text are positional: six in the age bands of the open quantity, six in
// those of its value, then the closing date in WHERE. PlainBalanceParams must supply them in that
// order.
std::string PlainBalanceSql() {
  const std::string open = "(coalesce(r.iquantity, 0) - coalesce(r.isquantity, 0))";
  const std::string value = open + " * coalesce(r.iunitcost, 0)";
  std::string sql = "SELECT r.cvencode, r.cinvcode";
  std::string group = "r.cvencode, r.cinvcode";
  for (size_t i = 1; i <= kFreeItemCount; ++i) {
    const std::string n = std::to_string(i);
    // An item's free field splits the groups only where its inventory row switches it on. With the
    // flag zero or null, or no inventory row at all, the key is '' and rows that differ only in
    // that field fall together.
    const std::string item =
        "CASE WHEN coalesce(i.bConfigFree" + n + ", 0) <> 0 THEN coalesce(r.cfree" + n + ", '') ELSE '' END";
    sql += ", " + item;
    group += ", " + item;
  }
  sql +=
      ", sum(CASE WHEN r.iquantity > 0 THEN r.iquantity ELSE 0 END)"
      ", sum(CASE WHEN r.iquantity < 0 THEN -r.iquantity ELSE 0 END), sum(coalesce(r.isquantity, 0)), sum(" +
      value + ")";
  // Four age bands that neither overlap nor leave a gap: each lower bound is inclusive and serves
  // as the next band's exclusive upper bound. With the boundaries 2099-12-01, 2099-11-01 and
  // 2099-10-02, a row of 2099-11-15 counts in the second band only.
  for (const std::string& v : {open, value}) {
    sql += ", sum(CASE WHEN r.ddate >= ? THEN " + v + " ELSE 0 END)";
    sql += ", sum(CASE WHEN r.ddate < ? AND r.ddate >= ? THEN " + v + " ELSE 0 END)";
    sql += ", sum(CASE WHEN r.ddate < ? AND r.ddate >= ? THEN " + v + " ELSE 0 END)";
    sql += ", sum(CASE WHEN r.ddate < ? THEN " + v + " ELSE 0 END)";
  }
  // The last sum counts rows settled beyond their quantity or with the opposite sign. Quantity 10
  // with 10.0000001 settled stays within the margin, while -5 with 3 settled is counted because
  // the product is negative.
  sql +=
      ", count(*), sum(CASE WHEN abs(coalesce(r.isquantity, 0)) > abs(coalesce(r.iquantity, 0)) + 0.0000005 "
      "OR coalesce(r.isquantity, 0) * coalesce(r.iquantity, 0) < 0 THEN 1 ELSE 0 END)"
      " FROM recordoutlist r LEFT JOIN Inventory i ON i.cinvcode = r.cinvcode"
      " WHERE r.cvouchtype = '11' AND r.cbustype IN ('委外发料', '委外盘点补差', '委外倒冲') AND r.ddate <= ?"
      " GROUP BY " +
      group;
  return sql;
}

std::vector<Variant> PlainBalanceParams() {
  // The age boundaries of kAsOf: 30, 60 and 90 days before it.
  const Variant d30(host::reports::AddDays(kAsOf, -30)), d60(host::reports::AddDays(kAsOf, -60)),
      d90(host::reports::AddDays(kAsOf, -90));
  std::vector<Variant> p;
  // Each boundary appears twice, closing one band and opening the next, and the whole run repeats
  // for quantity and for value: 12 parameters before the closing date.
  for (int i = 0; i < 2; ++i) p.insert(p.end(), {d30, d30, d60, d60, d90, d90});
  p.emplace_back(std::string(kAsOf));
  return p;
}

// Keeps a receipt's header only if no header of that receipt has a higher id. The inner query does
// not look at the mode, so a receipt whose newest header is not 'settle' gives no rows, even if an
// older one is.
constexpr const char* kLatestSettlements =
    " FROM settlement_headers h LEFT JOIN om_receipts o ON o.id = h.receipt_id"
    " JOIN settlement_materials m ON m.header_id = h.id"
    " WHERE h.mode = 'settle' AND NOT EXISTS (SELECT 1 FROM settlement_headers l WHERE l.receipt_id = "
    "h.receipt_id AND l.id > h.id)";

// The CASE guards give NULL instead of dividing by zero. The cost of a variance is its share of
// the amount: standard 10, settled 12 and amount 60 give 2 * 60 / 12 = 10.
std::string PlainVarianceLinesSql() {
  std::string sql = "SELECT h.receipt_id, o.ccode, o.ddate, o.cvencode, m.itemindex, m.cinvcode";
  for (const std::string_view name : kFreeItemNames) sql.append(", m.").append(name);
  sql +=
      ", m.standard, m.settled, m.settled - m.standard, CASE WHEN m.standard <> 0 THEN (m.settled - "
      "m.standard) "
      "/ m.standard * 100 END, CASE WHEN m.settled <> 0 THEN (m.settled - m.standard) * m.amount / m.settled "
      "END, "
      "m.amount, h.tolerance, h.quantity_decimals";
  return sql + kLatestSettlements;
}

// The plain difference nets overruns against savings, but the overrun column adds only lines
// settled above standard. Lines of 10 to 12 and 10 to 9 net to 1, yet only the first adds to the
// overrun.
std::string PlainVarianceSummarySql() {
  return std::string(
             "SELECT o.cvencode, m.cinvcode, count(DISTINCT h.receipt_id), sum(m.standard), sum(m.settled), "
             "sum(m.settled) - sum(m.standard), sum(CASE WHEN m.settled > m.standard AND m.settled <> 0 THEN "
             "(m.settled - m.standard) * m.amount / m.settled ELSE 0 END) AS overrun") +
         kLatestSettlements +
         " GROUP BY o.cvencode, m.cinvcode ORDER BY overrun DESC, o.cvencode, m.cinvcode";
}

// Fills the demo of the scale into the empty database and settles every receipt, in jobs for a large one.
void MakeDemo(const std::string& name, int32_t scale, std::ostream& out) {
  const Clock::time_point start = Clock::now();
  std::vector<host::ReceiptRow> receipts;
  {
    // The block ends this connection's use before the run opens connections of its own through the
    // factory below.
    const data::ConnectionRef conn = data::OpenConnection(name, suite::SchemaNames());
    host::CreateDatabaseSchema(*conn);
    host::FillDemoData(*conn, host::DemoSize{scale, 1});
    receipts = host::SelectReceipts(*conn, {}, "", false);
  }
  const double filled = Seconds(start);
  host::RunRequest request;
  request.apply = true;
  request.operatorName = "bench";
  request.settings.lang = host::Lang::EnUS;
  // Half the hardware threads, held to 1 .. 8: 12 threads give 6 jobs and 32 give 8. The lower
  // bound also covers hardware_concurrency returning 0 when it cannot tell.
  const int jobs = receipts.size() > 5000
                       ? static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u))
                       : 1;
  host::ParallelRun run([&name] { return data::OpenConnection(name, suite::SchemaNames()); }, request,
                        receipts, jobs);
  size_t applied = 0;
  const host::ParallelOutcome outcome =
      run.Run([&](size_t, host::ReceiptResult& r) { applied += r.applied ? 1 : 0; }, [](size_t) {});
  if (outcome.stopped) throw std::runtime_error("settling the reports' demo stopped: " + outcome.message);
  char line[200];
  std::snprintf(
      line, sizeof line,
      "  reports' demo at scale %d: filled in %.1f s, %zu of %zu receipts settled in %.1f s (%d jobs)\n",
      scale, filled, applied, receipts.size(), Seconds(start) - filled, run.Jobs());
  out << line;
}

// Best times in seconds; starting at infinity lets the first sample replace them.
struct Pair {
  double report = std::numeric_limits<double>::infinity();
  double plain = std::numeric_limits<double>::infinity();
};

// The best of samples runs of each, in turn.
template <typename A, typename B>
Pair BestInTurn(int samples, A&& report, B&& plain) {
  // The two minimums are kept apart, so they may come from different rounds.
  Pair best;
  for (int i = 0; i < samples; ++i) {
    Clock::time_point start = Clock::now();
    report();
    best.report = std::min(best.report, Seconds(start));
    start = Clock::now();
    plain();
    best.plain = std::min(best.plain, Seconds(start));
  }
  return best;
}

void Measure(const std::string& name, const char* engine, int32_t scale, int samples, std::ostream& out,
             std::vector<ReportRatio>& ratios) {
  const data::ConnectionRef conn = data::OpenConnection(name, suite::SchemaNames());
  size_t lines = 0, varianceLines = 0;
  int64_t rows = 0;
  const std::string balanceSql = PlainBalanceSql();
  const std::vector<Variant> balanceParams = PlainBalanceParams();
  const Pair balance = BestInTurn(
      samples,
      [&] {
        const host::reports::Balance b = host::reports::ReadBalance(*conn, {"", "", kAsOf});
        lines = b.lines.size();
        rows = b.total.rows;
      },
      [&] { ReadAll(*conn, balanceSql, balanceParams); });
  // One variance report is set against two statements timed together, the lines and their summary.
  const std::string linesSql = PlainVarianceLinesSql(), summarySql = PlainVarianceSummarySql();
  const Pair variance = BestInTurn(
      samples, [&] { varianceLines = host::reports::ReadVariance(conn, {}).lines.size(); },
      [&] {
        ReadAll(*conn, linesSql, {});
        ReadAll(*conn, summarySql, {});
      });
  char line[240];
  std::snprintf(
      line, sizeof line,
      "  %s, scale %d: balance of %lld issue rows in %zu lines %.1f ms, plain GROUP BY %.1f ms; variance "
      "of %zu lines %.1f ms, plain join %.1f ms\n",
      engine, scale, static_cast<long long>(rows), lines, balance.report * 1e3, balance.plain * 1e3,
      varianceLines, variance.report * 1e3, variance.plain * 1e3);
  out << line;
  ratios.push_back({std::string("balance / SQL, ") + engine, balance.report / balance.plain, 2.0});
  ratios.push_back({std::string("variance / SQL, ") + engine, variance.report / variance.plain, 2.0});
}

}  // namespace

// An unset or empty variable falls back to the default for the mode. Text without a leading number
// parses as 0 and is rejected like other values out of range; RunRatios catches the exception and
// answers 2.
int32_t ReportScale(bool full) {
  if (const char* given = std::getenv("TARNWICK_BENCH_REPORT_SCALE"); given != nullptr && *given != '\0') {
    const long scale = std::strtol(given, nullptr, 10);
    if (scale >= 1 && scale <= 10000) return static_cast<int32_t>(scale);
    throw std::runtime_error("TARNWICK_BENCH_REPORT_SCALE must be a scale in 1 .. 10000");
  }
  return full ? kFullReportScale : kShortReportScale;
}

std::vector<ReportRatio> MeasureReportRatios(std::ostream& out, const std::filesystem::path& directory,
                                             int32_t scale) {
  std::vector<ReportRatio> ratios;
  const int samples = scale >= 1000 ? 3 : 7;
  const std::filesystem::path file = directory / ("reports-" + std::to_string(scale) + ".db");
  // MakeDemo needs an empty database, so a file already there for this scale is measured without
  // filling it again.
  if (!std::filesystem::exists(file)) MakeDemo(file.string(), scale, out);
  Measure(file.string(), "SQLite", scale, samples, out, ratios);

  if (!BenchServerUri().empty()) {
    const std::string schema = "bench_reports_" + std::to_string(scale);
    // Declared before the schema is created, so the drop also runs when creating, filling or
    // measuring throws. The destructor swallows errors because an exception leaving it would end
    // the process.
    struct Drop {
      std::string schema;
      ~Drop() {
        try {
          DropServerSchema(schema);
        } catch (...) {
          // a schema left behind goes with the cluster
        }
      }
    } drop{schema};
    const std::string uri = FreshServerSchema(schema);
    MakeDemo(uri, scale, out);
    Measure(uri, "PostgreSQL", scale, samples, out, ratios);
  }
  return ratios;
}

}  // namespace tarnwick::bench
