// JsonWriter: writes one JSON value into a string, members and elements separated as they are added.
// Strings are escaped as JSON requires (quote, backslash, control characters); other characters,
// non-ASCII UTF-8 included, pass through unchanged. A double that is not finite is written as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::cli {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member. REQUIRES: inside an object.
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(int64_t value);
  // The shortest text that reads back as the same double.
  JsonWriter& Double(double value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  const std::string& str() const { return out_; }

 private:
  void BeforeValue();
  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool afterKey_ = false;
};

// value as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view value);

// The shortest decimal text that reads back as the same double ("null" when it is not finite; 0 for
// negative zero). Used by the JSON and CSV reports alike.
std::string ShortestNumber(double value);

}  // namespace tarnwick::cli
