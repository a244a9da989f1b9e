// Running the built `tarnwick` binary from a test, on a temporary directory, and a small strict JSON
// reader for its output.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// Runs the binary with the arguments (each passed as one word) in the directory.
RunResult RunTarnwick(const std::vector<std::string>& args, const std::string& workingDirectory = ".");

// Every row of every table of the database, as text: equal before and after means nothing changed.
std::string Fingerprint(const std::string& databasePath);

// The first number of the first row of an SQL query on the database (0 for Null).
double QueryNumber(const std::string& databasePath, const std::string& sql);

// A parsed JSON value.
struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;  // in the order written

  const Json& operator[](const std::string& key) const;  // raises std::out_of_range when absent
  std::vector<std::string> Keys() const;
};

// Parses one JSON text strictly (the whole text, no trailing garbage); raises std::runtime_error.
Json ParseJson(const std::string& text);

}  // namespace tarnwick::cli::clitest
