// Recordset: a set of rows with a current row, as the data-access platform offers it. The project ships
// one implementation (NewRecordset()): the disconnected, client-side, batch-optimistic recordset, which
// reads a query's rows once and then works on them without any database access.
//
// Rows and values. Each column keeps a current and a committed value per row. SetValue changes the
// current value; UpdateBatch makes current values committed, CancelBatch puts committed values back;
// both cover all rows and cost in proportion to the rows changed since the last commit.
//
// Position. An empty set has BOF and EOF both true. Moving past an end sets BOF or EOF; moving further
// in that direction, or reading or writing a field with no current row, raises No current record
// (3021). Editing a field never moves the current row.
//
// Filter. SetFilter takes criteria `field op value` with =, <>, <, >, <=, >= and LIKE (`*` or `%` at
// the end or at both ends), clauses joined by AND and OR, parentheses; strings in single quotes with a
// quote inside doubled, numbers, dates in #...#. Setting a filter moves to the first visible row; an
// empty string clears it; RecordCount counts visible rows. A malformed criteria string raises 3001 and
// leaves the previous filter in force.
//
// Misuse raises: a field name or ordinal that does not exist 3265; an operation on a closed recordset
// 3704; opening an open one 3705. After any such error the object stays usable.
// Thread-safety: apartment-bound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/Object.h"
#include "platform/automation/Variant.h"
#include "platform/data/Connection.h"
#include "platform/data/FieldType.h"

namespace tarnwick::data {

enum class ObjectState : int32_t { Closed = 0, Open = 1 };
enum class CursorLocation : int32_t { Server = 2, Client = 3 };
enum class CursorType : int32_t { Unspecified = -1, ForwardOnly = 0, Keyset = 1, Dynamic = 2, Static = 3 };
enum class LockType : int32_t {
  Unspecified = -1,
  ReadOnly = 1,
  Pessimistic = 2,
  Optimistic = 3,
  BatchOptimistic = 4
};

class Recordset : public automation::Object {
 public:
  std::string ClassName() const override { return "Recordset"; }

  virtual ObjectState State() const = 0;
  virtual CursorLocation GetCursorLocation() const = 0;
  virtual void SetCursorLocation(CursorLocation location) = 0;

  // Opens the rows of a query on a connection and stands on the first row.
  virtual void Open(std::string_view source, Connection& conn, CursorType cursor, LockType lock) = 0;
  // Opens a fabricated recordset on the fields appended so far, with no rows.
  virtual void OpenFabricated() = 0;
  // Defines a field of a fabricated recordset. REQUIRES: the recordset is closed.
  virtual void AppendField(std::string_view name, FieldType type) = 0;
  virtual void Close() = 0;
  // Detaches the recordset from its connection (ActiveConnection = Nothing); the rows stay.
  virtual void Detach() = 0;

  virtual int32_t FieldCount() const = 0;
  virtual std::string FieldName(int32_t ordinal) const = 0;
  virtual FieldType FieldTypeOf(int32_t ordinal) const = 0;
  // The ordinal of a field, names compared without regard to case; raises 3265 when there is none.
  virtual int32_t FieldOrdinal(std::string_view name) const = 0;
  // The ordinal of a field, or -1 when there is none.
  virtual int32_t FindField(std::string_view name) const = 0;

  virtual automation::Variant Value(int32_t ordinal) const = 0;
  // The committed value of the current row (its value at the last UpdateBatch).
  virtual automation::Variant OriginalValue(int32_t ordinal) const = 0;
  virtual void SetValue(int32_t ordinal, const automation::Variant& value) = 0;

  automation::Variant Value(std::string_view name) const { return Value(FieldOrdinal(name)); }
  automation::Variant OriginalValue(std::string_view name) const { return OriginalValue(FieldOrdinal(name)); }
  void SetValue(std::string_view name, const automation::Variant& value) {
    SetValue(FieldOrdinal(name), value);
  }

  // BOF and EOF of the data-access platform (EOF is a C macro, hence the names).
  virtual bool IsBOF() const = 0;
  virtual bool IsEOF() const = 0;
  virtual void MoveFirst() = 0;
  virtual void MoveLast() = 0;
  virtual void MoveNext() = 0;
  virtual void MovePrevious() = 0;
  // Number of visible rows (under the filter).
  virtual int32_t RecordCount() const = 0;

  virtual void SetFilter(std::string_view criteria) = 0;
  virtual std::string Filter() const = 0;

  // Appends a new row with every field Null (or Empty) and makes it current; Update ends the edit.
  virtual void AddNew() = 0;
  virtual void Update() = 0;
  virtual void UpdateBatch() = 0;
  virtual void CancelBatch() = 0;
};

using RecordsetRef = std::shared_ptr<Recordset>;

// A new, closed, disconnected recordset (client-side cursor, batch-optimistic), made by the installed
// recordset factory; the default one makes a DisconnectedRecordset.
RecordsetRef NewRecordset();

// Installs the factory that NewRecordset uses (nullptr puts the default back) and returns the one it
// replaces (nullptr for the default). It lets a test hand the component decorated recordsets, as a host
// can register its own classes. Process-wide: install it before work starts on other threads.
using RecordsetFactory = RecordsetRef (*)();
RecordsetFactory SetRecordsetFactory(RecordsetFactory factory);

}  // namespace tarnwick::data
