#include "workbench/ReceiptCatalog.h"

#include "host/Database.h"
#include "host/Receipts.h"
#include "host/UsageError.h"
#include "host/journal/SettlementJournal.h"
#include "workbench/ApiError.h"

namespace tarnwick::workbench {

ReceiptCatalog::ReceiptCatalog(std::string database) : database_(std::move(database)) {
  conn_ = apartment_.Run([this] { return host::OpenDatabase(database_, true); });
}

ReceiptCatalog::~ReceiptCatalog() {
  apartment_.Run([this] {
    sessions_.clear();
    conn_.reset();
    return 0;
  });
}

void ReceiptCatalog::Invalidate() {
  std::lock_guard lock(mutex_);
  judged_.clear();
  ++generation_;
}

std::vector<CatalogEntry> ReceiptCatalog::List(const SessionSettings& options) {
  const std::string key = std::to_string(options.materialsMode) + "/" + std::to_string(options.attachMode) +
                          "/" + std::to_string(options.period) + "/" +
                          std::to_string(options.quantityDecimals) + "/" + std::to_string(options.tolerance);
  std::map<int32_t, bool> known;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    known = judged_[key];
    generation = generation_;
  }
  std::vector<CatalogEntry> entries = apartment_.Run([&] {
    // A session keeps the period it found at its start; after a change of the database, new ones.
    if (sessionsGeneration_ != generation) {
      sessions_.clear();
      sessionsGeneration_ = generation;
    }
    std::vector<CatalogEntry> list;
    for (const host::ReceiptRow& row : host::SelectReceipts(*conn_, {}, "", false)) {
      CatalogEntry e;
      e.header = HeaderOf(row);
      if (host::HoldsSettlement(*conn_, row.id)) {
        e.status = ReceiptStatus::kSettled;
        list.push_back(std::move(e));
        continue;
      }
      auto it = known.find(row.id);
      if (it == known.end()) {
        std::unique_ptr<host::SettleSession>& session = sessions_[key];
        if (!session) {
          host::SettleSettings s;
          s.materialsMode = options.materialsMode;
          s.attachMode = options.attachMode;
          s.period = options.period;
          s.quantityDecimals = options.quantityDecimals;
          s.tolerance = options.tolerance;
          try {
            session = std::make_unique<host::SettleSession>(conn_, s);
          } catch (const host::UsageError& err) {
            sessions_.erase(key);
            throw ApiError(400, "bad period", err.what());
          }
        }
        it = known.emplace(row.id, session->Run(row, false, "").Admissible()).first;
      }
      e.status = it->second ? ReceiptStatus::kNotSettled : ReceiptStatus::kRefused;
      list.push_back(std::move(e));
    }
    return list;
  });
  std::lock_guard lock(mutex_);
  if (generation == generation_) judged_[key] = std::move(known);
  return entries;
}

}  // namespace tarnwick::workbench
