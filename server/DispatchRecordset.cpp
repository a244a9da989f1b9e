// _Recordset: the dispatch interface of a recordset (data::Recordset), the library's own
// "Tarnwick.Recordset" and every list the component opens. A field is named by its name or its ordinal.
#include "platform/data/Recordset.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;
using automation::Variant;
using data::Recordset;
using Args = std::vector<Variant>;

// Declared as Variant so that a name or a number reaches Ordinal as the client sent it.
constexpr ParamInfo kField{"field", ParamType::Variant};

// A numeric value is taken as the ordinal itself and anything else as a field name to look up. The
// range of a number is not checked here, so 99 goes on to the recordset as 99.
int32_t Ordinal(const Recordset& rs, const Variant& field) {
  return field.IsNumeric() ? field.ToInt32() : rs.FieldOrdinal(field.ToString());
}

// Accepts a field type as a code or as a name. The code is an index into kTypes, which makes the
// order of that array part of the public interface: 1 is Integer, 3 is Text and 5 is Boolean,
// whatever values the enum itself uses. New types belong at the end.
data::FieldType TypeOf(const Variant& type) {
  static constexpr data::FieldType kTypes[] = {data::FieldType::Unknown, data::FieldType::Integer,
                                               data::FieldType::Double,  data::FieldType::Text,
                                               data::FieldType::Date,    data::FieldType::Boolean};
  if (type.IsNumeric()) {
    const int32_t code = type.ToInt32();
    // With six entries, codes 0 to 5 pass, while -1 and 6 raise instead of reading outside the
    // array.
    if (code < 0 || code >= static_cast<int32_t>(std::size(kTypes)))
      automation::Raise(automation::errc::kArgumentsWrong, "Recordset");
    return kTypes[code];
  }
  const std::string name = type.ToString();
  // Names are matched against FieldTypeName, the same source the FieldType member reads from, so a
  // type name read from one recordset can be given to AppendField on another.
  for (data::FieldType t : kTypes) {
    if (automation::NameEquals(data::FieldTypeName(t), name)) return t;
  }
  // Reached when no name matched. The rejected name is added to the standard description so the
  // client can see which argument was wrong; Raise does not return, hence no value follows.
  automation::Raise(
      automation::errc::kArgumentsWrong, "Recordset",
      automation::StandardDescription(automation::errc::kArgumentsWrong) + " (field type " + name + ")");
}

// Wraps an action or a property write: the lambda's own result, if it has one, is dropped and the
// client gets an empty Variant. Use Get for a member that must return something, as Do would lose
// the value without a compile error.
template <typename F>
Handler Do(F f) {
  return [f](const ObjectRef& self, Args& a) -> Variant {
    f(Self<Recordset>(self), a);
    return Variant();
  };
}

// Wraps a read: the lambda's result is passed on as the Variant the client receives, so it must
// match the ResultType given in the entry.
template <typename F>
Handler Get(F f) {
  return [f](const ObjectRef& self, Args& a) -> Variant { return f(Self<Recordset>(self), a); };
}

Variant Open(const ObjectRef& self, Args& a) {
  // ArgAs gives null when the argument holds no usable connection; that has to be caught before
  // the dereference in the call below.
  auto conn = ArgAs<data::Connection>(a[1]);
  if (!conn) automation::Raise(automation::errc::kArgumentsWrong, "Recordset");
  // Both modes are cast without a range check. A client that omits them gets the -1 defaults from
  // the table entry, and these too reach the recordset as they are.
  Self<Recordset>(self).Open(a[0].AsString(), *conn, static_cast<data::CursorType>(a[2].AsInt32()),
                             static_cast<data::LockType>(a[3].AsInt32()));
  return Variant();
}

}  // namespace

