#include "WorkbenchFixture.h"

#include <unistd.h>

#include "host/DemoData.h"
#include "platform/data/SqliteConnection.h"
#include "suite/Schema.h"

namespace tarnwick::workbench::testing {

void WorkbenchFixture::SetUp() {
  char pattern[] = "/tmp/tarnwick-wb-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  database_ = (dir_ / "demo.db").string();
  {
    auto conn = data::SqliteConnection::Open(database_);
    suite::CreateSchema(*conn);
    host::FillDemoData(*conn, host::DemoSize{});
  }
  options_.database = database_;
  options_.port = 0;
  options_.language = "en-US";
  server_ = std::make_unique<WorkbenchServer>(options_);
  const int port = server_->Bind();
  serving_ = std::thread([this] { server_->Serve(); });
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
  client_->set_read_timeout(60, 0);
  client_->set_tcp_nodelay(true);
  client_->set_bearer_token_auth(server_->Token().c_str());
}

void WorkbenchFixture::TearDown() {
  if (server_) server_->Stop();
  if (serving_.joinable()) serving_.join();
  client_.reset();
  server_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

Reply WorkbenchFixture::Call(const std::string& method, const std::string& path, const std::string& body) {
  httplib::Result r = method == "GET"      ? client_->Get(path.c_str())
                      : method == "DELETE" ? client_->Delete(path.c_str())
                                           : client_->Post(path.c_str(), body, "application/json");
  Reply reply;
  if (!r) {
    ADD_FAILURE() << method << " " << path << ": no answer (" << httplib::to_string(r.error()) << ")";
    return reply;
  }
  reply.status = r->status;
  reply.body = nlohmann::json::parse(r->body, nullptr, false);
  EXPECT_FALSE(reply.body.is_discarded()) << method << " " << path << " answered no JSON: " << r->body;
  return reply;
}

std::string WorkbenchFixture::Open(int receipt, const nlohmann::json& options) {
  const Reply r = Post("/api/receipts/" + std::to_string(receipt) + "/open", options);
  EXPECT_EQ(r.status, 201) << r.body.dump();
  return r.body.value("session", "");
}

}  // namespace tarnwick::workbench::testing
