// ClassFactory: the class object of one served class, as DllGetClassObject hands it out. CreateInstance
// makes a new C++ object of the class and returns the requested interface of its dispatch object;
// LockServer keeps the module loaded without any object alive.
#pragma once

#include "server/ClassCatalog.h"
#include "server/ComObject.h"
#include "server/abi.h"

namespace tarnwick::server {

class ClassFactory final : public ComObject {
 public:
  explicit ClassFactory(const ServerClass& cls);

  HRESULT QueryInterface(const IID& iid, void** ppv) override;
  // CLASS_E_NOAGGREGATION when outer is given; E_NOINTERFACE when the object does not answer iid;
  // CLASS_E_CLASSNOTAVAILABLE when the component cannot create the class; E_OUTOFMEMORY.
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** ppv);
  HRESULT LockServer(BOOL lock);

  IClassFactory* face() { return reinterpret_cast<IClassFactory*>(&face_); }
  static ClassFactory* FromInterface(IClassFactory* factory);

 private:
  struct Face {
    const IClassFactoryVtbl* vtbl;
    ClassFactory* self;
  };
  static const IClassFactoryVtbl kVtbl;

  Face face_;
  const ServerClass& class_;
};

}  // namespace tarnwick::server
