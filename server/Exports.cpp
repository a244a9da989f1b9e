// The entry points of the in-process server and the string and variant helpers of the binary interface:
// the only symbols the library exports (C linkage). No exception leaves them.
#include <dlfcn.h>

#include <filesystem>
#include <new>

#include "server/Bstr.h"
#include "server/ClassCatalog.h"
#include "server/ClassFactory.h"
#include "server/ComObject.h"
#include "server/Ids.h"
#include "server/Registration.h"
#include "server/VariantAbi.h"
#include "server/abi.h"

#define TARNWICK_EXPORT __attribute__((visibility("default")))

namespace tarnwick::server {
namespace {

// Builds the list afresh on each call, with the ids as text. Registration and unregistration both
// take their entries from here, so the two work on the same set of classes.
std::vector<ClassEntry> Entries() {
  std::vector<ClassEntry> entries;
  for (const ServerClass& c : ServerClasses()) {
    entries.push_back(
        {c.name, c.progId, GuidText(c.clsid), c.interfaceName, GuidText(c.iid), c.inTypeLibrary});
  }
  return entries;
}

TypeLibEntry TypeLib() {
  return {kTypeLibName, GuidText(kLIBID_Tarnwick), kTypeLibVersion};
}

// The path of this library, as the loader found it, made absolute.
std::string LibraryPath() {
  Dl_info info{};
  // The address of this very function tells the loader which module to report, so the answer is
  // this library and not the host program. An empty string stands for failure; DllRegisterServer
  // turns it into SELFREG_E_CLASS.
  if (dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || info.dli_fname == nullptr) return "";
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::weakly_canonical(info.dli_fname, ec);
  // When the path cannot be resolved, the loader's own name is used unchanged.
  return ec ? std::string(info.dli_fname) : path.string();
}

}  // namespace
}  // namespace tarnwick::server

using namespace tarnwick::server;

extern "C" {

TARNWICK_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Checked after *ppv is cleared, so a caller that passes a null id still finds null in its out
  // parameter.
  if (rclsid == nullptr || riid == nullptr) return E_POINTER;
  try {
    PrepareServer();
    const ServerClass* cls = FindServerClass(*rclsid);
    if (cls == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new ClassFactory(*cls);
    const HRESULT hr = factory->QueryInterface(*riid, ppv);
    // Drops the creator's reference. After a successful QueryInterface the caller's reference
    // keeps the factory alive; after a failed one this call frees it.
    factory->Release();
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

TARNWICK_EXPORT HRESULT DllCanUnloadNow(void) {
  return Module::CanUnload() ? S_OK : S_FALSE;
}

TARNWICK_EXPORT HRESULT DllRegisterServer(void) {
  try {
    const std::string library = LibraryPath();
    if (library.empty()) return SELFREG_E_CLASS;
    RegisterClasses(Entries(), TypeLib(), library, RegistryPath());
    return S_OK;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

TARNWICK_EXPORT HRESULT DllUnregisterServer(void) {
  try {
    UnregisterClasses(Entries(), TypeLib(), RegistryPath());
    return S_OK;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

TARNWICK_EXPORT BSTR Tarnwick_SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  // Counts OLECHAR units without the terminator: "ab" gives 2, an empty string 0. Null input has
  // already returned null and is not turned into an empty string.
  UINT length = 0;
  while (text[length] != 0) ++length;
  return AllocBstr(text, length);
}

// Does not scan for a terminator: the caller's length decides, so zero units inside the text count
// as part of it.
TARNWICK_EXPORT BSTR Tarnwick_SysAllocStringLen(const OLECHAR* text, UINT length) {
  return AllocBstr(text, length);
}

TARNWICK_EXPORT void Tarnwick_SysFreeString(BSTR text) {
  FreeBstr(text);
}

TARNWICK_EXPORT UINT Tarnwick_SysStringLen(BSTR text) {
  return BstrLength(text);
}

TARNWICK_EXPORT void Tarnwick_VariantInit(VARIANT* v) {
  if (v != nullptr) InitVariant(v);
}

TARNWICK_EXPORT HRESULT Tarnwick_VariantClear(VARIANT* v) {
  return ClearVariant(v);
}

}  // extern "C"
