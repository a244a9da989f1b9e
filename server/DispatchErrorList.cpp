// _ErrorList: the dispatch interface of an error list. Count, Item and Number read the entries of the
// library's own "Tarnwick.ErrorList" (the suite's list); the recording members work on any list.
#include "frame/contracts/IErrorList.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"
#include "suite/ErrorList.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;
using automation::Variant;
using frame::ErrorList;
using Args = std::vector<Variant>;

// Turns a lambda over a typed list into a Handler. T decides which lists a member works on:
// frame::ErrorList is enough for recording, while members that read or clear entries need
// suite::ErrorList. Self resolves the type at each call, not when the table is built.
template <typename T, typename F>
Handler On(F f) {
  // The lambda is captured by copy because the handler lives in the static table, long after the
  // temporary passed to On is gone.
  return [f](const ObjectRef& self, Args& a) -> Variant { return f(Self<T>(self), a); };
}

// The entry at a 1-based position; raises Subscript out of range (9) outside 1..Count.
const suite::ErrorList::Entry& EntryAt(const suite::ErrorList& errs, int32_t position) {
  // Both ends are checked before the cast below, since position 0 would otherwise turn into a huge
  // unsigned index. With an empty list Count is 0 and no position passes.
  if (position < 1 || position > errs.Count())
    automation::Raise(automation::errc::kSubscriptOutOfRange, "ErrorList");
  // With three entries, position 1 reads index 0 and position 3 reads index 2. The reference
  // points into the list, so callers take the field they need at once and do not keep it.
  return errs.Entries()[static_cast<size_t>(position - 1)];
}

}  // namespace

const DispatchTable& ErrorListTable() {
  static const DispatchTable table(
      "_ErrorList", kIID__ErrorList,
      {
          {"Ensure",
           0x60030000,
           {{"condition", ParamType::Boolean}, {"text", ParamType::String}},
           ResultType::None,
           "",
           On<ErrorList>([](ErrorList& errs, Args& a) {
             errs.Ensure(a[0].AsBool(), a[1].AsString());
             return Variant();
           })},
          {"AddError",
           0x60030001,
           {{"text", ParamType::String}, {"errorObject", ParamType::Object, Contract::Any, false, true}},
           ResultType::None,
           "",
           On<ErrorList>([](ErrorList& errs, Args& a) {
             // The object is optional for the client, yet a[1] is read unconditionally, so the
             // argument vector must have a slot for it even when the client leaves it out.
             errs.AddError(a[0].AsString(), a[1].ToObject());
             return Variant();
           })},
          {"AddEntry",
           0x60030002,
           {{"text", ParamType::String}},
           ResultType::None,
           "",
           On<ErrorList>([](ErrorList& errs, Args& a) {
             errs.AddEntry(a[0].AsString());
             return Variant();
           })},
          {"AddRuntimeError",
           0x60030003,
           {{"number", ParamType::Int32},
            {"source", ParamType::String},
            {"description", ParamType::String},
            {"first", ParamType::Int32},
            {"second", ParamType::Int32}},
           ResultType::None,
           "",
           On<ErrorList>([](ErrorList& errs, Args& a) {
             // The first three arguments are packed into one Error value; the two integers after
             // them travel beside it unchanged.
             errs.AddRuntimeError(automation::Error(a[0].AsInt32(), a[1].AsString(), a[2].AsString()),
                                  a[3].AsInt32(), a[4].AsInt32());
             return Variant();
           })},
          {"Count",
           0x60030004,
           {},
           ResultType::Int32,
           "",
           On<suite::ErrorList>([](suite::ErrorList& errs, Args&) { return Variant(errs.Count()); })},
          {"Item",
           0x60030005,
           {{"position", ParamType::Int32}},
           ResultType::String,
           "",
           On<suite::ErrorList>(
               [](suite::ErrorList& errs, Args& a) { return Variant(EntryAt(errs, a[0].AsInt32()).text); })},
          {"Number",
           0x60030006,
           {{"position", ParamType::Int32}},
           ResultType::Int32,
           "",
           On<suite::ErrorList>([](suite::ErrorList& errs, Args& a) {
             // Goes through EntryAt like Item, so both members accept the same positions and raise
             // the same error for the others.
             return Variant(EntryAt(errs, a[0].AsInt32()).number);
           })},
          {"Clear",
           0x60030007,
           {},
           ResultType::None,
           "",
           On<suite::ErrorList>([](suite::ErrorList& errs, Args&) {
             // Positions are checked against the count at each call, so a position read before
             // Clear cannot be assumed valid after it.
             errs.Clear();
             return Variant();
           })},
      });
  return table;
}

}  // namespace tarnwick::server
