// Variant: the one value type for fields, properties and arguments, with the automation conversion rules
// that the system relies on.
//
// Conversions (each raises Error):
//   to double      numbers as they are, Boolean true as -1, a numeric string (grouping commas allowed, as
//                  "1,250.00"); a string that is no number raises Type mismatch (13), one beyond the range
//                  of a double ("1e999") Overflow (6); Null raises Invalid use of Null (94); Empty is 0.
//   to 32/16-bit   as to double, then rounded to the nearest integer with halves to the even one; out of
//                  range (NaN included) raises Overflow (6).
//   to Boolean     a number is true when it is not 0; the strings "True"/"False" in any case, or a number.
//   to string      numbers with up to 15 significant digits; Booleans as "True"/"False"; Empty as "".
// Thread-safety: a Variant is a plain value; distinct objects may be used from distinct threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwick::automation {

class Object;
using ObjectRef = std::shared_ptr<Object>;

enum class VarType : uint8_t { Empty, Null, Boolean, Int16, Int32, Double, String, Date, Object };

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(bool v) : value_(v) {}
  Variant(int16_t v) : value_(v) {}
  Variant(int32_t v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(std::string_view v) : value_(std::string(v)) {}
  Variant(const char* v) : value_(std::string(v)) {}
  Variant(ObjectRef v) : value_(std::move(v)) {}
  template <typename T>
  requires std::is_base_of_v<Object, T> Variant(std::shared_ptr<T> v) : value_(ObjectRef(std::move(v))) {}

  static Variant Null() {
    Variant v;
    v.value_ = NullTag{};
    return v;
  }
  // A date as an automation date serial (days since 1899-12-30, time as the fraction).
  static Variant Date(double serial) {
    Variant v;
    v.value_ = DateTag{serial};
    return v;
  }
  // Parses "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"; raises Type mismatch (13) otherwise.
  static Variant DateFromText(std::string_view iso);

  VarType type() const { return static_cast<VarType>(value_.index()); }
  bool IsEmpty() const { return type() == VarType::Empty; }
  bool IsNull() const { return type() == VarType::Null; }
  bool IsObject() const { return type() == VarType::Object; }
  bool IsNumeric() const;  // Boolean, integers, double
  bool IsString() const { return type() == VarType::String; }

  double ToDouble() const;
  int32_t ToInt32() const;
  int16_t ToInt16() const;
  bool ToBool() const;
  std::string ToString() const;
  // The object reference (possibly no object); raises Type mismatch (13) for a value that is no object.
  ObjectRef ToObject() const;

  // Direct access without conversion. REQUIRES: the matching type().
  bool AsBool() const { return std::get<bool>(value_); }
  int32_t AsInt32() const { return std::get<int32_t>(value_); }
  double AsDouble() const { return std::get<double>(value_); }
  const std::string& AsString() const { return std::get<std::string>(value_); }
  double AsDateSerial() const { return std::get<DateTag>(value_).serial; }

  // Same type and same value (objects by identity).
  bool operator==(const Variant& other) const;

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  struct DateTag {
    double serial;
    bool operator==(const DateTag&) const = default;
  };
  std::variant<std::monostate, NullTag, bool, int16_t, int32_t, double, std::string, DateTag, ObjectRef>
      value_;
};

// Parses a number the way automation converts a string: blanks around it, an optional sign, digits with
// optional grouping commas, an optional decimal point and exponent. Returns false when the text is none;
// a number beyond the range of a double gives an infinity.
bool ParseNumber(std::string_view text, double& out);

// Writes a double with up to 15 significant digits, as automation converts a number to a string
// (printf's "%.15G" in the C locale, whatever the process's locale).
std::string FormatNumber(double value);

// Reads a double from the start of text as strtod does in the C locale, whatever the process's locale
// (std::from_chars): [sign] digits [. digits] [e [sign] digits], or inf, infinity and nan in any case,
// no blanks and no hexadecimal form. Beyond the range of a double it gives an infinity of the number's
// sign, below it a zero of that sign. Returns how many characters it read; 0, leaving out alone, when
// text does not start with a number.
size_t ReadDouble(std::string_view text, double& out);

// Rounds to the nearest integer with halves to the even one and checks the 32-bit range (Overflow, 6).
int32_t RoundToInt32(double value);

// The text of a date serial: "YYYY-MM-DD", with " HH:MM:SS" when it has a time of day. Raises
// Overflow (6) for NaN, an infinity or a serial of 1e12 days or more.
std::string DateSerialToText(double serial);

}  // namespace tarnwick::automation
