// CsvReader: an RFC 4180 reader over a whole file's text. Fields are separated by commas and records by
// CRLF, LF or a bare CR (each counts as one line end, so that line numbers are right for files of every
// origin); a field in double quotes may hold commas, line breaks and doubled quotes. A UTF-8 byte order
// mark at the start is skipped; blank lines are skipped.
//
// Null and empty: an unquoted empty field is Null (wasQuoted false, text empty); "" is the empty text.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

struct CsvField {
  std::string text;
  bool wasQuoted = false;
};

struct CsvRecord {
  std::vector<CsvField> fields;
  int line = 0;  // the line on which the record starts, from 1
};

// A malformed record: the line where the fault is and what it is.
class CsvSyntaxError : public std::runtime_error {
 public:
  CsvSyntaxError(int line, const std::string& reason) : std::runtime_error(reason), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

class CsvReader {
 public:
  explicit CsvReader(std::string_view text);

  // Reads the next record into out; false at the end of the text. Raises CsvSyntaxError for a quote
  // inside an unquoted field, text after a closing quote, or a quoted field that never ends.
  bool Next(CsvRecord& out);

 private:
  // Moves past the line end at pos_ (CRLF, LF or CR) and counts the line.
  void SkipLineEnd();

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace tarnwick::host
