// ReportHandlers: GET /api/balance, /api/balance/rows and /api/variance, the month-end reports
// (host/reports/), in the JSON of `tarnwick balance|variance --format json` (ReportJson.h). With
// format=csv the balance and the variance answer the CSV of `--format csv` (ReportCsv.h). The query's
// parameters are the command's options:
// - vendor, material and as_of (or as-of) for the balance and its rows;
// - vendor, period, from and to for the variance.
// The reports read one at a time, on an apartment and a connection of their own. The connection opens
// at the first request. They never wait for a session's apartment, nor it for them.
// Errors: ApiError 400 names a parameter that is no valid value; a database error passes on (500).
// Access: the routes are in the API's table (ApiHandlers.h) and pass the gate as the others do. They
// only read, so they ask for no CSRF token.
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
