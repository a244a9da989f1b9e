// ApiHandlers: the workbench's JSON API, one named handler per route, and the table that maps a
// method and an address pattern to each. Adding a route is a line in ApiRoutes() and a handler.
// Before and after a handler runs, the server (WorkbenchServer.cpp) reads the body, admits the caller
// and turns an ApiError into the answer. A handler sees the exchange and nothing of the transport.
// Thread-safety: handlers run on the server's request threads at once; what they share (the stores,
// the catalog, the gate) is safe to share.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "workbench/Gate.h"
#include "workbench/ReceiptCatalog.h"
#include "workbench/ReportHandlers.h"
#include "workbench/SessionStore.h"

namespace tarnwick::workbench {

// One request and its answer as a handler sees them.
struct Exchange {
  const httplib::Request& request;
  httplib::Response& response;
  std::string_view body;  // read whole and bounded; "" when the request carried none
  const Caller& caller;   // nobody (an empty name) on the routes open to all

  nlohmann::json Json() const { return BodyOf(body); }
  // The address pattern's nth group.
  std::string Match(size_t n) const { return request.matches[n]; }
  void Reply(int status, const nlohmann::json& json) const;
};

class ApiHandlers {
 public:
  ApiHandlers(std::string language, SessionStore& store, ReceiptCatalog& catalog, Gate& gate,
              ReportHandlers& reports)
      : language_(std::move(language)), store_(store), catalog_(catalog), gate_(gate), reports_(reports) {}

  void WhoAmI(Exchange& x);
  void LogIn(Exchange& x);
  void LogOut(Exchange& x);
  void ListReceipts(Exchange& x);
  void OpenReceipt(Exchange& x);
  void ShowSession(Exchange& x);
  void ChangeRow(Exchange& x);
  void Spread(Exchange& x);
  void Clear(Exchange& x);
  void Check(Exchange& x);
  void Save(Exchange& x);
  void Discard(Exchange& x);
  void Balance(Exchange& x);
  void BalanceRows(Exchange& x);
  void Variance(Exchange& x);

 private:
  std::shared_ptr<Session> SessionOf(const Exchange& x) const;
  void Bulk(Exchange& x, bool spread);

  std::string language_;
  SessionStore& store_;
  ReceiptCatalog& catalog_;
  Gate& gate_;
  ReportHandlers& reports_;
};

struct Route {
  enum class Access { kOpen, kLogin };  // kOpen: no login needed (the handler decides)
  const char* method;                   // GET, POST or DELETE
  const char* pattern;                  // a regular expression of the whole path
  void (ApiHandlers::*handler)(Exchange&);
  Access access = Access::kLogin;
};

std::span<const Route> ApiRoutes();

// The JSON error body {error, detail} with the status.
void ReplyError(httplib::Response& res, int status, const std::string& error, const std::string& detail);

}  // namespace tarnwick::workbench
