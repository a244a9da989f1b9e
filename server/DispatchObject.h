// DispatchObject: a C++ object of the component seen through the dispatch interface. It holds a shared
// reference to the object (keeping it alive as long as any client holds the interface) and the member
// table of its type. It answers IUnknown, IDispatch and the dual interface of its table.
//
// ObjectBridge recognises its own objects by their function table (OfInterface), never by asking the
// object: a caller's object may answer QueryInterface with S_OK for any interface, and taking it for
// one of ours would read its memory as a DispatchObject.
// Thread-safety: apartment-bound, like the object it holds.
#pragma once

#include "platform/automation/Object.h"
#include "server/ComObject.h"
#include "server/DispatchTable.h"
#include "server/abi.h"

namespace tarnwick::server {

class DispatchObject final : public ComObject {
 public:
  // A new dispatch object with one reference, owned by the caller.
  DispatchObject(automation::ObjectRef object, const DispatchTable& table);

  HRESULT QueryInterface(const IID& iid, void** ppv) override;

  // The interface pointer of this object (no reference added).
  IDispatch* dispatch() { return reinterpret_cast<IDispatch*>(&face_); }
  const automation::ObjectRef& object() const { return object_; }
  const DispatchTable& table() const { return table_; }

  // The object behind an interface pointer of ours. REQUIRES: the pointer came from dispatch().
  static DispatchObject* FromInterface(IDispatch* dispatch);
  // The object behind any interface pointer when its function table is ours, else nullptr (also for
  // null). Calls nothing on the pointer. An IUnknown pointer of ours is the same pointer.
  static DispatchObject* OfInterface(const void* pointer);

 private:
  // The interface as a client sees it: the function table first, then the way back to this object.
  struct Face {
    const IDispatchVtbl* vtbl;
    DispatchObject* self;
  };
  static const IDispatchVtbl kVtbl;

  Face face_;
  automation::ObjectRef object_;
  const DispatchTable& table_;
};

}  // namespace tarnwick::server
