// A fresh, empty database of either back end for one test, so that a test written once runs on both:
//   SQLite      a file in the temporary directory, removed at the end;
//   PostgreSQL  a schema of its own in the test command's throwaway cluster (scripts/pg-cluster.sh,
//               started by the CTest fixture "pg"), named by a URI whose search_path selects it, dropped
//               at the end.
// The cluster's URI comes from TARNWICK_PG_URI, else from the file "uri" in TARNWICK_PG_DIR (the
// environment, else the build's directory of the cluster). A test on PostgreSQL without a cluster fails
// saying so: it is never skipped.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/data/Connection.h"
#include "platform/data/OpenConnection.h"

namespace tarnwick::test_support {

enum class Backend { kSqlite, kPostgres };

inline std::string BackendName(Backend backend) {
  return backend == Backend::kSqlite ? "Sqlite" : "Postgres";
}

// For INSTANTIATE_TEST_SUITE_P: names the instances after their back end.
struct BackendParamName {
  template <class ParamType>
  std::string operator()(const testing::TestParamInfo<ParamType>& info) const {
    return BackendName(info.param);
  }
};

inline std::string ClusterFile(const char* file) {
  const char* dir = std::getenv("TARNWICK_PG_DIR");
#ifdef TARNWICK_PG_DIR
  if (dir == nullptr) dir = TARNWICK_PG_DIR;
#endif
  if (dir == nullptr) return {};
  std::ifstream in(std::filesystem::path(dir) / file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The URI of the test cluster's database; throws (failing the test) when there is none.
inline std::string ServerUri() {
  if (const char* uri = std::getenv("TARNWICK_PG_URI"); uri != nullptr && *uri != '\0') return uri;
  const std::string uri = ClusterFile("uri");
  if (uri.empty()) {
    throw std::runtime_error(
        "no PostgreSQL test cluster: run the tests through ctest (the fixture pg starts one with "
        "scripts/pg-cluster.sh) or set TARNWICK_PG_URI");
  }
  return uri;
}

// The URI of the test cluster over 127.0.0.1 (password authentication, no password in it) and the
// password file that holds its password.
inline std::string ServerTcpUri() {
  return ClusterFile("tcp-uri");
}
inline std::string ServerPasswordFile() {
  const char* dir = std::getenv("TARNWICK_PG_DIR");
#ifdef TARNWICK_PG_DIR
  if (dir == nullptr) dir = TARNWICK_PG_DIR;
#endif
  return dir != nullptr ? (std::filesystem::path(dir) / "pgpass").string() : std::string();
}

// base plus one more URI parameter.
inline std::string WithParameter(const std::string& base, const std::string& parameter) {
  return base + (base.find('?') == std::string::npos ? "?" : "&") + parameter;
}

class TestDatabase {
 public:
  explicit TestDatabase(Backend backend) : backend_(backend) {
    static std::atomic<int> counter{0};
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(counter++);
    if (backend == Backend::kSqlite) {
      path_ = std::filesystem::temp_directory_path() / ("tarnwick_test_" + tag + ".db");
      RemoveFiles();
      name_ = path_.string();
    } else {
      schema_ = "t_" + tag;
      const std::string base = ServerUri();
      data::OpenConnection(base)->ExecuteNative("create schema " + schema_, {});
      admin_ = base;
      name_ = WithParameter(base, "options=-csearch_path%3D" + schema_);
    }
  }
  ~TestDatabase() {
    if (backend_ == Backend::kSqlite) {
      RemoveFiles();
      return;
    }
    try {
      data::OpenConnection(admin_)->ExecuteNative("drop schema if exists " + schema_ + " cascade", {});
    } catch (...) {
      // a schema left behind goes with the cluster
    }
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Backend backend() const { return backend_; }
  // The name a command or OpenConnection takes: the file's path or the schema's URI.
  const std::string& Name() const { return name_; }
  data::ConnectionRef Open(const std::vector<std::string>& spellings = {}) const {
    return data::OpenConnection(name_, spellings);
  }
  // The declared type of a double column in the test's own tables.
  const char* DoubleType() const { return backend_ == Backend::kSqlite ? "real" : "double precision"; }

 private:
  void RemoveFiles() const {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      std::filesystem::remove(path_.string() + suffix, ec);
  }

  Backend backend_;
  std::filesystem::path path_;
  std::string schema_;
  std::string admin_;
  std::string name_;
};

}  // namespace tarnwick::test_support
