// The statements that build the issued-material list of a settlement run:
// - one statement fills the session table #omoutforsettle with the open issue rows and their working
//   columns, in the list order;
// - the read-back opens it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "frame/Direction.h"

namespace tarnwick::attach {

// The issue rows a list can take: this voucher type, and one of these outsourcing business types. The
// month-end reports select by the same values (host/reports/ListableIssueRows.h).
inline constexpr const char* kListVoucherType = "11";
inline constexpr std::array<const char*, 3> kListBusinessTypes = {"委外发料", "委外盘点补差", "委外倒冲"};

// The fill statement for the direction; every direction but kSettle builds the reversal list.
// - limitText: "" or " top N";
// - cutoffDate: the last date of the cut-off period;
// - sWhere: the host's condition, placed as given when it is not blank.
std::string BuildListStatement(frame::Direction direction, std::string_view limitText,
                               std::string_view cutoffDate, std::string_view sWhere);

// The read-back of #omoutforsettle. It repeats the ordering of the fill, so the list order does not
// depend on the order in which the engine happens to return the table's rows. AutoID comes last, so
// that rows equal in the three keys come in a fixed order.
std::string ReadBackStatement(frame::Direction direction);

inline constexpr const char* kDropListTable = "drop table #omoutforsettle";

}  // namespace tarnwick::attach
