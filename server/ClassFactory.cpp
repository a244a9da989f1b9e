/*
 * Lets clients create component objects through a C-style IClassFactory function table. A client's
 * pointer addresses a Face, which holds that table and the way back to its ClassFactory; the
 * thunks check the output and identifier pointers, recover the object and forward the call.
 * Creation runs the class's create function, wraps the result as a dispatch object and asks it for
 * the wanted interface, while server locks go to the counts in Module.
 */
#include "server/ClassFactory.h"

#include <new>

#include "platform/automation/Error.h"
#include "server/Ids.h"
#include "server/ObjectBridge.h"

namespace tarnwick::server {
namespace {

HRESULT QueryInterfaceThunk(IClassFactory* This, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == nullptr) return E_POINTER;
  return ClassFactory::FromInterface(This)->QueryInterface(*riid, ppv);
}

ULONG AddRefThunk(IClassFactory* This) {
  return ClassFactory::FromInterface(This)->AddRef();
}
ULONG ReleaseThunk(IClassFactory* This) {
  return ClassFactory::FromInterface(This)->Release();
}

HRESULT CreateInstanceThunk(IClassFactory* This, IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == nullptr) return E_POINTER;
  return ClassFactory::FromInterface(This)->CreateInstance(outer, *riid, ppv);
}

HRESULT LockServerThunk(IClassFactory* This, BOOL lock) {
  return ClassFactory::FromInterface(This)->LockServer(lock);
}

}  // namespace

const IClassFactoryVtbl ClassFactory::kVtbl = {QueryInterfaceThunk, AddRefThunk, ReleaseThunk,
                                               CreateInstanceThunk, LockServerThunk};

ClassFactory::ClassFactory(const ServerClass& cls) : face_{&kVtbl, this}, class_(cls) {}

// Valid only for a pointer from face(), since the cast reads self from the field behind the
// function table.
ClassFactory* ClassFactory::FromInterface(IClassFactory* factory) {
  return reinterpret_cast<Face*>(factory)->self;
}

HRESULT ClassFactory::QueryInterface(const IID& iid, void** ppv) {
  if (SameGuid(iid, kIID_IUnknown) || SameGuid(iid, kIID_IClassFactory)) {
    AddRef();
    *ppv = face();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** ppv) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  IDispatch* dispatch = nullptr;
  try {
    automation::ObjectRef object = class_.create();
    if (!object) return CLASS_E_CLASSNOTAVAILABLE;
    dispatch = DispatchFromObject(object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  const HRESULT hr = dispatch->lpVtbl->QueryInterface(dispatch, &iid, ppv);
  // On success QueryInterface has added the client's own reference, so the one held here is given
  // up either way; after E_NOINTERFACE a dispatch object with no other holder is deleted.
  dispatch->lpVtbl->Release(dispatch);
  return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    Module::Lock();
  } else {
    Module::Unlock();
  }
  return S_OK;
}

}  // namespace tarnwick::server
