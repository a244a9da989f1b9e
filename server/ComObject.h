// ComObject: the base of every object this library hands out through the binary interface (class
// factories, dispatch objects). It carries the reference count and keeps the module's count of live
// objects, which, with the server locks, decides DllCanUnloadNow.
//
// An object starts with one reference, owned by whoever created it; the last Release deletes it.
// Reference counts are atomic so that a stray Release on another thread does no harm, but the objects
// themselves are apartment-bound like the C++ objects they stand for.
#pragma once

#include <atomic>

#include "server/abi.h"

namespace tarnwick::server {

class ComObject {
 public:
  ComObject();
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject();

  ULONG AddRef();
  ULONG Release();
  // REQUIRES: ppv is not null. Stores an added reference of the requested interface, or null and
  // E_NOINTERFACE.
  virtual HRESULT QueryInterface(const IID& iid, void** ppv) = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

// The module's counts: live objects and server locks (LockServer).
class Module {
 public:
  static void ObjectCreated();
  static void ObjectDestroyed();
  static void Lock();
  static void Unlock();
  static long Objects();
  static long Locks();
  // True when no object is alive and no lock is held.
  static bool CanUnload();
};

}  // namespace tarnwick::server
