/*
 * Runs the command-line binary through the shell and turns databases into text that tests can
 * compare. A run sends both output streams to temporary files, reads them back into the result and
 * deletes them. The database helers open their own connection for each call, except the one that
 * is handed a connection by its caller.
 */
#include "CliHarness.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/data/SqliteConnection.h"

namespace tarnwick::cli::clitest {
namespace {

std::string Quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A file that cannot be opened reads as empty text, not as an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so pattern is the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& text) const {
  std::ofstream out(File(name), std::ios::binary);
  out << text;
}

RunResult RunTarnwick(const std::vector<std::string>& args, const std::string& workingDirectory,
                      const std::vector<std::string>& env, const std::string& stdinFile) {
  // The process id separates test processes running at once, the counter the runs within one.
  static int counter = 0;
  const std::string base = (std::filesystem::temp_directory_path() /
                            ("tarnwick-run-" + std::to_string(getpid()) + "-" + std::to_string(++counter)))
                               .string();
  std::string command =
      "cd " + Quote(workingDirectory) + " && env -u TARNWICK_LANG -u LC_ALL -u LC_MESSAGES -u LANG";
  for (const std::string& e : env) command += " " + Quote(e);
  command += " " + Quote(TARNWICK_CLI);
  for (const std::string& a : args) command += " " + Quote(a);
  // The shell opens these after cd, so a relative stdinFile is looked up in workingDirectory. If
  // cd fails, no output file is created and both texts come back empty.
  command += " >" + Quote(base + ".out") + " 2>" + Quote(base + ".err") + " <" +
             Quote(stdinFile.empty() ? "/dev/null" : stdinFile);
  const int status = std::system(command.c_str());
  RunResult r;
  // -1 also covers system() itself failing, as its status of -1 does not count as a normal exit.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(base + ".out");
  r.err = ReadFile(base + ".err");
  std::filesystem::remove(base + ".out");
  std::filesystem::remove(base + ".err");
  return r;
}

std::string Fingerprint(const std::string& databasePath) {
  auto conn = data::SqliteConnection::Open(databasePath);
  std::vector<std::string> tables;
  {
    auto r = conn->QueryNative("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", {});
    while (r->Next()) tables.emplace_back(r->GetText(0));
  }
  std::string out;
  for (const std::string& table : tables) {
    out += "[" + table + "]\n";
    // Sorted by the first column only; rows that tie there have no order fixed by the query.
    auto r = conn->QueryNative("SELECT * FROM " + table + " ORDER BY 1", {});
    while (r->Next()) {
      for (size_t c = 0; c < r->Columns().size(); ++c) {
        const int column = static_cast<int>(c);
        out += r->IsNull(column) ? std::string("NULL") : std::string(r->GetText(column));
        out += '|';
      }
      out += '\n';
    }
  }
  return out;
}

std::string QueriesText(data::Connection& conn, const std::vector<const char*>& queries) {
  std::string text;
  for (const char* sql : queries) {
    auto r = conn.QueryNative(sql, {});
    while (r->Next()) {
      for (size_t c = 0; c < r->Columns().size(); ++c) {
        const int i = static_cast<int>(c);
        text += r->IsNull(i) ? std::string("NULL") : r->GetValue(i).ToString();
        // The bar stands between cells and the newline after the last: cells a and Null give
        // "a|NULL".
        text += c + 1 < r->Columns().size() ? "|" : "\n";
      }
    }
    text += "--\n";
  }
  return text;
}

double QueryNumber(const std::string& databasePath, const std::string& sql) {
  auto conn = data::SqliteConnection::Open(databasePath);
  auto r = conn->QueryNative(sql, {});
  // No row and Null both give 0, so a caller cannot tell them from a real zero.
  if (!r->Next() || r->IsNull(0)) return 0;
  return r->GetDouble(0);
}

Json ParseJson(const std::string& text) {
  return Json::parse(text);
}

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  // Json is the ordered variant, so items() keeps the written order; plain nlohmann::json would
  // sort the names.
  for (const auto& member : object.items()) keys.push_back(member.key());
  return keys;
}

}  // namespace tarnwick::cli::clitest
