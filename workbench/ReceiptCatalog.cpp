#include "workbench/ReceiptCatalog.h"

#include "platform/data/SqliteConnection.h"

namespace tarnwick::workbench {

ReceiptCatalog::ReceiptCatalog(std::string database) : database_(std::move(database)) {
  conn_ = apartment_.Run([this] { return data::ConnectionRef(data::SqliteConnection::Open(database_)); });
}

ReceiptCatalog::~ReceiptCatalog() {
  apartment_.Run([this] { conn_.reset(); return 0; });
}

void ReceiptCatalog::Invalidate() {
  std::lock_guard lock(mutex_);
  judged_.clear();
  ++generation_;
}

std::vector<CatalogEntry> ReceiptCatalog::List(const SessionSettings& options) {
  const std::string key = std::to_string(options.materialsMode) + "/" + std::to_string(options.attachMode) + "/" +
                          std::to_string(options.period) + "/" + std::to_string(options.quantityDecimals);
  std::map<int32_t, bool> known;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    known = judged_[key];
    generation = generation_;
  }
  std::vector<CatalogEntry> entries = apartment_.Run([&] {
    std::vector<CatalogEntry> list;
    for (ReceiptListing& l : ListReceipts(*conn_)) {
      CatalogEntry e;
      e.header = std::move(l.header);
      if (l.settled) {
        e.status = ReceiptStatus::kSettled;
      } else {
        auto it = known.find(e.header.id);
        if (it == known.end()) {
          SessionSettings judge = options;
          judge.reverse = false;
          bool admissible = false;
          try {
            WorkingSettlement road(conn_, e.header.id, judge);
            road.Spread();
            admissible = road.CheckSettlement().admissible;
          } catch (const std::exception&) {
            admissible = false;  // a road that cannot be built is not admissible either
          }
          it = known.emplace(e.header.id, admissible).first;
        }
        e.status = it->second ? ReceiptStatus::kNotSettled : ReceiptStatus::kRefused;
      }
      list.push_back(std::move(e));
    }
    return list;
  });
  std::lock_guard lock(mutex_);
  if (generation == generation_) judged_[key] = std::move(known);
  return entries;
}

}  // namespace tarnwick::workbench
