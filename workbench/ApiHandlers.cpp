/*
 * Turns each API request into calls on the session store, the catalog, the gate or the reports,
 * and writes the result back as JSON or CSV. The route table pairs a method and path pattern with
 * a handler, and the pattern's groups supply the ids that the handler reads through Match. Work on
 * an opened receipt goes through Session::Run, and the reply is built from what the function
 * passed to it returns. A successful save or a conflict also invalidates the catalog, which the
 * receipt list is read from. Refusals leave either as a thrown ApiError or, where the body needs
 * more fields, as a reply written by the handler.
 */
#include "workbench/ApiHandlers.h"

#include <algorithm>

#include "platform/automation/Object.h"
#include "workbench/ApiError.h"
#include "workbench/JsonViews.h"

namespace tarnwick::workbench {
namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json; charset=utf-8";

// By default dump throws on invalid UTF-8. With replace, a damaged text goes out with U+FFFD in
// place of the bad bytes and the rest of the answer survives.
void ReplyJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // Texts from the database go out as JSON strings; the page puts them into text nodes only.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

// A filter's text, lowercased once: found in a text that holds it, ASCII letters of either case alike.
class Needle {
 public:
  // Folding the filter here means In has to fold only the haystack: "Ab" is kept as "ab" and is
  // found in "xAB1".
  explicit Needle(std::string text) : text_(std::move(text)) {
    for (char& c : text_) c = automation::AsciiLower(c);
  }
  bool In(std::string_view haystack) const {
    // An empty filter restricts nothing. Without this line it would miss an empty field, because
    // the search then returns begin(), which equals end().
    if (text_.empty()) return true;
    return std::search(haystack.begin(), haystack.end(), text_.begin(), text_.end(),
                       [](char h, char n) { return automation::AsciiLower(h) == n; }) != haystack.end();
  }

 private:
  std::string text_;
};

// The reports come as JSON text of their own (ReportJson.h), or as a CSV file (ReportCsv.h).
void ReplyReport(const Exchange& x, ReportHandlers::Answer answer) {
  x.response.status = 200;
  if (!answer.csv) {
    x.response.set_content(std::move(answer.body), kJson);
    return;
  }
  // The name is made of a checked date and fixed words: nothing in it needs quoting.
  x.response.set_header("Content-Disposition", "attachment; filename=\"" + answer.fileName + "\"");
  x.response.set_content(std::move(answer.body), "text/csv; charset=utf-8");
}

using A = Route::Access;
// A line that names no access takes Route's default, kLogin, so a new route requires a login
// unless it says otherwise. Each group matches one path segment, as [^/]+ stops at a slash.
constexpr Route kRoutes[] = {
    {"GET", "/api/whoami", &ApiHandlers::WhoAmI, A::kOpen},
    {"POST", "/api/login", &ApiHandlers::LogIn, A::kOpen},
    {"POST", "/api/logout", &ApiHandlers::LogOut},
    {"GET", "/api/receipts", &ApiHandlers::ListReceipts},
    {"POST", R"(/api/receipts/([^/]+)/open)", &ApiHandlers::OpenReceipt},
    {"GET", R"(/api/sessions/([^/]+))", &ApiHandlers::ShowSession},
    {"POST", R"(/api/sessions/([^/]+)/rows/([^/]+))", &ApiHandlers::ChangeRow},
    {"POST", R"(/api/sessions/([^/]+)/spread)", &ApiHandlers::Spread},
    {"POST", R"(/api/sessions/([^/]+)/clear)", &ApiHandlers::Clear},
    {"POST", R"(/api/sessions/([^/]+)/check)", &ApiHandlers::Check},
    {"POST", R"(/api/sessions/([^/]+)/save)", &ApiHandlers::Save},
    {"DELETE", R"(/api/sessions/([^/]+))", &ApiHandlers::Discard},
    {"GET", "/api/balance", &ApiHandlers::Balance},
    {"GET", "/api/balance/rows", &ApiHandlers::BalanceRows},
    {"GET", "/api/variance", &ApiHandlers::Variance},
};

}  // namespace

