// ReceiptCatalog: the receipts as the workbench lists them, each with its status:
// - settled: the journal holds a settlement of it;
// - refused: the road with the chosen options, the greedy spreading included, is not admissible;
// - not settled.
// Judging a receipt runs its road without writing, against the database as it stands. So the statuses
// are kept per set of options until a save changes the database (Invalidate).
// Thread-safety: every member may be called from any thread; the judging runs in an apartment of its
// own on a connection of its own.
// Errors: List raises ApiError 400 when no period fits the options, and passes on database errors.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/SettleSession.h"
#include "workbench/Apartment.h"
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
  // part).
  std::vector<CatalogEntry> List(const SessionSettings& options);
  // Forgets the statuses judged so far.
  void Invalidate();

 private:
  std::string database_;
  Apartment apartment_;
  // Used on the apartment only: the connection, and a settlement session per set of options.
  data::ConnectionRef conn_;
  std::map<std::string, std::unique_ptr<host::SettleSession>> sessions_;
  uint64_t sessionsGeneration_ = 0;
  std::mutex mutex_;
  // Options key -> receipt id -> admissible.
  std::map<std::string, std::map<int32_t, bool>> judged_;
  uint64_t generation_ = 0;
};

}  // namespace tarnwick::workbench
