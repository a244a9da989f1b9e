// The views of a working settlement that the workbench hands to the page, as plain values:
// the receipt's header, its material items, its issue rows, and the entries of a check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Receipts.h"

namespace tarnwick::workbench {

struct ReceiptHeader {
  int32_t id = 0;
  std::string ccode, ddate, cvencode, cinvcode, freeItems;
  int32_t iomodid = 0;
  double iquantity = 0;
  double iMaterialFee = 0;  // as the database holds it
};

struct ItemView {
  int32_t index = 0;  // 1-based position in the value object
  std::string cinvcode, freeItems;
  double iquantity = 0;   // standard
  double isquantity = 0;  // settled
  double ismoney = 0;     // amount
};

struct RowView {
  int32_t autoId = 0;
  std::string ddate, cinvcode, freeItems;
  double iquantity = 0;        // issued
  double open = 0;             // issued minus settled before this settlement
  double ineedmsquantity = 0;  // what this settlement may take (or, reversing, release)
  double iunitcost = 0;
  bool bselected = false;
  double imsquantity = 0;
  double imsprice = 0;
  int32_t itemindex = 0;  // 0: not linked
};

struct EntryView {
  std::string kind;  // "error", "entry" or "runtime", as recorded; the workbench's own are "error"
  std::string text;
  int32_t item = 0;              // the material item the entry names, 0 when it names none
  bool withinTolerance = false;  // a shortfall the consumption tolerance accepts
  std::string key{};             // the host's message key, "" for none (the page may word it its own way)
};

// The receipt as the host reads it, for the page.
ReceiptHeader HeaderOf(const host::ReceiptRow& row);

}  // namespace tarnwick::workbench