// An entry with two handlers is a property that can be read and written, the read handler first:
// CursorLocation, Value and Filter. Those with one handler are methods or read-only members.
// SetValue and SetFilter offer the same writes as plain methods, so a change to one form belongs
// in the other too.
const DispatchTable& RecordsetTable() {
  static const DispatchTable table(
      "_Recordset", kIID__Recordset,
      {
          {"State", 0x60030000, {}, ResultType::Int32, "", Get([](Recordset& rs, Args&) {
             // Clients see the enum's numeric value, so renumbering the enum would change what
             // they read.
             return Variant(static_cast<int32_t>(rs.State()));
           })},
          {"CursorLocation",
           0x60030001,
           {},
           ResultType::Int32,
           "",
           Get([](Recordset& rs, Args&) { return Variant(static_cast<int32_t>(rs.GetCursorLocation())); }),
           Do([](Recordset& rs, Args& a) {
             // On a write the new value follows the declared parameters. This property has none,
             // so it is a[0]; Value declares the field first, so there the field is a[0] and the
             // new value a[1]. The new value has no descriptor in the entry, and it is converted
             // here with ToInt32.
             rs.SetCursorLocation(static_cast<data::CursorLocation>(a[0].ToInt32()));
           })},
          {"Open",
           0x60030002,
           {{"source", ParamType::String},
            {"conn", ParamType::Object, Contract::Connection, true},
            {"cursorType", ParamType::Int32, Contract::Any, false, true, "-1"},
            {"lockType", ParamType::Int32, Contract::Any, false, true, "-1"}},
           ResultType::None,
           "",
           Open},
          {"OpenFabricated", 0x60030003, {}, ResultType::None, "", Do([](Recordset& rs, Args&) {
             rs.OpenFabricated();
           })},
          {"AppendField",
           0x60030004,
           {{"name", ParamType::String}, {"type", ParamType::Variant}},
           ResultType::None,
           "",
           Do([](Recordset& rs, Args& a) { rs.AppendField(a[0].AsString(), TypeOf(a[1])); })},
          {"Close", 0x60030005, {}, ResultType::None, "", Do([](Recordset& rs, Args&) { rs.Close(); })},
          {"Detach", 0x60030006, {}, ResultType::None, "", Do([](Recordset& rs, Args&) { rs.Detach(); })},
          {"FieldCount", 0x60030007, {}, ResultType::Int32, "", Get([](Recordset& rs, Args&) {
             return Variant(rs.FieldCount());
           })},
          {"FieldName",
           0x60030008,
           {{"ordinal", ParamType::Int32}},
           ResultType::String,
           "",
           Get([](Recordset& rs, Args& a) { return Variant(rs.FieldName(a[0].AsInt32())); })},
          {"FieldType",
           0x60030009,
           {{"ordinal", ParamType::Int32}},
           ResultType::String,
           "",
           Get([](Recordset& rs, Args& a) {
             // The name is made a std::string first so that the Variant is built from text and not
             // from whatever type FieldTypeName returns.
             return Variant(std::string(data::FieldTypeName(rs.FieldTypeOf(a[0].AsInt32()))));
           })},
          {"FindField",
           0x6003000A,
           {{"name", ParamType::String}},
           ResultType::Int32,
           "",
           Get([](Recordset& rs, Args& a) { return Variant(rs.FindField(a[0].AsString())); })},
          {"Value",
           0x6003000B,
           {kField},
           ResultType::Variant,
           "",
           Get([](Recordset& rs, Args& a) { return rs.Value(Ordinal(rs, a[0])); }),
           Do([](Recordset& rs, Args& a) { rs.SetValue(Ordinal(rs, a[0]), a[1]); })},
          {"SetValue",
           0x6003000C,
           {kField, {"value", ParamType::Variant}},
           ResultType::None,
           "",
           Do([](Recordset& rs, Args& a) { rs.SetValue(Ordinal(rs, a[0]), a[1]); })},
          {"OriginalValue", 0x6003000D, {kField}, ResultType::Variant, "", Get([](Recordset& rs, Args& a) {
             // Takes a name or an ordinal just as Value does, but has no write handler.
             return rs.OriginalValue(Ordinal(rs, a[0]));
           })},
          {"BOF", 0x6003000E, {}, ResultType::Boolean, "", Get([](Recordset& rs, Args&) {
             return Variant(rs.IsBOF());
           })},
          {"EOF", 0x6003000F, {}, ResultType::Boolean, "", Get([](Recordset& rs, Args&) {
             return Variant(rs.IsEOF());
           })},
          {"MoveFirst", 0x60030010, {}, ResultType::None, "", Do([](Recordset& rs, Args&) {
             rs.MoveFirst();
           })},
          {"MoveLast", 0x60030011, {}, ResultType::None, "", Do([](Recordset& rs, Args&) { rs.MoveLast(); })},
          {"MoveNext", 0x60030012, {}, ResultType::None, "", Do([](Recordset& rs, Args&) { rs.MoveNext(); })},
          {"MovePrevious", 0x60030013, {}, ResultType::None, "", Do([](Recordset& rs, Args&) {
             rs.MovePrevious();
           })},
          {"RecordCount", 0x60030014, {}, ResultType::Int32, "", Get([](Recordset& rs, Args&) {
             return Variant(rs.RecordCount());
           })},
          {"Filter",
           0x60030015,
           {},
           ResultType::String,
           "",
           Get([](Recordset& rs, Args&) { return Variant(rs.Filter()); }),
           Do([](Recordset& rs, Args& a) { rs.SetFilter(a[0].ToString()); })},
          {"SetFilter",
           0x60030016,
           {{"criteria", ParamType::String}},
           ResultType::None,
           "",
           Do([](Recordset& rs, Args& a) { rs.SetFilter(a[0].AsString()); })},
          {"AddNew", 0x60030017, {}, ResultType::None, "", Do([](Recordset& rs, Args&) { rs.AddNew(); })},
          {"Update", 0x60030018, {}, ResultType::None, "", Do([](Recordset& rs, Args&) { rs.Update(); })},
          {"UpdateBatch", 0x60030019, {}, ResultType::None, "", Do([](Recordset& rs, Args&) {
             rs.UpdateBatch();
           })},
          {"CancelBatch", 0x6003001A, {}, ResultType::None, "", Do([](Recordset& rs, Args&) {
             rs.CancelBatch();
           })},
      });
  // The same table serves every recordset; the handlers keep no state between calls and work only
  // on the object passed to them.
  return table;
}

}  // namespace tarnwick::server
