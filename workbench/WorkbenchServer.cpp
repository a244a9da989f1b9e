#include "host/ConsumptionTolerance.h"
#include "workbench/WorkbenchServer.h"

#include <httplib.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/automation/Error.h"
#include "workbench/AccessToken.h"
#include "workbench/ApiError.h"
#include "workbench/JsonViews.h"
#include "workbench/PageAssets.h"
#include "workbench/ReceiptCatalog.h"
#include "workbench/ReportHandlers.h"
#include "workbench/SessionStore.h"
#include "workbench/ThreadLanguage.h"

namespace tarnwick::workbench {
namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json; charset=utf-8";

void Reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // Texts from the database go out as JSON strings; the page puts them into text nodes only.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

void ReplyError(httplib::Response& res, int status, const std::string& error, const std::string& detail) {
  Reply(res, status, json{{"error", error}, {"detail", detail}});
}

std::string ReasonOf(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 401:
      return "unauthorized";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 413:
      return "request too large";
    case 414:
      return "address too long";
    default:
      return status >= 500 ? "server error" : "refused";
  }
}

// A whole number in the 32-bit range, or ApiError 404 naming what.
int32_t IdOf(const std::string& text, const char* what) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    throw ApiError(404, std::string("unknown ") + what, std::string("no ") + what + " " + text);
  return static_cast<int32_t>(value);
}

// The request body as a JSON object; an empty body is {}.
json BodyOf(const httplib::Request& req) {
  if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
  json body;
  try {
    body = json::parse(req.body);
  } catch (const json::parse_error& e) {
    throw ApiError(400, "malformed JSON", e.what());
  }
  if (!body.is_object()) throw ApiError(400, "malformed request", "the body must be a JSON object");
  return body;
}

std::string LanguageOf(const json& body, const std::string& fallback) {
  if (!body.contains("lang")) return fallback;
  if (!body["lang"].is_string()) throw ApiError(400, "bad lang", "lang must be \"zh-CN\" or \"en-US\"");
  const std::string lang = body["lang"].get<std::string>();
  if (lang != "zh-CN" && lang != "en-US") throw ApiError(400, "bad lang", "lang must be \"zh-CN\" or \"en-US\"");
  return lang;
}

int64_t IntegerOf(const json& value, const char* name, int64_t min, int64_t max) {
  if (!value.is_number_integer())
    throw ApiError(400, std::string("bad ") + name, std::string(name) + " must be a whole number");
  const int64_t v = value.get<int64_t>();
  if (v < min || v > max)
    throw ApiError(400, std::string("bad ") + name,
                   std::string(name) + " must lie in " + std::to_string(min) + " .. " + std::to_string(max));
  return v;
}

// The options of a settlement from the members materials, attach, period, decimals and reverse of a
// body or of a query (every value a text there).
SessionSettings SettingsOf(const json& source, const std::string& language) {
  SessionSettings s;
  s.language = language;
  auto text = [&](const char* name) -> std::string {
    if (!source.contains(name) || source[name].is_null()) return "";
    if (!source[name].is_string()) throw ApiError(400, std::string("bad ") + name, std::string(name) + " must be a text");
    return source[name].get<std::string>();
  };
  const std::string materials = text("materials");
  if (materials == "" || materials == "order") s.materialsMode = 1;
  else if (materials == "bom") s.materialsMode = 2;
  else if (materials == "manual") s.materialsMode = 3;
  else throw ApiError(400, "bad materials", "materials must be order, bom or manual");
  const std::string attach = text("attach");
  if (attach == "" || attach == "order") s.attachMode = 1;
  else if (attach == "inventory") s.attachMode = 2;
  else throw ApiError(400, "bad attach", "attach must be order or inventory");
  if (source.contains("period") && !source["period"].is_null())
    s.period = static_cast<int32_t>(IntegerOf(source["period"], "period", 0, 9999));
  if (source.contains("decimals") && !source["decimals"].is_null())
    s.quantityDecimals = static_cast<int16_t>(IntegerOf(source["decimals"], "decimals", 0, 9));
  if (source.contains("tolerance") && !source["tolerance"].is_null()) {
    const json& t = source["tolerance"];
    if (!t.is_number() || !(t.get<double>() >= 0 && t.get<double>() <= host::kLargestTolerance))
      throw ApiError(400, "bad tolerance", "tolerance must be a number of percent in 0 .. 100");
    s.tolerance = t.get<double>();
  }
  if (source.contains("reverse")) {
    if (!source["reverse"].is_boolean()) throw ApiError(400, "bad reverse", "reverse must be true or false");
    s.reverse = source["reverse"].get<bool>();
  }
  return s;
}

// The query of GET /api/receipts as a JSON object of texts and numbers.
json QueryOf(const httplib::Request& req) {
  json q = json::object();
  for (const auto& [name, value] : req.params) {
    if (name == "period" || name == "decimals") {
      int64_t v = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec != std::errc() || end != value.data() + value.size())
        throw ApiError(400, "bad " + name, name + " must be a whole number");
      q[name] = v;
    } else if (name == "tolerance") {
      double v = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec != std::errc() || end != value.data() + value.size())
        throw ApiError(400, "bad tolerance", "tolerance must be a number of percent in 0 .. 100");
      q[name] = v;
    } else {
      q[name] = value;
    }
  }
  return q;
}

