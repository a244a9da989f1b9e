/* A C host of the installed automation server: registers it in the registry file of
 * $TARNWICK_REGISTRY, creates Tarnwick.SystemInfo through the client library, reads a property by name
 * and releases the object. Exits 0 when everything answered as documented. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <tarnwick/server/client/TarnwickClient.h>

static const IID kIID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

int main(void) {
  void* server = dlopen(AUTOMATION_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (server == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", AUTOMATION_LIBRARY, dlerror());
    return 1;
  }
  PFN_DllRegisterServer registerServer;
  PFN_SysAllocString allocString;
  PFN_SysFreeString freeString;
  *(void**)&registerServer = dlsym(server, "DllRegisterServer");
  *(void**)&allocString = dlsym(server, "Tarnwick_SysAllocString");
  *(void**)&freeString = dlsym(server, "Tarnwick_SysFreeString");
  if (registerServer == NULL || allocString == NULL || freeString == NULL || registerServer() != S_OK) {
    fprintf(stderr, "registration failed\n");
    return 1;
  }

  IDispatch* info = NULL;
  HRESULT hr = TwCreateObject("tarnwick.systeminfo", &info);
  if (hr != S_OK || info == NULL) {
    fprintf(stderr, "TwCreateObject gave %08X\n", (unsigned)hr);
    return 1;
  }
  static const OLECHAR kName[] = {'Q', 'u', 'a', 'n', 't', 'i', 't', 'y', 'D',
                                  'e', 'c', 'i', 'm', 'a', 'l', 's', 0};
  BSTR name = allocString(kName);
  DISPID id = DISPID_UNKNOWN;
  hr = info->lpVtbl->GetIDsOfNames(info, &kIID_NULL, &name, 1, 0, &id);
  freeString(name);
  VARIANT result;
  memset(&result, 0, sizeof result);
  DISPPARAMS none = {NULL, NULL, 0, 0};
  if (hr == S_OK)
    hr = info->lpVtbl->Invoke(info, id, &kIID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, NULL, NULL);
  info->lpVtbl->Release(info);
  const int left = TwFreeUnusedLibraries();
  if (hr != S_OK || (result.vt != VT_I4 && result.vt != VT_I2) ||
      (result.vt == VT_I4 ? result.lVal : result.iVal) != 2) {
    fprintf(stderr, "QuantityDecimals gave %08X, vt %d\n", (unsigned)hr, result.vt);
    return 1;
  }
  printf("Tarnwick.SystemInfo: QuantityDecimals 2; %d libraries left loaded\n", left);
  return left == 0 ? 0 : 1;
}
