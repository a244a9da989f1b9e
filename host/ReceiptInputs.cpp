#include "host/ReceiptInputs.h"

#include <limits>
#include <utility>

#include "host/StoredDecimals.h"
#include "platform/automation/Variant.h"
#include "suite/Schema.h"

namespace tarnwick::host {
namespace {

using automation::Variant;
using Storage = data::ResultReader::Storage;

// An id as a bound value: exact for every id a double holds exactly (below 2^53), which is every id a
// 32-bit or SQLite rowid database plausibly holds.
Variant IdValue(int64_t id) {
  if (FitsComponentId(id)) return Variant(static_cast<int32_t>(id));
  return Variant(static_cast<double>(id));
}

std::string KeyText(const data::ResultReader& r, int index) {
  if (r.StorageOf(index) == Storage::Null) return "(Null)";
  if (r.StorageOf(index) == Storage::Integer) return std::to_string(r.GetInt64(index));
  std::string text(r.GetText(index));
  for (char& c : text) {
    if (c == '\0') c = '?';
  }
  return text;
}

// Runs the query over every schema column of the table and adds the faults of each row it returns.
void CheckRows(data::Connection& conn, const char* tableName, const std::string& where,
               const std::vector<Variant>& params, std::vector<InputFault>& faults) {
  const suite::SchemaTable* table = suite::FindSchemaTable(tableName);
  std::string columns;
  std::vector<bool> storedDecimals;
  for (const suite::SchemaColumn& c : table->columns) {
    columns += (columns.empty() ? "" : ", ") + c.name;
    storedDecimals.push_back(HoldsStoredDecimals(table->name, c.name));
  }
  auto r = conn.QueryNative("SELECT " + columns + " FROM " + table->name + " WHERE " + where + " ORDER BY 1",
                            params);
  while (r->Next()) {
    for (size_t i = 0; i < table->columns.size(); ++i) {
      std::string reason = suite::StoredValueFault(table->columns[i], *r, static_cast<int>(i));
      if (reason.empty() && storedDecimals[i] && r->StorageOf(static_cast<int>(i)) == Storage::Real)
        reason = StoredDecimalsFault(r->GetDouble(static_cast<int>(i)));
      if (!reason.empty())
        faults.push_back({table->name, KeyText(*r, 0), table->columns[i].name, std::move(reason)});
    }
  }
}

// The key of a kept read: the table and the values bound to its condition, each marked Null or not (the
// text of a vendor may hold any character; the line, last, holds no separator).
std::string VerdictKey(const char* table, const std::string& where, const std::vector<Variant>& params) {
  std::string key = std::string(table) + '\x1f' + where;
  for (const Variant& p : params) {
    key += '\x1f';
    if (p.IsNull()) {
      key += 'N';
    } else if (p.type() == automation::VarType::String) {
      key += 'T' + p.AsString();
    } else {
      key += 'I' + std::to_string(p.ToInt32());
    }
  }
  return key;
}

}  // namespace

void InputChecks::CarryOver(std::optional<uint64_t> before, std::optional<uint64_t> after) {
  if (before && after && generation_ != 0 && liveStamp_ == *before) liveStamp_ = *after;
}

void InputChecks::Refresh(uint64_t stamp) {
  if (generation_ == 0 || liveStamp_ != stamp) {
    ++generation_;
    liveStamp_ = stamp;
  }
}

bool FitsComponentId(int64_t id) {
  return id >= std::numeric_limits<int32_t>::min() && id <= std::numeric_limits<int32_t>::max();
}

std::vector<InputFault> CheckReceiptInputs(data::Connection& conn, int64_t receiptId, InputChecks* checks) {
  std::vector<InputFault> faults;
  // Before every read: whatever a read below sees is at least as new as the stamp.
  const std::optional<uint64_t> stamp = checks != nullptr ? conn.ContentStamp() : std::nullopt;
  if (stamp) checks->Refresh(*stamp);
  auto checkShared = [&](const char* tableName, const std::string& where, const std::vector<Variant>& params,
                         std::vector<InputFault>& out) {
    if (!stamp) {
      CheckRows(conn, tableName, where, params, out);
      return;
    }
    InputChecks::Verdict& verdict = checks->verdicts_[VerdictKey(tableName, where, params)];
    if (verdict.generation != checks->generation_) {
      std::vector<InputFault> found;
      CheckRows(conn, tableName, where, params, found);
      verdict = {checks->generation_, std::move(found)};
    } else {
      ++checks->answered_;
    }
    out.insert(out.end(), verdict.faults.begin(), verdict.faults.end());
  };
  const Variant id = IdValue(receiptId);
  CheckRows(conn, "om_receipts", "id = ?", {id}, faults);

  // The line and the vendor as stored; a line that is no 32-bit whole number is a fault of the receipt
  // above and names no line to read.
  Variant line = Variant::Null();
  Variant vendor = Variant::Null();
  bool noLine = false;
  bool noVendor = false;
  {
    auto r = conn.QueryNative("SELECT iomodid, cvencode FROM om_receipts WHERE id = ?", {id});
    if (!r->Next()) return faults;
    if (r->StorageOf(0) == Storage::Integer && FitsComponentId(r->GetInt64(0)))
      line = Variant(static_cast<int32_t>(r->GetInt64(0)));
    if (r->StorageOf(1) == Storage::Text) vendor = Variant(std::string(r->GetText(1)));
    noLine = r->StorageOf(0) == Storage::Null;
    noVendor = r->StorageOf(1) == Storage::Null;
  }
  if (!line.IsNull()) {
    checkShared("om_order_lines", "iomodid = ?", {line}, faults);
    checkShared("om_order_materials", "iomodid = ?", {line}, faults);
  }
  // The lists ask for a Null vendor as '' and a Null line as 0: the issue rows they may take then.
  if (noLine) line = Variant(0);
  if (noVendor) vendor = Variant(std::string());
  if (!line.IsNull() || !vendor.IsNull()) {
    // The issue rows of the vendor are shared by all its receipts, those of the line by few: kept apart,
    // the vendor's are read once while nothing changes. Both sets clean make their union clean; a fault
    // in either is reported from the union read as one, in its order.
    bool clean = stamp.has_value();
    std::vector<InputFault> part;
    if (clean && !vendor.IsNull()) {
      checkShared("recordoutlist", "cvencode = ?", {vendor}, part);
      clean = part.empty();
    }
    if (clean && !line.IsNull()) {
      checkShared("recordoutlist", "iomodid = ?", {line}, part);
      clean = part.empty();
    }
    if (!clean) checkShared("recordoutlist", "cvencode = ? OR iomodid = ?", {vendor, line}, faults);
  }
  return faults;
}

}  // namespace tarnwick::host
