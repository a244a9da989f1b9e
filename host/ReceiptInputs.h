// ReceiptInputs: what the road of a receipt will read, checked before the road runs. The component's
// conversions keep their default where a value is no number (Null or text reads as 0, an id beyond 32
// bits as 0), as they must; so a database filled by other means than this host could otherwise have a
// receipt costed or settled on a 0 that nobody wrote. The rules are the schema's (suite::StoredValueFault):
// a table made with CREATE TABLE of this project refuses such values at the door, one made otherwise
// holds them, and they are refused here.
//
// What is read: the receipt's om_receipts row; its order line (om_order_lines) and the line's materials
// (om_order_materials) when the receipt names a line; and the issue rows either list may take, those of
// the receipt's vendor or of its order line (recordoutlist).
// Thread-safety: none; one connection, one caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/Connection.h"

namespace tarnwick::host {

struct InputFault {
  std::string table;
  std::string row;  // the row's key as stored (an id, or the text of a text key)
  std::string column;
  std::string reason;
};

// The faults of the receipt's inputs, in table order (receipt, order line, materials, issue rows) and
// then by key; empty when the road may run. A receipt id that is not in om_receipts gives none (the
// caller chose it from there). Raises what the connection raises.
std::vector<InputFault> CheckReceiptInputs(data::Connection& conn, int64_t receiptId);

// True when the id fits the 32-bit integer the component carries ids in.
bool FitsComponentId(int64_t id);

}  // namespace tarnwick::host
