// StoredDecimals: the quantities that bound a settlement must be what the journal can store. The journal
// writes an issue row's settled quantity at kStoredDecimals (6) decimals (SettlementJournal.h) and keeps
// it between 0 and the issued quantity; an issued quantity of more decimals lies between two stored
// values, so the row is either settled short of it or beyond it (47.9999996 settled in full is stored
// as 48.000000). Such a quantity is refused where it comes in: by the import, and by the receipt's input
// checks for rows written by other means.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::host {

// Half a unit of the stored scale: two stored quantities that differ by less are the same stored value.
inline constexpr double kHalfStoredUnit = 0.5e-6;

// Whether the column of the table is a quantity held to the stored decimals: recordoutlist's iquantity
// and isquantity (names compared without regard to case).
bool HoldsStoredDecimals(std::string_view table, std::string_view column);

// "" when value, written with 15 significant digits, has at most kStoredDecimals decimals (binary residue
// beyond 15 digits, as in 0.1 + 0.2, is no decimal); otherwise the reason: "47.9999996 has more than 6
// decimals (it would be stored as 48.000000)", the value as `shown` when given, else as automation
// writes a number. A value whose 15-digit text lies beyond the range of a double gives "" (other rules
// judge it).
std::string StoredDecimalsFault(double value, std::string_view shown = {});

}  // namespace tarnwick::host
