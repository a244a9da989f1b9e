// A workbench on a fresh demo database in a temporary folder, listening on a free port of 127.0.0.1,
// and an httplib client that carries its token. Stopped and removed when the fixture ends.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "workbench/WorkbenchServer.h"

namespace tarnwick::workbench::testing {

struct Reply {
  int status = 0;
  nlohmann::json body;
};

class WorkbenchFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A request with the token; body "" sends none.
  Reply Call(const std::string& method, const std::string& path, const std::string& body = "{}");
  Reply Post(const std::string& path, const nlohmann::json& body = nlohmann::json::object()) {
    return Call("POST", path, body.dump());
  }
  // Opens the receipt and returns the session id (fails the test when it cannot).
  std::string Open(int receipt, const nlohmann::json& options = nlohmann::json::object());
  httplib::Client& Raw() { return *client_; }
  int Port() const { return server_->Port(); }
  const std::string& Token() const { return server_->Token(); }
  // The database file, for reading what a save wrote.
  const std::string& Database() const { return database_; }

  ServerOptions options_;  // set before SetUp to change the server's options

 private:
  std::filesystem::path dir_;
  std::string database_;
  std::unique_ptr<WorkbenchServer> server_;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace tarnwick::workbench::testing
