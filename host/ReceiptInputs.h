// ReceiptInputs: what the road of a receipt will read, checked before the road runs. The component's
// conversions keep their default where a value is no number (Null or text reads as 0, an id beyond 32
// bits as 0), as they must; so a database filled by other means than this host could otherwise have a
// receipt costed or settled on a 0 that nobody wrote. The rules are the schema's (suite::StoredValueFault):
// a table made with CREATE TABLE of this project refuses such values at the door, one made otherwise
// holds them, and they are refused here. An issue row's quantity with more decimals than the journal
// stores is refused too (StoredDecimals.h), which no CHECK constraint holds.
//
// What is read: the receipt's om_receipts row; its order line (om_order_lines) and the line's materials
// (om_order_materials) when the receipt names a line; and the issue rows either list may take, those of
// the receipt's vendor or of its order line (recordoutlist), a Null vendor taken as '' and a Null line as
// 0, as the lists ask for them.
//
// Kept verdicts (InputChecks). The order line, its materials and the issue rows of a vendor are shared by
// many receipts, and a run reads them again for each. An InputChecks keeps the faults found in each of
// these reads with the connection's ContentStamp taken before it, and answers the same read from them
// while the stamp is unchanged; the receipt's own row is always read (the host writes its iMaterialFee).
// A connection without a stamp (nullopt) keeps nothing. The answer is the uncached one, in its order.
// Thread-safety: none; one connection, one caller.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

// The verdicts of the reads receipts share, each with the stamp it was read at. One connection's: a
// stamp means something only to the connection that gave it.
class InputChecks {
 public:
  // Gives the verdicts read at `before` the stamp `after`, for a caller whose only change of the
  // database between the two was the journal's write of one receipt (WriteSettlement) and its commit.
  // That write sets issue rows' isquantity to finite stored values or Null, which are never a fault, and
  // it commits only over rows whose isquantity was a number or Null; it selects no other rows into or
  // out of a read (it changes no vendor, line or key). Every kept verdict thus stays true. Anything else
  // changed meanwhile gives another `before` than the verdicts', and nothing changes. Nothing either
  // when a stamp is nullopt.
  void CarryOver(std::optional<uint64_t> before, std::optional<uint64_t> after);

  // How many reads were answered from kept verdicts.
  int64_t Answered() const { return answered_; }

 private:
  friend std::vector<InputFault> CheckReceiptInputs(data::Connection&, int64_t, InputChecks*);
  struct Verdict {
    uint64_t generation = 0;
    std::vector<InputFault> faults;
  };
  // Stamps only grow, so only verdicts read at the newest stamp can hold: those of the live generation,
  // which a change of the stamp ends and a carry-over keeps.
  void Refresh(uint64_t stamp);
  std::map<std::string, Verdict> verdicts_;  // by table and bound values
  uint64_t generation_ = 0;                  // 0: none live
  uint64_t liveStamp_ = 0;
  int64_t answered_ = 0;
};

// The faults of the receipt's inputs, in table order (receipt, order line, materials, issue rows) and
// then by key; empty when the road may run. A receipt id that is not in om_receipts gives none (the
// caller chose it from there). checks, when given, keeps and answers the shared reads (see the top of
// this file). Raises what the connection raises.
std::vector<InputFault> CheckReceiptInputs(data::Connection& conn, int64_t receiptId,
                                           InputChecks* checks = nullptr);

// True when the id fits the 32-bit integer the component carries ids in.
bool FitsComponentId(int64_t id);

}  // namespace tarnwick::host
