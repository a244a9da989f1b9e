// CsvImport: loads rows of one of the suite's tables from CSV text whose header row names the columns,
// so that data exported from a production database can be replayed into the embedded one.
//
// The header must name columns of the table (without regard to case), each at most once; columns it
// leaves out get their default (Null). Values are typed by the column's declared type: INTEGER takes a
// whole number in the 32-bit range, REAL a decimal number (a point, no grouping), TEXT any UTF-8 text;
// a date column takes an ISO date YYYY-MM-DD. An unquoted empty field is Null, "" the empty text.
//
// All or nothing: the rows are inserted in one transaction, and the first bad row ends the import with
// a UsageError "FILE:LINE: column NAME: reason" (or "FILE:LINE: reason"), rolling everything back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/Connection.h"

namespace tarnwick::host {

// Imports the CSV text into table; fileName is used in messages only. Returns the number of rows.
// REQUIRES: no transaction is open on conn.
int64_t ImportCsv(data::Connection& conn, std::string_view table, std::string_view fileName,
                  std::string_view text);

}  // namespace tarnwick::host
