// RecordsetFilter: the criteria of a recordset filter, parsed once against the columns of a store and then
// evaluated row by row.
//
// Grammar (keywords in any case):
//   criteria   := or
//   or         := and { OR and }
//   and        := factor { AND factor }              AND binds tighter than OR
//   factor     := '(' or ')' | field op value | field LIKE 'pattern' | field IS [NOT] NULL
//   field      := name | '[' name ']'
//   op         := = | <> | < | > | <= | >=
//   value      := 'text' (a quote inside doubled) | number (sign, decimals, exponent) | #YYYY-MM-DD# |
//                 #YYYY-MM-DD HH:MM:SS# | NULL (with = and <> only) | TRUE | FALSE
// A LIKE pattern may carry `*` or `%` at its start, at its end, or at both (prefix, suffix, contains); a
// wildcard anywhere else is refused.
//
// Comparisons. A number column compares numerically (a text value must be a number); a Boolean column
// takes = and <> against TRUE, FALSE or a number, compared as true or false. A text or date column
// compares as text, byte by byte and with regard to case: the values are codes, and `=` stays exact. A
// number against a text column compares as the number's text as written; a date value, and a text value
// against a date column, compare as normalised ISO text, which orders as the dates do. A Null cell meets
// no comparison; `field = Null` and `field IS NULL` select the Null cells, `<> Null` and `IS NOT NULL` the
// others.
//
// Errors: criteria that do not follow the grammar, name no column of the store, or compare a column with a
// value it cannot take raise Arguments are of the wrong type (3001), the description naming the fault.
// Lifetime: a filter holds no reference to the store; evaluate it against the store it was compiled for,
// before that store's columns change type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/ColumnStore.h"

namespace tarnwick::data {

class RecordsetFilter {
 public:
  static RecordsetFilter Compile(std::string_view criteria, const ColumnStore& store);

  // Whether the row meets the criteria. REQUIRES: row < store.RowCount().
  bool Matches(const ColumnStore& store, uint32_t row) const;

  // An equality `column = value` that every matching row meets: the first such clause of the conjunction
  // at the top of the criteria. `matches_nothing` when no cell can hold the value (a text that no cell of
  // the column has ever held, a fraction against an integer column).
  struct Equality {
    int32_t column = -1;
    Cell key;
    bool matches_nothing = false;
  };
  std::optional<Equality> LeadingEquality() const;

  enum class Op : uint8_t { Eq, Ne, Lt, Gt, Le, Ge, Like, IsNull, IsNotNull };
  enum class Like : uint8_t { Exact, Prefix, Suffix, Contains };

 private:
  struct Node {
    enum class Kind : uint8_t { And, Or, Compare } kind = Kind::Compare;
    std::vector<int32_t> children;  // And, Or: the operands, as positions in nodes_
    int32_t column = -1;            // Compare
    CellStorage storage = CellStorage::Int32;
    bool untyped = false;  // the column held no value when the filter was compiled
    Op op = Op::Eq;
    Like like = Like::Exact;
    double number = 0;         // against a number or Boolean column
    std::string text;          // against a text or date column: the value, or the pattern without wildcards
    std::optional<Cell> code;  // against a text or date column: the value's code, when a cell holds it
  };
  class Parser;

  bool Evaluate(int32_t node, const ColumnStore& store, uint32_t row) const;
  bool Compare(const Node& node, const ColumnStore& store, uint32_t row) const;
  void Conjuncts(int32_t node, std::vector<int32_t>& out) const;

  std::vector<Node> nodes_;
  int32_t root_ = -1;
};

}  // namespace tarnwick::data
