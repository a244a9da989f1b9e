// ReceiptResult: what the host learnt from the road of one receipt, as the reports show it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/contracts/FieldNames.h"
#include "platform/automation/Variant.h"
#include "suite/ErrorList.h"

namespace tarnwick::host {

struct MaterialResult {
  int32_t index = 0;
  automation::Variant cinvcode;
  frame::field::FreeItems<automation::Variant> cfree;  // Null where the item has no value
  double iquantity = 0;                                // standard quantity
  double isquantity = 0;                               // settled quantity
  double ismoney = 0;                                  // settled amount
};

// An issue row used for the receipt (bselected 1), in list order.
struct RowResult {
  int32_t autoId = 0;
  int32_t itemindex = 0;
  std::string cinvcode;
  double imsquantity = 0;
  double imsprice = 0;
};

// What an entry is: the kinds of the component's error list (suite::ErrorList::Kind), which the host's
// own entries use too.
using EntryKind = suite::ErrorList::Kind;

// The kind's name as the reports print it: "error", "entry" or "runtime".
constexpr std::string_view EntryKindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::Entry:
      return "entry";
    case EntryKind::Runtime:
      return "runtime";
    case EntryKind::Error:
      break;
  }
  return "error";
}

struct EntryResult {
  std::string kind;  // EntryKindName of the entry's kind
  std::string text;
  // The message key the text was looked up by ("" for an entry without one, such as a runtime error)
  // and its arguments, numbers as numbers.
  std::string key;
  std::vector<automation::Variant> args;
  // A shortfall that the consumption tolerance accepts (ConsumptionTolerance.h).
  bool withinTolerance = false;
};

inline EntryResult MakeEntry(EntryKind kind, std::string text, std::string key = {},
                             std::vector<automation::Variant> args = {}) {
  EntryResult e;
  e.kind = std::string(EntryKindName(kind));
  e.text = std::move(text);
  e.key = std::move(key);
  e.args = std::move(args);
  return e;
}

struct ReceiptResult {
  int64_t id = 0;
  std::string ccode, ddate, cvencode, cinvcode;
  double quantity = 0;  // as received (not negated for a reversal)
  bool reverse = false;
  bool standardOk = false, listOk = false, spreadOk = false, allowOk = false;
  std::vector<MaterialResult> materials;
  std::vector<RowResult> rows;
  // Per row of rows: its isquantity that the list was built on (Null when it had none). Shorter, or
  // empty, where a result was made without a list.
  std::vector<automation::Variant> rowsBuiltOn;
  double materialFee = 0;
  std::vector<EntryResult> entries;
  double tolerance = 0;  // the consumption tolerance the receipt was judged with, in percent
  bool applied = false;

  // The four calls succeeded and every entry they recorded is a shortfall within the tolerance (with no
  // tolerance: they recorded nothing): the settlement may be saved.
  bool Admissible() const {
    if (!(standardOk && listOk && spreadOk && allowOk)) return false;
    for (const EntryResult& e : entries)
      if (!e.withinTolerance) return false;
    return true;
  }
};

}  // namespace tarnwick::host
