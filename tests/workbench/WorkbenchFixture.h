// A workbench on a fresh demo database of either engine (an SQLite file, or a schema of the test
// cluster), listening on a free port of 127.0.0.1, and an httplib client that carries its token (code
// mode) or nothing (password mode: log in first). Stopped and removed when the fixture ends.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/TestDatabase.h"
#include "workbench/WorkbenchServer.h"

namespace tarnwick::workbench::testing {

using test_support::Backend;

struct Reply {
  int status = 0;
  nlohmann::json body;
  httplib::Headers headers;
};

// An operator's name and password for a fixture's database.
struct Account {
  std::string name, password;
};

class WorkbenchFixture : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A request with the token (code mode) or the login (password mode, after LogIn); body "" sends none.
  Reply Call(const std::string& method, const std::string& path, const std::string& body = "{}");
  Reply Post(const std::string& path, const nlohmann::json& body = nlohmann::json::object()) {
    return Call("POST", path, body.dump());
  }
  // Logs the fixture's client in; later calls carry the cookie and the CSRF token.
  Reply LogIn(const std::string& name, const std::string& password);
  // Opens the receipt and returns the session id (fails the test when it cannot).
  std::string Open(int receipt, const nlohmann::json& options = nlohmann::json::object());
  httplib::Client& Raw() { return *client_; }
  int Port() const { return server_->Port(); }
  const std::string& Token() const { return server_->Token(); }
  WorkbenchServer& Server() { return *server_; }
  // The database's name (a file or a URI), for reading what a save wrote.
  const std::string& Database() const { return db_->Name(); }
  // A number the query gives (0 for none or Null).
  double Scalar(const std::string& sql) const;

  ServerOptions options_;          // set before SetUp to change the server's options
  std::vector<Account> accounts_;  // set before SetUp: operators made in the database (password mode)

 private:
  std::unique_ptr<test_support::TestDatabase> db_;
  std::unique_ptr<WorkbenchServer> server_;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
  std::string cookie_, csrf_;
};

// Runs a parameterised suite on both engines.
#define TARNWICK_ON_BOTH_ENGINES(suite)                                                     \
  INSTANTIATE_TEST_SUITE_P(Engines, suite,                                                  \
                           ::testing::Values(::tarnwick::test_support::Backend::kSqlite,    \
                                             ::tarnwick::test_support::Backend::kPostgres), \
                           ::tarnwick::test_support::BackendParamName())

}  // namespace tarnwick::workbench::testing
