// Running the built `tarnwick` binary from a test, on a temporary directory, and reading its JSON output
// back with nlohmann-json.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/data/Connection.h"

namespace tarnwick::cli::clitest {

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

// A fresh directory under the system's temporary directory, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// Runs the binary with the arguments (each passed as one word) in the directory, with standard input
// from stdinFile (/dev/null when empty). The language variables of the environment (TARNWICK_LANG,
// LC_ALL, LC_MESSAGES, LANG) are removed and then env ("NAME=value" each) set, so that a test sees the
// default language unless it names one.
RunResult RunTarnwick(const std::vector<std::string>& args, const std::string& workingDirectory = ".",
                      const std::vector<std::string>& env = {}, const std::string& stdinFile = "");

// Every row of every table of the database, as text: equal before and after means nothing changed.
std::string Fingerprint(const std::string& databasePath);

// The rows of each query on the connection as text: cells joined by '|', a row a line, "--" after each
// query's rows.
std::string QueriesText(data::Connection& conn, const std::vector<const char*>& queries);

// The first number of the first row of an SQL query on the database (0 for Null).
double QueryNumber(const std::string& databasePath, const std::string& sql);

using Json = nlohmann::ordered_json;

// Parses one JSON text strictly with nlohmann-json (the whole text; invalid UTF-8 is an error); raises
// nlohmann::json::parse_error.
Json ParseJson(const std::string& text);
// The member names of an object, in the order written.
std::vector<std::string> Keys(const Json& object);

}  // namespace tarnwick::cli::clitest
