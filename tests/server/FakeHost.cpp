/*
 * Implements the dispatch function table behind FakeHost with free functions that find the host
 * again from the interface pointer. GetIDsOfNames turns a name into its index, and Invoke uses
 * that index to log the call and run the member. The reference count is only a number to check:
 * reaching zero deletes nothing, since the test owns the host.
 */
#include "FakeHost.h"

#include "platform/automation/Object.h"

namespace tarnwick::server::testing {
namespace {

FakeHost* Self(IDispatch* d) {
  // The cast works because dispatch() hands out the address of face, which starts with the table
  // pointer.
  return reinterpret_cast<FakeHost::Face*>(d)->self;
}

HRESULT QueryInterface(IDispatch* d, REFIID riid, void** ppv) {
  if (SameGuid(*riid, kIID_IUnknown) || SameGuid(*riid, kIID_IDispatch)) {
    ++Self(d)->refs;
    *ppv = d;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG AddRef(IDispatch* d) {
  return static_cast<ULONG>(++Self(d)->refs);
}
ULONG Release(IDispatch* d) {
  return static_cast<ULONG>(--Self(d)->refs);
}
HRESULT GetTypeInfoCount(IDispatch*, UINT* n) {
  *n = 0;
  return S_OK;
}
HRESULT GetTypeInfo(IDispatch*, UINT, LCID, ITypeInfo**) {
  return E_NOTIMPL;
}
HRESULT GetIDsOfNames(IDispatch* d, REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  size_t n = 0;
  while (names[0][n] != 0) ++n;
  const std::string name = Utf16ToUtf8(names[0], n);
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const auto& known = Self(d)->names;
  for (size_t i = 0; i < known.size(); ++i) {
    if (automation::NameEquals(known[i], name)) {
      // Only the first name is looked up; further ones stay DISPID_UNKNOWN.
      ids[0] = static_cast<DISPID>(i);
      return S_OK;
    }
  }
  return DISP_E_UNKNOWNNAME;
}
HRESULT Invoke(IDispatch* d, DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO* excep, UINT*) {
  FakeHost* host = Self(d);
  if (id < 0 || static_cast<size_t>(id) >= host->members.size()) return DISP_E_MEMBERNOTFOUND;
  host->calls.emplace_back(host->names[static_cast<size_t>(id)], flags);
  std::vector<VARIANT*> args;
  // rgvarg is last first, so walking it backwards gives members their arguments in order.
  for (UINT i = params->cArgs; i > 0; --i) args.push_back(&params->rgvarg[i - 1]);
  VARIANT scratch;
  // Members can write a result even when the caller passed none.
  InitVariant(&scratch);
  const HRESULT hr =
      host->members[static_cast<size_t>(id)](args, result != nullptr ? result : &scratch, excep);
  ClearVariant(&scratch);
  return hr;
}

const IDispatchVtbl kVtbl = {QueryInterface, AddRef,        Release, GetTypeInfoCount,
                             GetTypeInfo,    GetIDsOfNames, Invoke};

}  // namespace

FakeHost::FakeHost() : face{&kVtbl, this} {}

}  // namespace tarnwick::server::testing
