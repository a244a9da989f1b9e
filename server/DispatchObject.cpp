/*
 * Presents a component object to automation clients as an IDispatch pointer. The pointer addresses
 * a Face holding the function table and the way back to the DispatchObject, which the thunks use
 * to reach the object and its member table. A client first turns a member name into an identifier
 * and then invokes by identifier; both steps are answered by the table, so nothing here depends on
 * the type of the object held.
 */
#include "server/DispatchObject.h"

#include "server/Bstr.h"
#include "server/Ids.h"

namespace tarnwick::server {
namespace {

HRESULT QueryInterfaceThunk(IDispatch* This, REFIID riid, void** ppv) {
  // Without ppv there is nowhere to report to. Once it is known, it is cleared before riid is
  // checked, so a failing call leaves null behind.
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == nullptr) return E_POINTER;
  return DispatchObject::FromInterface(This)->QueryInterface(*riid, ppv);
}

ULONG AddRefThunk(IDispatch* This) {
  return DispatchObject::FromInterface(This)->AddRef();
}
ULONG ReleaseThunk(IDispatch* This) {
  return DispatchObject::FromInterface(This)->Release();
}

HRESULT GetTypeInfoCountThunk(IDispatch*, UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 0;  // the type library is described in text (docs/typelib.md), not served
  return S_OK;
}

HRESULT GetTypeInfoThunk(IDispatch*, UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo != nullptr) *ppTInfo = nullptr;
  // Agrees with the count of 0 given by GetTypeInfoCountThunk: no index is in range.
  return DISP_E_BADINDEX;
}

HRESULT GetIDsOfNamesThunk(IDispatch* This, REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                           DISPID* rgDispId) {
  if (cNames == 0) return S_OK;
  if (rgszNames == nullptr || rgDispId == nullptr) return E_POINTER;
  const DispatchTable& table = DispatchObject::FromInterface(This)->table();
  HRESULT hr = S_OK;
  // Every slot is filled even after a failure. On a connection, the names "Open" and "path" give
  // 0x60030000 and DISPID_UNKNOWN, and the call returns DISP_E_UNKNOWNNAME although the first
  // identifier is usable.
  for (UINT i = 0; i < cNames; ++i) {
    rgDispId[i] = DISPID_UNKNOWN;
    if (rgszNames[i] == nullptr) {
      hr = DISP_E_UNKNOWNNAME;
      continue;
    }
    size_t length = 0;
    while (rgszNames[i][length] != 0) ++length;
    // Names after the first would name parameters for named arguments, which no member takes.
    if (i == 0) {
      try {
        rgDispId[0] = table.IdOfName(Utf16ToUtf8(rgszNames[0], length));
      } catch (...) {
        return E_OUTOFMEMORY;
      }
    }
    if (rgDispId[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT InvokeThunk(IDispatch* This, DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  DispatchObject* self = DispatchObject::FromInterface(This);
  // The object stays alive during the call even if the member releases the last client reference.
  self->AddRef();
  const HRESULT hr = self->table().Invoke(self->object(), dispIdMember, wFlags, pDispParams, pVarResult,
                                          pExcepInfo, puArgErr);
  // This may delete the object, so self must not be touched afterwards; the result is already in a
  // local.
  self->Release();
  return hr;
}

}  // namespace

// Clients call by slot position, so the order must stay that of IDispatch.
const IDispatchVtbl DispatchObject::kVtbl = {
    QueryInterfaceThunk, AddRefThunk,        ReleaseThunk, GetTypeInfoCountThunk,
    GetTypeInfoThunk,    GetIDsOfNamesThunk, InvokeThunk,
};

DispatchObject::DispatchObject(automation::ObjectRef object, const DispatchTable& table)
    : face_{&kVtbl, this}, object_(std::move(object)), table_(table) {}

DispatchObject* DispatchObject::FromInterface(IDispatch* dispatch) {
  return reinterpret_cast<Face*>(dispatch)->self;
}

DispatchObject* DispatchObject::OfInterface(const void* pointer) {
  if (pointer == nullptr) return nullptr;
  const Face* face = static_cast<const Face*>(pointer);
  // The self field is read only after the table address matches, because a foreign object need not
  // have anything meaningful there.
  return face->vtbl == &kVtbl ? face->self : nullptr;
}

HRESULT DispatchObject::QueryInterface(const IID& iid, void** ppv) {
  // A table marked byName answers just the two standard interfaces; its own identifier is not
  // compared.
  if (SameGuid(iid, kIID_IUnknown) || SameGuid(iid, kIID_IDispatch) ||
      (!table_.byName() && SameGuid(iid, table_.iid()))) {
    AddRef();
    *ppv = dispatch();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

}  // namespace tarnwick::server