std::span<const Route> ApiRoutes() {
  return kRoutes;
}

void ReplyError(httplib::Response& res, int status, const std::string& error, const std::string& detail) {
  ReplyJson(res, status, json{{"error", error}, {"detail", detail}});
}

void Exchange::Reply(int status, const json& json) const {
  ReplyJson(response, status, json);
}

// Looks up by the id and the caller's name together, so it suits only routes whose first group is
// the session id.
std::shared_ptr<Session> ApiHandlers::SessionOf(const Exchange& x) const {
  return store_.Find(x.Match(1), x.caller.operatorName);
}

// The route is open, so x.caller is nobody here and the handler asks the gate itself.
void ApiHandlers::WhoAmI(Exchange& x) {
  Gate::Refusal refused;
  const std::optional<Caller> caller = gate_.Admit(x.request, false, refused);
  if (!caller) {
    // Written here rather than thrown, because an ApiError has no place for the mode, which a
    // refused caller is told too.
    x.Reply(refused.status,
            json{{"error", refused.error}, {"detail", refused.detail}, {"mode", gate_.ModeName()}});
    return;
  }
  x.Reply(200, json{{"operator", caller->operatorName},
                    {"csrf", caller->csrf.empty() ? json(nullptr) : json(caller->csrf)},
                    {"mode", gate_.ModeName()}});
}

// The cookie is set only after the gate has returned a login; an exception from it leaves the
// response without one. The CSRF token travels in the body, apart from the cookie.
void ApiHandlers::LogIn(Exchange& x) {
  const Login login = gate_.LogIn(LoginOf(x.Json()), x.request.remote_addr);
  x.response.set_header("Set-Cookie", gate_.CookieOf(login));
  x.Reply(200, json{{"operator", login.operatorName}, {"csrf", login.csrf}});
}

void ApiHandlers::LogOut(Exchange& x) {
  // A caller without a login id has no login to end, but still gets the ending cookie and the 204.
  if (!x.caller.loginId.empty()) gate_.LogOut(x.caller.loginId);
  x.response.set_header("Set-Cookie", gate_.EndingCookie());
  x.response.status = 204;
}

void ApiHandlers::ListReceipts(Exchange& x) {
  const json query = QueryOf(x.request.params);
  const SessionSettings judging = SettingsOf(query, language_);
  // An absent parameter becomes "", which every filter below takes as no restriction.
  auto filter = [&](const char* name) {
    return query.contains(name) ? query[name].get<std::string>() : std::string();
  };
  const Needle code(filter("code")), vendor(filter("vendor")), product(filter("product"));
  const std::string date = filter("date"), status = filter("status");
  if (!status.empty() && status != "open" && status != "settled" && status != "refused")
    throw ApiError(400, "bad status", "status must be open, settled or refused");
  json list = json::array();
  for (const CatalogEntry& e : catalog_.List(judging)) {
    // The date is a prefix: rfind at position 0 tests only the start, so "2024-03" keeps
    // "2024-03-15", and "" keeps all.
    if (!code.In(e.header.ccode) || !vendor.In(e.header.cvencode) || !product.In(e.header.cinvcode) ||
        e.header.ddate.rfind(date, 0) != 0)
      continue;
    if (!status.empty() && StatusName(e.status) != status) continue;
    list.push_back(ToJson(e));
  }
  x.Reply(200, json{{"receipts", std::move(list)}});
}

void ApiHandlers::OpenReceipt(Exchange& x) {
  const int32_t id = IdOf(x.Match(1), "receipt");
  const json body = x.Json();
  SessionSettings settings = SettingsOf(body, LanguageOf(body, language_));
  // Set after the body has been read, so the session belongs to the admitted caller whatever the
  // body says.
  settings.operatorName = x.caller.operatorName;
  std::shared_ptr<Session> session = store_.Open(id, settings);
  x.Reply(201, session->Run("", [&](WorkingSettlement& w) { return SessionJson(session->Id(), w); }));
}

