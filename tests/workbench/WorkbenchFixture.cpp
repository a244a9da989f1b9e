#include "WorkbenchFixture.h"

#include "host/Database.h"
#include "host/DatabaseSchema.h"
#include "host/DemoData.h"
#include "host/Operators.h"
#include "workbench/Gate.h"

namespace tarnwick::workbench::testing {

void WorkbenchFixture::SetUp() {
  db_ = std::make_unique<test_support::TestDatabase>(GetParam());
  {
    data::ConnectionRef conn = host::OpenDatabase(db_->Name(), false);
    host::CreateDatabaseSchema(*conn);
    host::FillDemoData(*conn, host::DemoSize{});
    for (const Account& a : accounts_) host::AddOperator(*conn, a.name, a.password);
  }
  options_.database = db_->Name();
  options_.port = 0;
  options_.language = "en-US";
  server_ = std::make_unique<WorkbenchServer>(options_);
  server_->Bind();
  serving_ = std::thread([this] { server_->Serve(); });
  client_ = std::make_unique<httplib::Client>(server_->Origin());
  if (server_->Tls()) {
    client_->set_ca_cert_path(options_.tlsCert.c_str());
    client_->enable_server_certificate_verification(true);
  }
  client_->set_read_timeout(60, 0);
  client_->set_tcp_nodelay(true);
  if (!server_->PasswordMode()) client_->set_bearer_token_auth(server_->Token().c_str());
}

void WorkbenchFixture::TearDown() {
  if (server_) server_->Stop();
  if (serving_.joinable()) serving_.join();
  client_.reset();
  server_.reset();
  db_.reset();
}

Reply WorkbenchFixture::Call(const std::string& method, const std::string& path, const std::string& body) {
  httplib::Headers headers;
  if (!cookie_.empty()) headers = {{"Cookie", "tarnwick_session=" + cookie_}, {"X-CSRF-Token", csrf_}};
  httplib::Result r = method == "GET"      ? client_->Get(path.c_str(), headers)
                      : method == "DELETE" ? client_->Delete(path.c_str(), headers)
                                           : client_->Post(path.c_str(), headers, body, "application/json");
  Reply reply;
  if (!r) {
    ADD_FAILURE() << method << " " << path << ": no answer (" << httplib::to_string(r.error()) << ")";
    return reply;
  }
  reply.status = r->status;
  reply.headers = r->headers;
  if (r->status == 204) return reply;
  reply.body = nlohmann::json::parse(r->body, nullptr, false);
  EXPECT_FALSE(reply.body.is_discarded()) << method << " " << path << " answered no JSON: " << r->body;
  return reply;
}

Reply WorkbenchFixture::LogIn(const std::string& name, const std::string& password) {
  Reply r = Post("/api/login", {{"operator", name}, {"password", password}});
  if (r.status == 200) {
    cookie_ = CookieValue(r.headers.find("Set-Cookie")->second, "tarnwick_session");
    csrf_ = r.body.value("csrf", "");
  }
  return r;
}

std::string WorkbenchFixture::Open(int receipt, const nlohmann::json& options) {
  const Reply r = Post("/api/receipts/" + std::to_string(receipt) + "/open", options);
  EXPECT_EQ(r.status, 201) << r.body.dump();
  return r.body.value("session", "");
}

double WorkbenchFixture::Scalar(const std::string& sql) const {
  data::ConnectionRef conn = host::OpenDatabase(db_->Name(), true);
  auto r = conn->QueryNative(sql, {});
  return r->Next() && !r->IsNull(0) ? r->GetDouble(0) : 0;
}

}  // namespace tarnwick::workbench::testing
