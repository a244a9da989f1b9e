/*
 * Declares the journal's three tables and their indexes as data, in the suite's own schema types.
 * Two builder functions fill the lists, and the public functions hand out one shared copy of each.
 * Column names come from the constants in the header, while the free item columns come from the
 * frame's list of names.
 */
#include "host/journal/JournalSchema.h"

#include <string>
#include <vector>

#include "frame/contracts/FieldNames.h"

namespace tarnwick::host {
namespace {

std::vector<suite::SchemaTable> BuildTables() {
  using namespace journal;
  // Each column is a name, a type and its constraint text. An empty constraint lets the column
  // hold Null, as fee_before does where there was no fee to record.
  std::vector<suite::SchemaTable> tables;
  // The mode's check is spelled out: the text of every table's definition stays as files hold it.
  tables.push_back({kHeaderTable,
                    {{header::kId, "INTEGER", "PRIMARY KEY"},
                     {header::kReceiptId, "INTEGER", "NOT NULL"},
                     {header::kMode, "TEXT", "NOT NULL CHECK (mode IN ('settle','reverse'))"},
                     {header::kMaterialsMode, "INTEGER", "NOT NULL"},
                     {header::kAttachMode, "INTEGER", "NOT NULL"},
                     {header::kPeriod, "INTEGER", "NOT NULL"},
                     {header::kQuantityDecimals, "INTEGER", "NOT NULL"},
                     {header::kOperator, "TEXT", "NOT NULL"},
                     {header::kCreatedAt, "TEXT", "NOT NULL"},
                     {header::kMaterialFee, "REAL", "NOT NULL"},
                     {header::kFeeBefore, "REAL", ""},
                     {header::kRowCount, "INTEGER", "NOT NULL"},
                     {header::kTolerance, "REAL", "NOT NULL DEFAULT 0"}}});
  tables.push_back({kRowTable,
                    {{row::kId, "INTEGER", "PRIMARY KEY"},
                     {row::kReceiptId, "INTEGER", "NOT NULL"},
                     {row::kAutoId, "INTEGER", "NOT NULL"},
                     {row::kCInvCode, "TEXT", ""},
                     {row::kQuantity, "REAL", "NOT NULL"},
                     {row::kAmount, "REAL", "NOT NULL"},
                     {row::kMode, "TEXT", "NOT NULL CHECK (mode IN ('settle','reverse'))"},
                     {row::kCreatedAt, "TEXT", "NOT NULL"},
                     {row::kHeaderId, "INTEGER", ""},
                     {row::kIsQuantityBefore, "REAL", ""}}});
  // Built apart from the other two because its free item columns are added in a loop, between
  // cinvcode and the three figures.
  suite::SchemaTable judged{kMaterialTable,
                            {{material::kId, "INTEGER", "PRIMARY KEY"},
                             {material::kHeaderId, "INTEGER", "NOT NULL"},
                             {material::kReceiptId, "INTEGER", "NOT NULL"},
                             {material::kItemIndex, "INTEGER", "NOT NULL"},
                             {material::kCInvCode, "TEXT", ""}}};
  // The insert in JudgedMaterials.cpp takes its column names from the same list. A name added
  // there changes both, but the count of 17 columns per row in that file has to be raised by hand.
  for (const std::string_view name : frame::field::kFreeItemNames)
    judged.columns.push_back({std::string(name), "TEXT", ""});
  judged.columns.insert(judged.columns.end(), {{material::kStandard, "REAL", "NOT NULL"},
                                               {material::kSettled, "REAL", "NOT NULL"},
                                               {material::kAmount, "REAL", "NOT NULL"}});
  tables.push_back(std::move(judged));
  return tables;
}

// The host reads a receipt's journal, an issue row's first journal row, a header's materials.
std::vector<suite::SchemaIndex> BuildIndexes() {
  // The order of the columns matters: an index that starts with receipt_id does not serve a search
  // by AutoID alone, hence the second one. With id after receipt_id, a receipt's latest header is
  // the last entry of its range.
  return {
      {"ix_settlements_receipt", "settlements", "receipt_id, AutoID"},
      {"ix_settlements_autoid", "settlements", "AutoID"},
      {"ix_settlement_headers_receipt", "settlement_headers", "receipt_id, id"},
      {"ix_settlement_materials_header", "settlement_materials", "header_id, itemindex"},
  };
}

}  // namespace

const std::vector<suite::SchemaTable>& JournalTables() {
  // Built on the first call, which C++ makes safe between threads, and kept until the program
  // ends, so callers may hold on to the reference.
  static const std::vector<suite::SchemaTable> tables = BuildTables();
  return tables;
}

const std::vector<suite::SchemaIndex>& JournalIndexes() {
  static const std::vector<suite::SchemaIndex> indexes = BuildIndexes();
  return indexes;
}

}  // namespace tarnwick::host
