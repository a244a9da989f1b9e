/*
 * Walks the text once by byte position, turning each call of Next into one record. The position
 * and the line count live in the reader and move together, so an error can name its line. A quoted
 * field is unescaped as it is copied; an unquoted one is copied up to the next comma or line end.
 */
#include "host/CsvReader.h"

namespace tarnwick::host {

CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

void CsvReader::SkipLineEnd() {
  if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
  ++pos_;
  ++line_;
}

bool CsvReader::Next(CsvRecord& out) {
  // Blank lines carry no record.
  while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) SkipLineEnd();
  if (pos_ >= text_.size()) return false;

  out.fields.clear();
  out.line = line_;
  CsvField field;
  auto endOfRecord = [&] {
    if (pos_ < text_.size()) SkipLineEnd();
  };
  for (;;) {
    if (pos_ < text_.size() && text_[pos_] == '"') {
      field.wasQuoted = true;
      const int openedOn = line_;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) throw CsvSyntaxError(openedOn, "quoted field is not closed");
        const char c = text_[pos_++];
        if (c == '"') {
          if (pos_ < text_.size() && text_[pos_] == '"') {
            field.text += '"';
            ++pos_;
            continue;
          }
          break;
        }
        // CRLF, LF and a bare CR each end one line.
        if (c == '\n' || (c == '\r' && (pos_ >= text_.size() || text_[pos_] != '\n'))) ++line_;
        field.text += c;
      }
      if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\r' && text_[pos_] != '\n') {
        throw CsvSyntaxError(line_, "text after the closing quote of a field");
      }
    } else {
      while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\r' && text_[pos_] != '\n') {
        if (text_[pos_] == '"') throw CsvSyntaxError(line_, "quote inside an unquoted field");
        field.text += text_[pos_++];
      }
    }
    out.fields.push_back(std::move(field));
    field = CsvField{};
    // A comma promises another field even at the end of the text, so "a," gives two fields, the
    // second Null.
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    endOfRecord();
    return true;
  }
}

}  // namespace tarnwick::host
