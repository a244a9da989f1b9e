/* TarnwickClient: the small client library of a late-bound host, in plain C. It resolves a program
 * identifier to its class identifier through the registry file that DllRegisterServer writes (the path
 * of $TARNWICK_REGISTRY, else $HOME/.tarnwick/registry), loads the registered library with dlopen, and
 * creates an instance through its DllGetClassObject and the class factory.
 *
 * Libraries stay loaded until TwFreeUnusedLibraries finds that their DllCanUnloadNow answers S_OK.
 * Thread-safety: none; call from one thread. */
#ifndef TARNWICK_CLIENT_H
#define TARNWICK_CLIENT_H

#include "server/abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The registry file in use (static storage, overwritten by the next call). */
const char* TwRegistryPath(void);

/* Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); S_OK or E_INVALIDARG. */
HRESULT TwGuidFromText(const char* text, GUID* out);

/* The class identifier of a program identifier (compared without regard to case);
 * CLASS_E_CLASSNOTAVAILABLE when the registry file has none, E_POINTER for null arguments. */
HRESULT TwCLSIDFromProgID(const char* progId, CLSID* clsid);

/* The path of the library registered for a class (its InprocServer32 entry) into path, of size bytes.
 * CLASS_E_CLASSNOTAVAILABLE when the class is not registered, E_POINTER for null arguments,
 * E_INVALIDARG when the path does not fit. */
HRESULT TwGetInprocServer(const CLSID* clsid, char* path, size_t size);

/* A new instance of a registered class, as the interface iid. CLASS_E_CLASSNOTAVAILABLE when the class
 * is not registered or its library cannot be loaded; otherwise what DllGetClassObject or CreateInstance
 * answer. */
HRESULT TwCreateInstance(const CLSID* clsid, const IID* iid, void** ppv);

/* TwCLSIDFromProgID, then TwCreateInstance for IDispatch. */
HRESULT TwCreateObject(const char* progId, IDispatch** out);

/* Unloads every loaded library whose DllCanUnloadNow answers S_OK; returns how many stay loaded. */
int TwFreeUnusedLibraries(void);

#ifdef __cplusplus
}
#endif

#endif /* TARNWICK_CLIENT_H */