void ApiHandlers::ShowSession(Exchange& x) {
  std::shared_ptr<Session> session = SessionOf(x);
  x.Reply(200, session->Run("", [&](WorkingSettlement& w) { return SessionJson(session->Id(), w); }));
}

void ApiHandlers::ChangeRow(Exchange& x) {
  std::shared_ptr<Session> session = SessionOf(x);
  const std::string rowText = x.Match(2);
  const json body = x.Json();
  const std::string lang = LanguageOf(body, "");
  const RowChange change = RowChangeOf(body);
  x.Reply(200, session->Run(lang, [&](WorkingSettlement& w) {
    // Parsed inside Run, after the body: an unreadable change is reported before a bad row id.
    const int32_t autoId = IdOf(rowText, "row");
    return ToJson(change.tick ? w.Tick(autoId, change.selected) : w.Edit(autoId, change.quantity));
  }));
}

// The status is 200 even when the operation reports failure; the caller has to look at the ok
// value in the body.
void ApiHandlers::Bulk(Exchange& x, bool spread) {
  std::shared_ptr<Session> session = SessionOf(x);
  const json body = x.Json();
  x.Reply(200, session->Run(LanguageOf(body, ""), [&](WorkingSettlement& w) {
    const WorkingSettlement::Outcome o = spread ? w.Spread() : w.Clear();
    return ListJson(w, o.ok, o.entries);
  }));
}

void ApiHandlers::Spread(Exchange& x) {
  Bulk(x, true);
}

void ApiHandlers::Clear(Exchange& x) {
  Bulk(x, false);
}

void ApiHandlers::Check(Exchange& x) {
  std::shared_ptr<Session> session = SessionOf(x);
  const json body = x.Json();
  x.Reply(200, session->Run(LanguageOf(body, ""), [&](WorkingSettlement& w) {
    const WorkingSettlement::Check c = w.CheckSettlement();
    // Here ok says only that the check ran; the verdict is in admissible.
    return json{{"ok", true}, {"admissible", c.admissible}, {"entries", ToJson(c.entries)}};
  }));
}

void ApiHandlers::Save(Exchange& x) {
  std::shared_ptr<Session> session = SessionOf(x);
  const json body = x.Json();
  const WorkingSettlement::Saved saved =
      session->Run(LanguageOf(body, ""), [&](WorkingSettlement& w) { return w.Save(); });
  using Status = WorkingSettlement::Saved::Status;
  if (saved.status == Status::kSaved) {
    // The catalog is invalidated before the reply, so a list requested after it is not served from
    // the earlier state. The shared pointer keeps the session alive past Close, which the reply
    // needs for ReceiptId.
    catalog_.Invalidate();
    store_.Close(session->Id(), x.caller.operatorName);
    x.Reply(
        200,
        json{{"saved", true}, {"receipt", session->ReceiptId()}, {"rows", saved.rows}, {"fee", saved.fee}});
    return;
  }
  // Neither refusal closes the session here. A conflict also drops the catalog's state and sets
  // reopen; an inadmissible settlement leaves both alone.
  const bool conflict = saved.status == Status::kConflict;
  if (conflict) catalog_.Invalidate();
  x.Reply(409, json{{"error", conflict ? "conflict" : "not admissible"},
                    {"detail", saved.entries.empty() ? std::string() : saved.entries.back().text},
                    {"entries", ToJson(saved.entries)},
                    {"reopen", conflict}});
}

void ApiHandlers::Discard(Exchange& x) {
  // Goes straight to Close without SessionOf; a false result becomes the 404.
  if (!store_.Close(x.Match(1), x.caller.operatorName))
    throw ApiError(404, "unknown session", "no open session " + x.Match(1));
  x.Reply(200, json{{"deleted", true}});
}

void ApiHandlers::Balance(Exchange& x) {
  ReplyReport(x, reports_.Balance(x.request.params));
}

void ApiHandlers::BalanceRows(Exchange& x) {
  ReplyReport(x, reports_.BalanceRows(x.request.params));
}

void ApiHandlers::Variance(Exchange& x) {
  ReplyReport(x, reports_.Variance(x.request.params));
}

}  // namespace tarnwick::workbench
