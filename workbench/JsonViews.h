// The JSON forms of the workbench's views, as docs/workbench.md documents them.
#pragma once

#include <nlohmann/json.hpp>

#include "workbench/ReceiptCatalog.h"
#include "workbench/SettlementView.h"
#include "workbench/WorkingSettlement.h"

namespace tarnwick::workbench {

nlohmann::json ToJson(const ReceiptHeader& h);
nlohmann::json ToJson(const ItemView& item);
nlohmann::json ToJson(const RowView& row);
nlohmann::json ToJson(const EntryView& entry);
nlohmann::json ToJson(const std::vector<EntryView>& entries);
nlohmann::json ToJson(const CatalogEntry& entry);
nlohmann::json ToJson(const WorkingSettlement::Change& change);

// The whole state of an opened receipt: receipt, options, materials, rows, fee and entries.
nlohmann::json SessionJson(const std::string& sessionId, WorkingSettlement& settlement);
// The materials, the rows, the fee (what a spread or a clear changes), with ok and entries.
nlohmann::json ListJson(WorkingSettlement& settlement, bool ok, const std::vector<EntryView>& entries);

std::string StatusName(ReceiptStatus status);
std::string MaterialsName(int32_t mode);
std::string AttachName(int32_t mode);

}  // namespace tarnwick::workbench
