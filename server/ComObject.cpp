#include "server/ComObject.h"

namespace tarnwick::server {
namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

}  // namespace

ComObject::ComObject() {
  Module::ObjectCreated();
}
ComObject::~ComObject() {
  Module::ObjectDestroyed();
}

ULONG ComObject::AddRef() {
  return ++refs_;
}

ULONG ComObject::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

void Module::ObjectCreated() {
  ++g_objects;
}
void Module::ObjectDestroyed() {
  --g_objects;
}
void Module::Lock() {
  ++g_locks;
}
void Module::Unlock() {
  // A client that unlocks more often than it locked must not make the count negative and so report
  // the module unloadable while another client still holds a lock.
  long current = g_locks.load();
  while (current > 0 && !g_locks.compare_exchange_weak(current, current - 1)) {
  }
}
long Module::Objects() {
  return g_objects.load();
}
long Module::Locks() {
  return g_locks.load();
}
bool Module::CanUnload() {
  return g_objects.load() == 0 && g_locks.load() == 0;
}

}  // namespace tarnwick::server
