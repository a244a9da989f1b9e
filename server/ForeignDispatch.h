// The adapters through which the component uses a host's own dispatch objects. Each implements the
// contract that the parameter expects and calls the host's object by name (GetIDsOfNames, then Invoke
// with pVarResult). The names are those of this library's own dispatch objects (docs/typelib.md), so a
// host object that mimics them can stand in for ours:
//   SystemInfo     QuantityDecimals, CurrentPeriod, PeriodEndDate(period), MaxOMOutRows; and any
//                  property by name (iSettleMaterialMode, iSettleAttachMode)
//   LoginContext   ContextKey
//   ErrorList      Ensure(condition, text), AddError(text, errorObject), AddEntry(text),
//                  AddRuntimeError(number, source, description, first, second)
//   VoucherVO      ItemCount, Item(i), ItemValue(i, name), HeadValue(name) (read; written as a property
//                  put), AddItem, SelectItems(xpath), Clear
//   MaterialItem   Value(name) (read; written as a property put), Index
//   MaterialItemList  Count, Item(i)
//   Recordset      the members of Tarnwick.Recordset
// A host's connection is not adapted: the component runs its statements on a Tarnwick.Connection.
//
// Errors: an exception record the host returns becomes an automation::Error with its number (scode, or
// wCode when scode is 0), source and description; an unknown name raises 438; other failure codes
// raise an Error carrying the code. An adapter holds one reference of the host's object and releases it
// when the adapter goes.
// Thread-safety: apartment-bound, like the host's object.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Object.h"
#include "server/ObjectBridge.h"
#include "server/abi.h"

namespace tarnwick::server {

// Calls one host object by name.
class ForeignCaller {
 public:
  // Adds a reference of dispatch. REQUIRES: dispatch is not null.
  explicit ForeignCaller(IDispatch* dispatch);
  ForeignCaller(const ForeignCaller&) = delete;
  ForeignCaller& operator=(const ForeignCaller&) = delete;
  ~ForeignCaller();

  IDispatch* dispatch() const { return dispatch_; }

  // A method call or a property read (DISPATCH_METHOD | DISPATCH_PROPERTYGET); arguments first to
  // last; an object result is adapted to resultContract. By-reference arguments are not used.
  automation::Variant Call(std::string_view name, const std::vector<automation::Variant>& args = {},
                           Contract resultContract = Contract::Any) const;
  // A property put: the arguments, then the value (named DISPID_PROPERTYPUT).
  void Put(std::string_view name, const std::vector<automation::Variant>& args,
           const automation::Variant& value) const;

 private:
  DISPID IdOf(std::string_view name) const;
  automation::Variant Run(std::string_view name, WORD flags, const std::vector<automation::Variant>& args,
                          Contract resultContract) const;

  IDispatch* dispatch_;
  mutable std::map<std::string, DISPID, std::less<>> ids_;
};

// The mark of an adapter: the host's object it stands for.
class ForeignObject {
 public:
  explicit ForeignObject(IDispatch* dispatch) : caller_(dispatch) {}
  virtual ~ForeignObject() = default;
  IDispatch* dispatch() const { return caller_.dispatch(); }

 protected:
  ForeignCaller caller_;
};

// The adapter of a host's object for a parameter that expects the contract. REQUIRES: dispatch is
// not null. Raises Type mismatch (13) for a contract that takes no host object (Connection).
automation::ObjectRef AdaptForeign(IDispatch* dispatch, Contract contract);

}  // namespace tarnwick::server
