// _SystemInfo: the dispatch interface of a system-information object; the writes and SetPeriodEnd
// belong to the library's own "Tarnwick.SystemInfo" (the suite's). The mode numbers are read and
// written by name, as the strategy manager reads them.
#include "frame/contracts/ISystemInfo.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"
#include "suite/SystemInfo.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;
using automation::Variant;
using frame::SystemInfo;
using Args = std::vector<Variant>;

// Adapts a lambda on a concrete class to the Handler signature. Self does the cast on each call,
// inside the try block of TypedCall::Call, so an object of the wrong class gives the caller
// DISP_E_EXCEPTION with a type mismatch.
template <typename T, typename F>
Handler On(F f) {
  return [f](const ObjectRef& self, Args& a) -> Variant { return f(Self<T>(self), a); };
}

// Both lambdas keep the pointer, not a copy of the text, so name must outlive the table; the
// string literals passed below do. ResultType::Variant also leaves the value of a put without
// conversion to a fixed type.
MemberSpec ByName(const char* name, DISPID id) {
  return {name,
          id,
          {},
          ResultType::Variant,
          "",
          On<SystemInfo>([name](SystemInfo& info, Args&) { return info.GetProperty(name); }),
          On<SystemInfo>([name](SystemInfo& info, Args& a) {
            // The entry has no parameters, so the value of the put is the first argument.
            info.SetProperty(name, a[0]);
            return Variant();
          })};
}

}  // namespace

// Reads go through frame::SystemInfo, while the typed writes need suite::SystemInfo. An object
// that is only the former can be read, but writing to it raises a type mismatch.
const DispatchTable& SystemInfoTable() {
  static const DispatchTable table(
      "_SystemInfo", kIID__SystemInfo,
      {
          {"QuantityDecimals",
           0x60030000,
           {},
           ResultType::Int32,
           "",
           On<SystemInfo>([](SystemInfo& info, Args&) { return Variant(info.QuantityDecimals()); }),
           On<suite::SystemInfo>([](suite::SystemInfo& info, Args& a) {
             // The put value was already decoded as Int32, so 40000 gets this far. An error from
             // the narrowing to 16 bits is therefore reported as DISP_E_EXCEPTION, not as a
             // decoding code with an argument index.
             info.SetQuantityDecimals(a[0].ToInt16());
             return Variant();
           })},
          {"CurrentPeriod",
           0x60030001,
           {},
           ResultType::Int32,
           "",
           On<SystemInfo>([](SystemInfo& info, Args&) { return Variant(info.CurrentPeriod()); }),
           On<suite::SystemInfo>([](suite::SystemInfo& info, Args& a) {
             info.SetCurrentPeriod(a[0].ToInt32());
             return Variant();
           })},
          {"PeriodEndDate",
           0x60030002,
           {{"period", ParamType::Int32}},
           ResultType::String,
           "",
           On<SystemInfo>([](SystemInfo& info, Args& a) {
             // The Int32 is wrapped in a Variant again to use its checked form of conversion to
             // the 16-bit period.
             return Variant(info.PeriodEndDate(Variant(a[0].AsInt32()).ToInt16()));
           })},
          {"MaxOMOutRows",
           0x60030003,
           {},
           ResultType::Int32,
           "",
           On<SystemInfo>([](SystemInfo& info, Args&) { return Variant(info.MaxOMOutRows()); }),
           On<suite::SystemInfo>([](suite::SystemInfo& info, Args& a) {
             info.SetMaxOMOutRows(a[0].ToInt32());
             return Variant();
           })},
          {"SetPeriodEnd",
           0x60030004,
           {{"period", ParamType::Int32}, {"endDate", ParamType::String}},
           ResultType::None,
           "",
           On<suite::SystemInfo>([](suite::SystemInfo& info, Args& a) {
             info.SetPeriodEnd(Variant(a[0].AsInt32()).ToInt16(), a[1].AsString());
             // With ResultType::None, PlaceResult returns before it stores anything, so this empty
             // value goes nowhere.
             return Variant();
           })},
          ByName("iSettleMaterialMode", 0x60030005),
          ByName("iSettleAttachMode", 0x60030006),
      });
  return table;
}

}  // namespace tarnwick::server
