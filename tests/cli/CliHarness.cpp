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
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  Json Document() {
    Json v = Value();
    Blank();
    if (i_ != s_.size()) Fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(i_));
  }
  void Blank() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Take(const char* word) {
    const std::string w(word);
    if (s_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }
  Json Value() {
    Blank();
    if (i_ >= s_.size()) Fail("end of text");
    Json v;
    const char c = s_[i_];
    if (c == '{') {
      v.type = Json::Type::Object;
      ++i_;
      Blank();
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return v;
      }
      for (;;) {
        Blank();
        if (i_ >= s_.size() || s_[i_] != '"') Fail("member name expected");
        std::string key = String();
        Blank();
        if (i_ >= s_.size() || s_[i_++] != ':') Fail("':' expected");
        v.members.emplace_back(std::move(key), Value());
        Blank();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') {
          ++i_;
          return v;
        }
        Fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v.type = Json::Type::Array;
      ++i_;
      Blank();
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return v;
      }
      for (;;) {
        v.items.push_back(Value());
        Blank();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') {
          ++i_;
          return v;
        }
        Fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v.type = Json::Type::String;
      v.text = String();
      return v;
    }
    if (Take("true")) {
      v.type = Json::Type::Bool;
      v.boolean = true;
      return v;
    }
    if (Take("false")) {
      v.type = Json::Type::Bool;
      return v;
    }
    if (Take("null")) return v;
    const size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' ||
                              s_[i_] == 'e' || s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-')) {
      ++i_;
    }
    if (i_ == start) Fail("value expected");
    size_t used = 0;
    v.type = Json::Type::Number;
    v.number = std::stod(s_.substr(start, i_ - start), &used);
    if (used != i_ - start) Fail("malformed number");
    return v;
  }
  std::string String() {
    ++i_;  // the opening quote
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) Fail("string not closed");
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return out;
      if (c < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) Fail("escape not finished");
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (i_ + 4 > s_.size()) Fail("short \\u escape");
          const unsigned cp = static_cast<unsigned>(std::stoul(s_.substr(i_, 4), nullptr, 16));
          i_ += 4;
          if (cp >= 0x80) Fail("\\u escape above ASCII (the writer passes UTF-8 through)");
          out += static_cast<char>(cp);
          break;
        }
        default:
          Fail("unknown escape");
      }
    }
  }

  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& text) const {
  std::ofstream out(File(name), std::ios::binary);
  out << text;
}

RunResult RunTarnwick(const std::vector<std::string>& args, const std::string& workingDirectory) {
  static int counter = 0;
  const std::string base = (std::filesystem::temp_directory_path() /
                            ("tarnwick-run-" + std::to_string(getpid()) + "-" + std::to_string(++counter)))
                               .string();
  std::string command = "cd " + Quote(workingDirectory) + " && " + Quote(TARNWICK_CLI);
  for (const std::string& a : args) command += " " + Quote(a);
  command += " >" + Quote(base + ".out") + " 2>" + Quote(base + ".err") + " </dev/null";
  const int status = std::system(command.c_str());
  RunResult r;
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

double QueryNumber(const std::string& databasePath, const std::string& sql) {
  auto conn = data::SqliteConnection::Open(databasePath);
  auto r = conn->QueryNative(sql, {});
  if (!r->Next() || r->IsNull(0)) return 0;
  return r->GetDouble(0);
}

const Json& Json::operator[](const std::string& key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return value;
  }
  throw std::out_of_range("no member " + key);
}

std::vector<std::string> Json::Keys() const {
  std::vector<std::string> keys;
  for (const auto& member : members) keys.push_back(member.first);
  return keys;
}

Json ParseJson(const std::string& text) {
  return Parser(text).Document();
}

}  // namespace tarnwick::cli::clitest
