/*
 * Writes the material items of a settlement result under their header, and checks beforehand that
 * the journal has a table for them. The column list is built in one place, and the insert binds
 * its values by position in that same order. Items go out in batches, so that a long result stays
 * within the engines' limit on parameters.
 */
#include "host/journal/JudgedMaterials.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "frame/contracts/FieldNames.h"
#include "host/UsageError.h"
#include "host/journal/JournalSchema.h"
#include "host/journal/SettlementJournal.h"
#include "platform/automation/Error.h"

namespace tarnwick::host {
namespace {

using automation::Variant;

// header_id, receipt_id, itemindex, cinvcode, cfree1..10, standard, settled, amount.
constexpr size_t kColumnsPerRow = 17;
// Items per statement: well under the smallest bound on parameters of the engines (32766 in SQLite).
constexpr size_t kRowsPerStatement = 500;

// An id beyond 32 bits travels as a double, which holds whole numbers exactly up to 2^53.
Variant BigId(int64_t id) {
  if (id >= INT32_MIN && id <= INT32_MAX) return Variant(static_cast<int32_t>(id));
  return Variant(static_cast<double>(id));
}

}  // namespace

void RequireJudgedMaterials(data::Connection& conn) {
  RequireCurrentJournal(conn);
  try {
    // The condition matches no row, so nothing is counted, but the database must still find the
    // table; its error becomes a usage error that names the command to run.
    conn.QueryNative(std::string("SELECT count(*) FROM ") + journal::kMaterialTable + " WHERE 1 = 0", {})
        ->Next();
  } catch (const automation::Error& e) {
    throw UsageError(conn.DatabaseName() + ": the settlement journal is older than this program (" +
                     e.description() + "); bring the schema up to date with: tarnwick init " +
                     conn.DatabaseName());
  }
}

// An alias of "m" gives "m.header_id, m.receipt_id, ..."; an empty one gives the bare names the
// insert needs.
std::string JudgedMaterialColumns(const std::string& alias) {
  using namespace journal::material;
  const std::string a = alias.empty() ? "" : alias + ".";
  std::string columns = a + kHeaderId + ", " + a + kReceiptId + ", " + a + kItemIndex + ", " + a + kCInvCode;
  for (const std::string_view name : frame::field::kFreeItemNames) columns += ", " + a + std::string(name);
  return columns + ", " + a + kStandard + ", " + a + kSettled + ", " + a + kAmount;
}

void WriteJudgedMaterials(data::Connection& conn, int64_t headerId, const WriteRequest& request) {
  const ReceiptResult& result = *request.result;
  static const std::string kInsert =
      std::string("INSERT INTO ") + journal::kMaterialTable + " (" + JudgedMaterialColumns("") + ") VALUES ";
  static const std::string kRow = [] {
    // The opening text already holds the first placeholder, so the loop adds the other 16.
    std::string row = "(?";
    for (size_t i = 1; i < kColumnsPerRow; ++i) row += ", ?";
    return row + ")";
  }();
  for (size_t first = 0; first < result.materials.size(); first += kRowsPerStatement) {
    // 1200 items go out as 500, 500 and 200. A full batch binds 500 * 17 = 8500 parameters; a
    // result without materials sends no statement.
    const size_t count = std::min(kRowsPerStatement, result.materials.size() - first);
    std::string sql = kInsert;
    std::vector<Variant> params;
    params.reserve(count * kColumnsPerRow);
    for (size_t i = 0; i < count; ++i) {
      const MaterialResult& m = result.materials[first + i];
      if (i > 0) sql += ", ";
      sql += kRow;
      // The order must follow JudgedMaterialColumns, and cfree must supply ten values, or the
      // parameters no longer line up with the placeholders.
      params.insert(params.end(), {BigId(headerId), BigId(result.id), Variant(m.index), m.cinvcode});
      params.insert(params.end(), m.cfree.begin(), m.cfree.end());
      params.insert(params.end(), {Variant(StoredValue(m.iquantity)), Variant(StoredValue(m.isquantity)),
                                   Variant(StoredValue(m.ismoney))});
    }
    conn.ExecuteNative(sql, params);
  }
}

}  // namespace tarnwick::host
