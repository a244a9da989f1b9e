#include "host/journal/JournalSchema.h"

#include <string>
#include <vector>

#include "frame/contracts/FieldNames.h"

namespace tarnwick::host {
namespace {

std::vector<suite::SchemaTable> BuildTables() {
  std::vector<suite::SchemaTable> tables;
  // A header per settlement or release of a receipt, as a whole: who, when, with which options, what
  // fee; even one without issue rows. The receipt's latest header says whether it holds a settlement.
  tables.push_back({"settlement_headers",
                    {{"id", "INTEGER", "PRIMARY KEY"},
                     {"receipt_id", "INTEGER", "NOT NULL"},
                     {"mode", "TEXT", "NOT NULL CHECK (mode IN ('settle','reverse'))"},
                     {"materials_mode", "INTEGER", "NOT NULL"},
                     {"attach_mode", "INTEGER", "NOT NULL"},
                     {"period", "INTEGER", "NOT NULL"},
                     {"quantity_decimals", "INTEGER", "NOT NULL"},
                     {"operator", "TEXT", "NOT NULL"},
                     {"created_at", "TEXT", "NOT NULL"},
                     {"material_fee", "REAL", "NOT NULL"},
                     {"fee_before", "REAL", ""},
                     {"row_count", "INTEGER", "NOT NULL"},
                     {"tolerance", "REAL", "NOT NULL DEFAULT 0"}}});
  // Its issue rows: a release is written as rows of negated quantity and amount, so the net per receipt
  // and issue row is what that receipt still holds of the row. isquantity_before is the row's settled
  // quantity before the write (Null where it was Null), so that a full release can give back Null.
  tables.push_back({"settlements",
                    {{"id", "INTEGER", "PRIMARY KEY"},
                     {"receipt_id", "INTEGER", "NOT NULL"},
                     {"AutoID", "INTEGER", "NOT NULL"},
                     {"cinvcode", "TEXT", ""},
                     {"quantity", "REAL", "NOT NULL"},
                     {"amount", "REAL", "NOT NULL"},
                     {"mode", "TEXT", "NOT NULL CHECK (mode IN ('settle','reverse'))"},
                     {"created_at", "TEXT", "NOT NULL"},
                     {"header_id", "INTEGER", ""},
                     {"isquantity_before", "REAL", ""}}});
  // The standard materials of a settlement (or release) as the component judged them, one row per
  // material item under its header (host/journal/JudgedMaterials.h).
  suite::SchemaTable judged{"settlement_materials",
                            {{"id", "INTEGER", "PRIMARY KEY"},
                             {"header_id", "INTEGER", "NOT NULL"},
                             {"receipt_id", "INTEGER", "NOT NULL"},
                             {"itemindex", "INTEGER", "NOT NULL"},
                             {"cinvcode", "TEXT", ""}}};
  for (const std::string_view name : frame::field::kFreeItemNames)
    judged.columns.push_back({std::string(name), "TEXT", ""});
  judged.columns.insert(
      judged.columns.end(),
      {{"standard", "REAL", "NOT NULL"}, {"settled", "REAL", "NOT NULL"}, {"amount", "REAL", "NOT NULL"}});
  tables.push_back(std::move(judged));
  return tables;
}

// The host reads a receipt's journal, an issue row's first journal row, a header's materials.
std::vector<suite::SchemaIndex> BuildIndexes() {
  return {
      {"ix_settlements_receipt", "settlements", "receipt_id, AutoID"},
      {"ix_settlements_autoid", "settlements", "AutoID"},
      {"ix_settlement_headers_receipt", "settlement_headers", "receipt_id, id"},
      {"ix_settlement_materials_header", "settlement_materials", "header_id, itemindex"},
  };
}

}  // namespace

const std::vector<suite::SchemaTable>& JournalTables() {
  static const std::vector<suite::SchemaTable> tables = BuildTables();
  return tables;
}

const std::vector<suite::SchemaIndex>& JournalIndexes() {
  static const std::vector<suite::SchemaIndex> indexes = BuildIndexes();
  return indexes;
}

}  // namespace tarnwick::host
