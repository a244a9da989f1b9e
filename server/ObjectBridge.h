// ObjectBridge: how objects cross the binary interface. An interface pointer that is one of this
// library's dispatch objects (told by its function table, not by asking it) is unwrapped to its C++
// object; any other (a host's own dispatch object) is
// wrapped in the adapter of the contract the parameter expects (ForeignDispatch.h), which calls the
// host's object by name. In the other direction a C++ object is wrapped in a dispatch object whose
// member table is chosen by the object's type; an adapter gives back the host's own pointer, so a host
// object that travels through the component comes back as itself.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/automation/Object.h"
#include "server/abi.h"

namespace tarnwick::server {

class DispatchTable;

// What a parameter expects of an object, and so which adapter a host's own object gets.
enum class Contract : uint8_t {
  Any,         // any object; a host's own becomes a ForeignObject (by-name access only)
  SystemInfo,  // the system-information object (also read by name)
  LoginContext,
  Connection,
  Recordset,
  VoucherVO,
  MaterialItem,
  MaterialItemList,
  ErrorList,
};

const char* ContractName(Contract contract);

// True when the object may stand where the contract is expected (nullptr always may).
bool Implements(const automation::ObjectRef& object, Contract contract);

// The C++ object of an interface pointer (null gives nullptr). Raises Type mismatch (13) when one of
// our own objects does not implement the contract.
automation::ObjectRef ObjectFromDispatch(IDispatch* dispatch, Contract contract);

// A new reference of an interface pointer standing for the object; nullptr for no object.
// REQUIRES: a member table is registered for the object's type or the fallback applies (always).
IDispatch* DispatchFromObject(const automation::ObjectRef& object);

// Chooses the member table of a C++ object: the first registered matcher that accepts the object wins;
// an object no matcher accepts gets the by-name table (GenericTable()).
using TableMatcher = std::function<const DispatchTable*(const automation::ObjectRef&)>;
void RegisterTableMatcher(TableMatcher matcher);
const DispatchTable& TableFor(const automation::ObjectRef& object);

}  // namespace tarnwick::server
