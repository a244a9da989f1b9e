// ReceiptCatalog: the receipts as the workbench lists them, each with its status: settled (the journal
// holds a settlement of it), refused (the greedy spreading with the chosen options is not admissible),
// or not settled. Judging a receipt runs its road without writing, so the statuses are kept per set of
// options until a save or reversal changes the database (Invalidate).
// Thread-safety: every member may be called from any thread; the judging runs in an apartment of its
// own on a connection of its own.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "workbench/Apartment.h"
#include "workbench/ReceiptStore.h"
#include "workbench/WorkingSettlement.h"

namespace tarnwick::workbench {

enum class ReceiptStatus { kNotSettled, kSettled, kRefused };

struct CatalogEntry {
  ReceiptHeader header;
  ReceiptStatus status = ReceiptStatus::kNotSettled;
};

class ReceiptCatalog {
 public:
  explicit ReceiptCatalog(std::string database);
  ~ReceiptCatalog();

  // Every receipt in date order with its status under the options (their reverse and language play no
  // part). Errors of the database pass on.
  std::vector<CatalogEntry> List(const SessionSettings& options);
  // Forgets the statuses judged so far.
  void Invalidate();

 private:
  std::string database_;
  Apartment apartment_;
  data::ConnectionRef conn_;  // used on the apartment only
  std::mutex mutex_;
  // Options key -> receipt id -> admissible.
  std::map<std::string, std::map<int32_t, bool>> judged_;
  uint64_t generation_ = 0;
};

}  // namespace tarnwick::workbench
