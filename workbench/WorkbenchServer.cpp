#include "workbench/WorkbenchServer.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "host/Database.h"
#include "host/Operators.h"
#include "platform/automation/Error.h"
#include "workbench/ApiError.h"
#include "workbench/ApiHandlers.h"
#include "workbench/BoundedServer.h"
#include "workbench/PageAssets.h"
#include "workbench/ReceiptCatalog.h"
#include "workbench/ReportHandlers.h"
#include "workbench/SessionStore.h"
#include "workbench/ThreadLanguage.h"

namespace tarnwick::workbench {
namespace {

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

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return s;
}

bool Chunked(const httplib::Request& req) {
  return Lower(req.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos;
}

// The body of a POST or DELETE, read whole up to max bytes whether its length is given or it comes in
// chunks; "" when the request carries none (no Content-Length and not chunked).
std::string ReadBody(const httplib::Request& req, const httplib::ContentReader& reader, size_t max) {
  const bool chunked = Chunked(req);
  if (!chunked && !req.has_header("Content-Length")) return "";
  auto tooLarge = [max] {
    return ApiError(
        413, "request too large",
        "the request body is larger than the workbench takes (" + std::to_string(max) + " bytes)");
  };
  if (!chunked) {
    const std::string length = req.get_header_value("Content-Length");
    uint64_t declared = 0;
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
    if (ec == std::errc::result_out_of_range) throw tooLarge();
    if (ec != std::errc() || end != length.data() + length.size())
      throw ApiError(400, "bad request", "the Content-Length is no number");
    // The reader skips a declared body beyond the limit without keeping it, so that a client that
    // reads its answer only after sending sees the refusal.
    if (declared > max) {
      (void)reader([](const char*, size_t) { return true; });
      throw tooLarge();
    }
  }
  std::string body;
  bool over = false;
  const bool read = reader([&](const char* data, size_t length) {
    if (body.size() + length > max) {
      over = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (over) throw tooLarge();
  if (!read) throw ApiError(400, "bad request", "the request body could not be read whole");
  return body;
}

std::string Bracketed(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

bool PasswordModeOf(const std::string& database) {
  data::ConnectionRef conn = host::OpenDatabase(database, true);
  return host::CountOperators(*conn) > 0;
}

}  // namespace

struct WorkbenchServer::Impl {
  Impl(const ServerOptions& o, GateOptions gateOptions)
      : store(o.database, o.idle, o.maxSessions),
        catalog(o.database),
        gate(std::move(gateOptions)),
        reports(o.database),
        handlers(o.language, store, catalog, this->gate, reports) {
    if (o.tlsCert.empty()) {
      plain = std::make_unique<BoundedServer<httplib::Server>>(o.connections);
      http = plain.get();
    } else {
      tls = std::make_unique<BoundedServer<httplib::SSLServer>>(o.connections, o.tlsCert.c_str(),
                                                                o.tlsKey.c_str());
      http = tls.get();
    }
  }
  ~Impl() {
    // The servers end first: no request runs on the stores below once they are gone.
    plain.reset();
    tls.reset();
  }
  SessionStore store;
  ReceiptCatalog catalog;
  Gate gate;
  ReportHandlers reports;
  ApiHandlers handlers;
  std::unique_ptr<BoundedServer<httplib::Server>> plain;
  std::unique_ptr<BoundedServer<httplib::SSLServer>> tls;
  httplib::Server* http = nullptr;

  bool Admit(const Route& route, const httplib::Request& req, httplib::Response& res,
             std::optional<Caller>& caller);
  void Run(const Route& route, const httplib::Request& req, httplib::Response& res, std::string_view body,
           const std::optional<Caller>& caller);
  void Install(const Route& route, size_t maxBody);
};

// The caller of a route that takes a login, admitted once per request; false when refused, with the
// refusal as the answer.
bool WorkbenchServer::Impl::Admit(const Route& route, const httplib::Request& req, httplib::Response& res,
                                  std::optional<Caller>& caller) {
  if (route.access != Route::Access::kLogin) return true;
  Gate::Refusal refused;
  caller = gate.Admit(req, std::string_view(route.method) != "GET", refused);
  if (caller) return true;
  // The body, if any, is not read: the connection ends with the answer.
  res.set_header("Connection", "close");
  CloseAfterReply();
  res.status = refused.status;
  res.set_content(
      nlohmann::json{{"error", refused.error}, {"detail", refused.detail}, {"mode", gate.ModeName()}}.dump(),
      "application/json; charset=utf-8");
  return false;
}

void WorkbenchServer::Impl::Run(const Route& route, const httplib::Request& req, httplib::Response& res,
                                std::string_view body, const std::optional<Caller>& caller) {
  // The handler and its answer take the body time from here, after the body has come in.
  if (caller) MarkAdmitted();
  const Caller nobody;
  Exchange x{req, res, body, caller ? *caller : nobody};
  (handlers.*route.handler)(x);
}

void WorkbenchServer::Impl::Install(const Route& route, size_t maxBody) {
  const std::string method = route.method;
  if (method == "GET") {
    http->Get(route.pattern, [this, &route](const httplib::Request& req, httplib::Response& res) {
      std::optional<Caller> caller;
      if (Admit(route, req, res, caller)) Run(route, req, res, "", caller);
    });
    return;
  }
  // The body is read only after the caller is admitted, and never beyond maxBody.
  auto withBody = [this, &route, maxBody](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
    std::optional<Caller> caller;
    if (!Admit(route, req, res, caller)) return;
    if (caller) MarkAdmitted();
    const std::string body = ReadBody(req, reader, maxBody);
    MarkAnswering();
    Run(route, req, res, body, caller);
  };
  if (method == "POST")
    http->Post(route.pattern, withBody);
  else if (method == "DELETE")
    http->Delete(route.pattern, withBody);
  else
    throw std::logic_error("a route of method " + method);
}

WorkbenchServer::WorkbenchServer(ServerOptions options) : options_(std::move(options)) {
  RegisterThreadLanguageServices();
  if (options_.tlsCert.empty() != options_.tlsKey.empty())
    throw std::runtime_error("HTTPS needs both a certificate and its key");
  GateOptions gate;
  gate.database = options_.database;
  gate.mode = PasswordModeOf(options_.database) ? GateMode::kPassword : GateMode::kCode;
  gate.codeOperator = options_.operatorName;
  gate.secureCookie = Tls();
  gate.limits.idle = options_.loginIdle;
  gate.limits.absolute = options_.loginLasts;
  impl_ = std::make_unique<Impl>(options_, std::move(gate));
  httplib::Server& http = *impl_->http;
  if (impl_->tls) RequireTls12(*impl_->tls);
  if (!http.is_valid())
    throw std::runtime_error("cannot serve HTTPS with the certificate " + options_.tlsCert + " and the key " +
                             options_.tlsKey);
  http.set_payload_max_length(options_.maxBody);
  // A page makes many small calls on one connection: it is not closed after every few.
  http.set_keep_alive_max_count(1000);
  // A reply is written in pieces (headers, body); without this each waits for the peer's delayed ACK.
  http.set_tcp_nodelay(true);
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                            {"Referrer-Policy", "no-referrer"},
                            {"Cache-Control", "no-store"},
                            {"X-Frame-Options", "DENY"}});

  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A page of another site reaching this server through its own name (DNS rebinding) names that.
    const std::string host = Lower(req.get_header_value("Host"));
    const std::string port = ":" + std::to_string(port_);
    bool known = host == Lower(Bracketed(options_.bind)) + port;
    for (const std::string& name : options_.hosts)
      known = known || host == Lower(name) || host == Lower(name) + port;
    if (known) {
      // A request without a body has come in whole.
      const std::string length = req.get_header_value("Content-Length");
      if (!Chunked(req) && (length.empty() || length == "0")) MarkAnswering();
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.set_header("Connection", "close");
    CloseAfterReply();
    ReplyError(res, 421, "misdirected request",
               "the Host header names neither this server's address nor a name it was given (serve --host)");
    return httplib::Server::HandlerResponse::Handled;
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
      // A body refused unread (413) or left half read leaves the connection unusable.
      if (e.status() == 413 || e.status() == 400) {
        res.set_header("Connection", "close");
        CloseAfterReply();
      }
      if (e.retryAfter() > 0) res.set_header("Retry-After", std::to_string(e.retryAfter()));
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
    res.set_header(
        "Content-Security-Policy",
        "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
        "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    res.set_content(std::string(asset->body), (std::string(asset->contentType) + "; charset=utf-8").c_str());
  };
  for (const PageAsset& asset : PageAssets()) http.Get(std::string(asset.path), page);

  for (const Route& route : ApiRoutes()) impl_->Install(route, options_.maxBody);
  // Any other request with a body is answered without reading it.
  auto unknown = [](int status) {
    return [status](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
      res.set_header("Connection", "close");
      CloseAfterReply();
      ReplyError(res, status, ReasonOf(status), req.method + " " + req.path);
    };
  };
  http.Post(".*", unknown(404));
  http.Delete(".*", unknown(404));
  http.Put(".*", unknown(405));
  http.Patch(".*", unknown(405));
}

WorkbenchServer::~WorkbenchServer() {
  Stop();
}

int WorkbenchServer::Bind() {
  Impl& i = *impl_;
  if (options_.port == 0) {
    port_ = i.plain ? i.plain->BindAny(options_.bind) : i.tls->BindAny(options_.bind);
  } else {
    port_ = (i.plain ? i.plain->BindPort(options_.bind, options_.port)
                     : i.tls->BindPort(options_.bind, options_.port))
                ? options_.port
                : -1;
  }
  if (port_ <= 0)
    throw std::runtime_error("cannot listen on " + options_.bind + ":" + std::to_string(options_.port));
  return port_;
}

void WorkbenchServer::Serve() {
  impl_->http->listen_after_bind();
}

void WorkbenchServer::Stop() {
  if (!impl_) return;
  if (impl_->plain) impl_->plain->Stop();
  if (impl_->tls) impl_->tls->Stop();
}

ConnectionCounts WorkbenchServer::Connections() const {
  return impl_->plain ? impl_->plain->Counts() : impl_->tls->Counts();
}

bool WorkbenchServer::PasswordMode() const {
  return impl_->gate.Mode() == GateMode::kPassword;
}

const std::string& WorkbenchServer::Token() const {
  return impl_->gate.Token();
}

const std::string& WorkbenchServer::Code() const {
  return impl_->gate.Code();
}

std::string WorkbenchServer::Origin() const {
  return std::string(Tls() ? "https" : "http") + "://" + Bracketed(options_.bind) + ":" +
         std::to_string(port_);
}

std::string WorkbenchServer::Url() const {
  return Origin() + (PasswordMode() ? "/" : "/?code=" + Code());
}

}  // namespace tarnwick::workbench
