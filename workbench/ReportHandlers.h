// ReportHandlers: GET /api/balance, GET /api/balance/rows and GET /api/variance, the month-end reports
// (host/reports/) answered with the JSON that `tarnwick balance|variance --format json` writes
// (ReportJson.h). With format=csv the balance and the variance answer the CSV of `--format csv`
// instead (ReportCsv.h). The query's parameters are the command's options:
// - vendor, material and as_of (or as-of) for the balance and its rows;
// - vendor, period, from and to for the variance.
//
// The reports run on an apartment of their own with one connection of their own, opened at the first
// request, so that they never wait for a session's apartment nor it for them; they read, one at a time.
// Errors: a parameter that is no valid value raises ApiError 400 naming it; a database error passes to
// the caller (the server answers 500).
// Access: the routes are in the API's table (ApiHandlers.h) and so pass the gate as the others do.
// They only read, so they ask for no CSRF token.
// Thread-safety: the handlers may be called from any thread.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace tarnwick::workbench {

class Apartment;

using QueryParams = std::multimap<std::string, std::string>;

class ReportHandlers {
 public:
  explicit ReportHandlers(std::string database);
  ~ReportHandlers();
  ReportHandlers(const ReportHandlers&) = delete;
  ReportHandlers& operator=(const ReportHandlers&) = delete;

  // A report's answer: JSON text, or CSV text with the name of its file.
  struct Answer {
    std::string body;
    bool csv = false;
    std::string fileName;  // "balance-AS_OF.csv" or "variance.csv"; "" for JSON
  };

  // Each route's answer for the query.
  Answer Balance(const QueryParams& query);
  Answer BalanceRows(const QueryParams& query);
  Answer Variance(const QueryParams& query);

 private:
  std::string database_;
  std::unique_ptr<Apartment> apartment_;
  struct Connection;
  std::unique_ptr<Connection> conn_;  // used on the apartment's thread only
};

}  // namespace tarnwick::workbench
