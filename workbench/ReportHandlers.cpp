/*
 * Answers the queries for the month-end reports. Each handler first turns the query into a filter
 * on the calling thread, so a bad parameter raises its ApiError before the apartment is asked for
 * anything. The reading and the rendering then run together on the apartment, where the handlers
 * share one connection that the first of them to run opens. The connection has to be released on
 * that same apartment, which the destructor sees to.
 */
#include "workbench/ReportHandlers.h"

#include <charconv>
#include <sstream>

#include "host/Database.h"
#include "host/UsageError.h"
#include "host/reports/ReportDates.h"
#include "suite/Schema.h"
#include "workbench/Apartment.h"
#include "workbench/ApiError.h"
#include "workbench/ReportCsv.h"
#include "workbench/ReportJson.h"

namespace tarnwick::workbench {
namespace {

// The parameter's value ("" when absent); ApiError 400 when it is given twice.
std::string Param(const QueryParams& query, const std::string& name) {
  // An absent parameter and one given without a value both come back as "", so "vendor=" filters
  // like no vendor at all.
  const auto [first, last] = query.equal_range(name);
  if (first == last) return "";
  if (std::next(first) != last) throw ApiError(400, "bad " + name, name + " is given more than once");
  return first->second;
}

// The spelling as-of is looked up only when as_of is empty; if both are given, as_of wins. An
// empty result means no date was given, and the caller decides what that stands for.
std::string DateParam(const QueryParams& query, const std::string& name) {
  std::string value = Param(query, name);
  if (value.empty() && name == "as_of") value = Param(query, "as-of");
  if (!value.empty() && !suite::IsIsoDate(value))
    throw ApiError(400, "bad " + name, name + " must be a date YYYY-MM-DD, not '" + value + "'");
  return value;
}

host::reports::BalanceFilter BalanceFilterOf(const QueryParams& query) {
  host::reports::BalanceFilter filter;
  filter.vendor = Param(query, "vendor");
  filter.cinvcode = Param(query, "material");
  filter.asOf = DateParam(query, "as_of");
  // Fixing the date here lets BalanceRows report the very date it filtered by, even when midnight
  // passes in between.
  if (filter.asOf.empty()) filter.asOf = host::reports::Today();
  return filter;
}

// The replace handler puts U+FFFD in place of bytes that are not valid UTF-8. With the library's
// default, dump would throw on such a text and the whole report would fail.
ReportHandlers::Answer Dump(const ReportJsonValue& value) {
  return {value.dump(-1, ' ', false, ReportJsonValue::error_handler_t::replace), false, ""};
}

// Whether the query asks for CSV: format=csv; json or none gives JSON.
bool WantsCsv(const QueryParams& query) {
  const std::string format = Param(query, "format");
  if (format.empty() || format == "json") return false;
  if (format == "csv") return true;
  throw ApiError(400, "bad format", "format must be json or csv, not '" + format + "'");
}

// The writer comes in as a function pointer, so both reports share this path. The empty options
// mean the defaults: formula guard on, no byte order mark.
template <class Report>
ReportHandlers::Answer Csv(const Report& report,
                           void (*write)(std::ostream&, const Report&, const ReportCsvOptions&),
                           std::string fileName) {
  std::ostringstream out;
  write(out, report, {});
  return {std::move(out).str(), true, std::move(fileName)};
}

}  // namespace

// Defined here so that the header need not include the database's connection type.
struct ReportHandlers::Connection {
  data::ConnectionRef conn;
};

ReportHandlers::ReportHandlers(std::string database)
    : database_(std::move(database)),
      apartment_(std::make_unique<Apartment>()),
      conn_(std::make_unique<Connection>()) {}

ReportHandlers::~ReportHandlers() {
  apartment_->Run([this] {
    // Must happen before the members are destroyed: conn_ would otherwise drop the connection on
    // the thread that runs the destructor.
    conn_->conn.reset();
    return 0;
  });
}

ReportHandlers::Answer ReportHandlers::Balance(const QueryParams& query) {
  const host::reports::BalanceFilter filter = BalanceFilterOf(query);
  const bool csv = WantsCsv(query);
  return apartment_->Run([&] {
    // No lock is needed, since conn_ is touched only on the apartment. If opening throws, conn_
    // stays empty and the next request tries again.
    if (!conn_->conn) conn_->conn = host::OpenDatabase(database_, true);
    const host::reports::Balance balance = host::reports::ReadBalance(*conn_->conn, filter);
    return csv ? Csv(balance, &WriteBalanceCsv, "balance-" + balance.asOf + ".csv")
               : Dump(BalanceJson(balance));
  });
}

// The format parameter is not read here; the answer is JSON.
ReportHandlers::Answer ReportHandlers::BalanceRows(const QueryParams& query) {
  const host::reports::BalanceFilter filter = BalanceFilterOf(query);
  if (filter.vendor.empty() && filter.cinvcode.empty())
    throw ApiError(400, "bad request", "the rows of the balance are asked for a vendor or a material");
  return apartment_->Run([&] {
    if (!conn_->conn) conn_->conn = host::OpenDatabase(database_, true);
    return Dump(BalanceRowsJson(filter.asOf, host::reports::ReadBalanceRows(*conn_->conn, filter)));
  });
}

ReportHandlers::Answer ReportHandlers::Variance(const QueryParams& query) {
  const bool csv = WantsCsv(query);
  host::reports::VarianceFilter filter;
  filter.vendor = Param(query, "vendor");
  filter.from = DateParam(query, "from");
  filter.to = DateParam(query, "to");
  const std::string period = Param(query, "period");
  if (!period.empty()) {
    // The whole text has to be consumed: "7" passes, while "7a", "+7" and " 7" are refused, as are
    // 0 and 13 by the range. Without a period the filter keeps its default.
    const auto [end, ec] = std::from_chars(period.data(), period.data() + period.size(), filter.period);
    if (ec != std::errc() || end != period.data() + period.size() || filter.period < 1 || filter.period > 12)
      throw ApiError(400, "bad period", "period must be a whole number in 1 .. 12, not '" + period + "'");
  }
  return apartment_->Run([&] {
    if (!conn_->conn) conn_->conn = host::OpenDatabase(database_, true);
    try {
      const host::reports::Variance variance = host::reports::ReadVariance(conn_->conn, filter);
      return csv ? Csv(variance, &WriteVarianceCsv, "variance.csv") : Dump(VarianceJson(variance));
    } catch (const host::UsageError& e) {
      // A period the calendar lacks, or a journal older than the judged materials.
      throw ApiError(400, "bad request", e.what());
    }
  });
}

}  // namespace tarnwick::workbench
