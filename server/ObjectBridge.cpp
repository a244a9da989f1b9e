#include "server/ObjectBridge.h"

#include <mutex>
#include <vector>

#include "frame/contracts/IErrorList.h"
#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/ISystemInfo.h"
#include "frame/contracts/IVoucherVO.h"
#include "platform/automation/Error.h"
#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"
#include "server/DispatchObject.h"
#include "server/DispatchTable.h"
#include "server/ForeignDispatch.h"
#include "server/Ids.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;

struct Matchers {
  std::mutex mutex;
  std::vector<TableMatcher> list;
};

Matchers& TheMatchers() {
  static Matchers matchers;
  return matchers;
}

template <typename T>
bool Is(const ObjectRef& object) {
  return std::dynamic_pointer_cast<T>(object) != nullptr;
}

}  // namespace

const char* ContractName(Contract contract) {
  switch (contract) {
    case Contract::Any:
      return "Object";
    case Contract::SystemInfo:
      return "SystemInfo";
    case Contract::LoginContext:
      return "LoginContext";
    case Contract::Connection:
      return "Connection";
    case Contract::Recordset:
      return "Recordset";
    case Contract::VoucherVO:
      return "VoucherVO";
    case Contract::MaterialItem:
      return "MaterialItem";
    case Contract::MaterialItemList:
      return "MaterialItemList";
    case Contract::ErrorList:
      return "ErrorList";
  }
  return "Object";
}

bool Implements(const ObjectRef& object, Contract contract) {
  if (!object) return true;
  switch (contract) {
    // The system-information parameter takes any object: the component itself asks it for its
    // system-information interface and fails where the object has none.
    case Contract::Any:
    case Contract::SystemInfo:
      return true;
    case Contract::LoginContext:
      return Is<frame::LoginContext>(object);
    case Contract::Connection:
      return Is<data::Connection>(object);
    case Contract::Recordset:
      return Is<data::Recordset>(object);
    case Contract::VoucherVO:
      return Is<frame::VoucherVO>(object);
    case Contract::MaterialItem:
      return Is<frame::MaterialItem>(object);
    case Contract::MaterialItemList:
      return Is<frame::MaterialItemList>(object);
    case Contract::ErrorList:
      return Is<frame::ErrorList>(object);
  }
  return false;
}

ObjectRef ObjectFromDispatch(IDispatch* dispatch, Contract contract) {
  if (dispatch == nullptr) return nullptr;
  if (const DispatchObject* ours = DispatchObject::OfInterface(dispatch)) {
    ObjectRef inner = ours->object();
    if (!Implements(inner, contract)) {
      automation::Raise(automation::errc::kTypeMismatch, "Tarnwick",
                        std::string("Type mismatch: the object is no ") + ContractName(contract));
    }
    return inner;
  }
  return AdaptForeign(dispatch, contract);
}

IDispatch* DispatchFromObject(const ObjectRef& object) {
  if (!object) return nullptr;
  if (auto* foreign = dynamic_cast<ForeignObject*>(object.get())) {
    IDispatch* host = foreign->dispatch();
    host->lpVtbl->AddRef(host);
    return host;
  }
  auto* wrapper = new DispatchObject(object, TableFor(object));
  return wrapper->dispatch();
}

void RegisterTableMatcher(TableMatcher matcher) {
  Matchers& m = TheMatchers();
  std::lock_guard lock(m.mutex);
  m.list.push_back(std::move(matcher));
}

const DispatchTable& TableFor(const ObjectRef& object) {
  Matchers& m = TheMatchers();
  std::lock_guard lock(m.mutex);
  for (const TableMatcher& match : m.list) {
    if (const DispatchTable* table = match(object)) return *table;
  }
  return DispatchTable::Generic();
}

}  // namespace tarnwick::server