bool Contains(const std::string& haystack, const std::string& needle) {
  if (needle.empty()) return true;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  return lower(haystack).find(lower(needle)) != std::string::npos;
}

}  // namespace

struct WorkbenchServer::Impl {
  explicit Impl(const ServerOptions& o)
      : store(o.database, o.idle, o.maxSessions), catalog(o.database), reports(o.database) {}
  httplib::Server http;
  SessionStore store;
  ReceiptCatalog catalog;
  ReportHandlers reports;
};

WorkbenchServer::WorkbenchServer(ServerOptions options) : options_(std::move(options)), token_(RandomHex(24)) {
  RegisterThreadLanguageServices();
  impl_ = std::make_unique<Impl>(options_);
  httplib::Server& http = impl_->http;
  const size_t threads = options_.threads;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http.set_payload_max_length(options_.maxBody);
  http.set_keep_alive_timeout(5);
  // A page makes many small calls on one connection: it is not closed after every few.
  http.set_keep_alive_max_count(1000);
  // A reply is written in pieces (headers, body); without this each waits for the peer's delayed ACK.
  http.set_tcp_nodelay(true);
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                            {"Referrer-Policy", "no-referrer"},
                            {"Cache-Control", "no-store"},
                            {"X-Frame-Options", "DENY"}});

  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/api/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
    const std::string header = req.get_header_value("Authorization");
    static constexpr std::string_view kBearer = "Bearer ";
    const bool given = header.size() > kBearer.size() && std::string_view(header).substr(0, kBearer.size()) == kBearer;
    if (!given || !SameSecret(std::string_view(header).substr(kBearer.size()), token_)) {
      // The body, if any, is not read: the connection ends with the answer.
      res.set_header("Connection", "close");
      ReplyError(res, 401, "unauthorized",
                 given ? "the access token does not match" : "the request carries no Authorization: Bearer token");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string detail = req.method + " " + req.path;
    if (res.status == 413) detail = "the request body is larger than the workbench takes";
    ReplyError(res, res.status, ReasonOf(res.status), detail);
  });
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const ApiError& e) {
      ReplyError(res, e.status(), e.error(), e.detail());
    } catch (const automation::Error& e) {
      ReplyError(res, 500, "database error", e.description());
    } catch (const std::exception& e) {
      ReplyError(res, 500, "server error", e.what());
    } catch (...) {
      ReplyError(res, 500, "server error", "unknown error");
    }
  });

  auto page = [](const httplib::Request& req, httplib::Response& res) {
    const PageAsset* asset = FindPageAsset(req.path);
    if (asset == nullptr) {
      ReplyError(res, 404, "not found", req.path);
      return;
    }
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
                   "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    res.set_content(std::string(asset->body), (std::string(asset->contentType) + "; charset=utf-8").c_str());
  };
  http.Get("/", page);
  http.Get("/app.js", page);
  http.Get("/app.css", page);
  for (const char* path : {"/reports.html", "/reports.js", "/reports.css"}) http.Get(path, page);
  impl_->reports.Register(http);

  http.Get("/api/receipts", [this](const httplib::Request& req, httplib::Response& res) {
    const json query = QueryOf(req);
    const SessionSettings judging = SettingsOf(query, options_.language);
    auto filter = [&](const char* name) { return query.contains(name) ? query[name].get<std::string>() : std::string(); };
    const std::string code = filter("code"), vendor = filter("vendor"), product = filter("product"),
                      date = filter("date"), status = filter("status");
    if (!status.empty() && status != "open" && status != "settled" && status != "refused")
      throw ApiError(400, "bad status", "status must be open, settled or refused");
    json list = json::array();
    for (const CatalogEntry& e : impl_->catalog.List(judging)) {
      if (!Contains(e.header.ccode, code) || !Contains(e.header.cvencode, vendor) ||
          !Contains(e.header.cinvcode, product) || e.header.ddate.rfind(date, 0) != 0)
        continue;
      if (!status.empty() && StatusName(e.status) != status) continue;
      list.push_back(ToJson(e));
    }
    Reply(res, 200, json{{"receipts", std::move(list)}});
  });

  http.Post(R"(/api/receipts/([^/]+)/open)", [this](const httplib::Request& req, httplib::Response& res) {
    const int32_t id = IdOf(req.matches[1], "receipt");
    const json body = BodyOf(req);
    SessionSettings settings = SettingsOf(body, LanguageOf(body, options_.language));
    settings.operatorName = options_.operatorName;
    std::shared_ptr<Session> session = impl_->store.Open(id, settings);
    Reply(res, 201, session->Run("", [&](WorkingSettlement& w) { return SessionJson(session->Id(), w); }));
  });

  http.Get(R"(/api/sessions/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<Session> session = impl_->store.Find(req.matches[1]);
    Reply(res, 200, session->Run("", [&](WorkingSettlement& w) { return SessionJson(session->Id(), w); }));
  });

  http.Post(R"(/api/sessions/([^/]+)/rows/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<Session> session = impl_->store.Find(req.matches[1]);
    const std::string rowText = req.matches[2];
    const json body = BodyOf(req);
    const std::string lang = LanguageOf(body, "");
    const bool tick = body.contains("bselected");
    const bool edit = body.contains("imsquantity");
    if (tick == edit)
      throw ApiError(400, "malformed request", "the body names exactly one of bselected and imsquantity");
    bool selected = false;
    double quantity = 0;
    if (tick) {
      const json& v = body["bselected"];
      if (v.is_boolean()) selected = v.get<bool>();
      else if (v.is_number_integer() && (v.get<int64_t>() == 0 || v.get<int64_t>() == 1)) selected = v.get<int64_t>() == 1;
      else throw ApiError(400, "bad bselected", "bselected must be true, false, 1 or 0");
    } else {
      const json& v = body["imsquantity"];
      if (v.is_number()) {
        quantity = v.get<double>();
      } else if (v.is_string()) {
        const std::string t = v.get<std::string>();
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), quantity);
        if (t.empty() || ec != std::errc() || end != t.data() + t.size())
          throw ApiError(400, "bad imsquantity", "imsquantity must be a number, not '" + t + "'");
      } else {
        throw ApiError(400, "bad imsquantity", "imsquantity must be a number");
      }
      if (!std::isfinite(quantity)) throw ApiError(400, "bad imsquantity", "imsquantity must be a finite number");
    }
    Reply(res, 200, session->Run(lang, [&](WorkingSettlement& w) {
      const int32_t autoId = IdOf(rowText, "row");
      return ToJson(tick ? w.Tick(autoId, selected) : w.Edit(autoId, quantity));
    }));
  });

  auto bulk = [this](const char* action) {
    return [this, action = std::string(action)](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<Session> session = impl_->store.Find(req.matches[1]);
      const json body = BodyOf(req);
      Reply(res, 200, session->Run(LanguageOf(body, ""), [&](WorkingSettlement& w) {
        const WorkingSettlement::Outcome o = action == "spread" ? w.Spread() : w.Clear();
        return ListJson(w, o.ok, o.entries);
      }));
    };
  };
  http.Post(R"(/api/sessions/([^/]+)/spread)", bulk("spread"));
  http.Post(R"(/api/sessions/([^/]+)/clear)", bulk("clear"));

  http.Post(R"(/api/sessions/([^/]+)/check)", [this](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<Session> session = impl_->store.Find(req.matches[1]);
    const json body = BodyOf(req);
    Reply(res, 200, session->Run(LanguageOf(body, ""), [&](WorkingSettlement& w) {
      const WorkingSettlement::Check c = w.CheckSettlement();
      return json{{"ok", true}, {"admissible", c.admissible}, {"entries", ToJson(c.entries)}};
    }));
  });

  http.Post(R"(/api/sessions/([^/]+)/save)", [this](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<Session> session = impl_->store.Find(req.matches[1]);
    const json body = BodyOf(req);
    const WorkingSettlement::Saved saved =
        session->Run(LanguageOf(body, ""), [&](WorkingSettlement& w) { return w.Save(); });
    using Status = WorkingSettlement::Saved::Status;
    if (saved.status == Status::kSaved) {
      impl_->catalog.Invalidate();
      impl_->store.Close(session->Id());
      Reply(res, 200, json{{"saved", true}, {"receipt", session->ReceiptId()}, {"rows", saved.rows}, {"fee", saved.fee}});
      return;
    }
    const bool conflict = saved.status == Status::kConflict;
    if (conflict) impl_->catalog.Invalidate();
    Reply(res, 409,
          json{{"error", conflict ? "conflict" : "not admissible"},
               {"detail", saved.entries.empty() ? std::string() : saved.entries.back().text},
               {"entries", ToJson(saved.entries)},
               {"reopen", conflict}});
  });

  http.Delete(R"(/api/sessions/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    if (!impl_->store.Close(req.matches[1]))
      throw ApiError(404, "unknown session", "no open session " + std::string(req.matches[1]));
    Reply(res, 200, json{{"deleted", true}});
  });
}

WorkbenchServer::~WorkbenchServer() {
  Stop();
}

int WorkbenchServer::Bind() {
  httplib::Server& http = impl_->http;
  if (options_.port == 0) {
    port_ = http.bind_to_any_port(options_.bind);
  } else {
    port_ = http.bind_to_port(options_.bind, options_.port) ? options_.port : -1;
  }
  if (port_ <= 0)
    throw std::runtime_error("cannot listen on " + options_.bind + ":" + std::to_string(options_.port));
  return port_;
}

void WorkbenchServer::Serve() {
  impl_->http.listen_after_bind();
}

void WorkbenchServer::Stop() {
  if (impl_) impl_->http.stop();
}

std::string WorkbenchServer::Url() const {
  const std::string host = options_.bind.find(':') != std::string::npos ? "[" + options_.bind + "]" : options_.bind;
  return "http://" + host + ":" + std::to_string(port_) + "/?token=" + token_;
}

}  // namespace tarnwick::workbench
