/*
 * Turns a program identifier into a live object in steps: one registry lookup gives the class
 * identifier, a second gives the library path, and the loaded library's class factory makes the
 * instance. The registry file is read anew for each lookup, so an edit takes effect at the next
 * call. Loaded libraries are kept in a fixed table keyed by path, which LoadLibrary fills and
 * TwFreeUnusedLibraries empties.
 */
#include "server/client/TarnwickClient.h"

#include <ctype.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const IID kIID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID kIID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

/* Limits how many distinct paths can be loaded at once; with all slots taken, LoadLibrary fails
   for a new path until one is freed. */
#define TW_MAX_LIBRARIES 16
#define TW_MAX_LINE 4096

/* A null path marks a free slot, so the zeroed static table starts out empty. The path is a
   private heap copy, freed together with the slot. */
typedef struct LoadedLibrary {
  char* path;
  void* handle;
} LoadedLibrary;

static LoadedLibrary g_libraries[TW_MAX_LIBRARIES];
static char g_registryPath[TW_MAX_LINE];

const char* TwRegistryPath(void) {
  /* A variable set to an empty string counts as unset, here and for HOME; without HOME the path is
     relative to the current directory. */
  const char* path = getenv("TARNWICK_REGISTRY");
  if (path != NULL && *path != '\0') {
    snprintf(g_registryPath, sizeof g_registryPath, "%s", path);
  } else {
    const char* home = getenv("HOME");
    snprintf(g_registryPath, sizeof g_registryPath, "%s/.tarnwick/registry",
             home != NULL && *home != '\0' ? home : ".");
  }
  return g_registryPath;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Writes out only when all digits are valid: "1F" gives 1 * 16 + 15 = 31. The terminating NUL is
   no digit either, so a short string stops the loop at its end. Up to 8 digits fit the result. */
static int ReadHex(const char* s, int digits, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = HexDigit(s[i]);
    if (d < 0) return 0;
    v = v * 16u + (uint32_t)d;
  }
  *out = v;
  return 1;
}

HRESULT TwGuidFromText(const char* text, GUID* out) {
  /* Offsets of the byte pairs in the text without braces; the step from 21 to 24 skips the hyphen
     at 23. */
  static const int kPositions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  if (text == NULL || out == NULL) return E_POINTER;
  size_t length = strlen(text);
  /* Braces are dropped only as a pair, 38 characters becoming 36; a single brace leaves 37 and
     fails the length test. */
  if (length == 38 && text[0] == '{' && text[37] == '}') {
    ++text;
    length = 36;
  }
  /* The length is tested first, which keeps the fixed offsets here and below inside the string. */
  if (length != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return E_INVALIDARG;
  uint32_t v = 0;
  if (!ReadHex(text, 8, &v)) return E_INVALIDARG;
  /* Fields are stored as they are parsed, so out may be partly written when a later one fails. */
  out->Data1 = v;
  if (!ReadHex(text + 9, 4, &v)) return E_INVALIDARG;
  out->Data2 = (uint16_t)v;
  if (!ReadHex(text + 14, 4, &v)) return E_INVALIDARG;
  out->Data3 = (uint16_t)v;
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text + kPositions[i], 2, &v)) return E_INVALIDARG;
    out->Data4[i] = (uint8_t)v;
  }
  return S_OK;
}

static int EqualsNoCase(const char* a, const char* b) {
  while (*a != '\0' && *b != '\0') {
    /* The casts matter because tolower is undefined for a negative char other than EOF. */
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return 0;
    ++a;
    ++b;
  }
  /* Equal only if both strings ended together: "ab" against "abc" stops at NUL and 'c' and gives
     0. */
  return *a == *b;
}

/* Works in place and returns a pointer into the same buffer, so the result lives as long as that
   buffer and must not be freed. */
static char* Trim(char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
    s[--n] = '\0';
  return s;
}

/* Copies the value of key in section of the registry file into out; 1 when found. */
static int RegistryValue(const char* section, const char* key, char* out, size_t size) {
  FILE* file = fopen(TwRegistryPath(), "r");
  if (file == NULL) return 0;
  char line[TW_MAX_LINE];
  int inSection = 0;
  int found = 0;
  while (!found && fgets(line, sizeof line, file) != NULL) {
    char* text = Trim(line);
    const size_t n = strlen(text);
    if (n >= 2 && text[0] == '[' && text[n - 1] == ']') {
      text[n - 1] = '\0';
      /* Each header decides anew, so the next section's header ends the search in this one, and a
         section that appears twice is read in both places. */
      inSection = EqualsNoCase(text + 1, section);
      continue;
    }
    if (!inSection) continue;
    /* Only the first '=' splits the line, so a value may contain more of them. */
    char* eq = strchr(text, '=');
    if (eq == NULL) continue;
    *eq = '\0';
    if (EqualsNoCase(Trim(text), key)) {
      snprintf(out, size, "%s", Trim(eq + 1));
      /* Ends the loop, so the first matching key wins over later duplicates. */
      found = 1;
    }
  }
  fclose(file);
  return found;
}

HRESULT TwCLSIDFromProgID(const char* progId, CLSID* clsid) {
  if (progId == NULL || clsid == NULL) return E_POINTER;
  char section[TW_MAX_LINE];
  char value[TW_MAX_LINE];
  snprintf(section, sizeof section, "ProgID\\%s", progId);
  if (!RegistryValue(section, "CLSID", value, sizeof value)) return CLASS_E_CLASSNOTAVAILABLE;
  /* A malformed identifier in the file is reported like a missing one. */
  return TwGuidFromText(value, clsid) == S_OK ? S_OK : CLASS_E_CLASSNOTAVAILABLE;
}

static void GuidToText(const GUID* g, char* out, size_t size) {
  snprintf(out, size, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned)g->Data1, g->Data2,
           g->Data3, g->Data4[0], g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4], g->Data4[5],
           g->Data4[6], g->Data4[7]);
}

static void* LoadLibrary(const char* path) {
  for (int i = 0; i < TW_MAX_LIBRARIES; ++i) {
    if (g_libraries[i].path != NULL && strcmp(g_libraries[i].path, path) == 0) return g_libraries[i].handle;
  }
  for (int i = 0; i < TW_MAX_LIBRARIES; ++i) {
    if (g_libraries[i].path != NULL) continue;
    /* RTLD_NOW makes unresolved symbols fail here, not in a later call. RTLD_LOCAL keeps one
       library's exports from resolving symbols in another, as these libraries export the same
       entry point names. */
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) return NULL;
    const size_t n = strlen(path) + 1;
    g_libraries[i].path = malloc(n);
    if (g_libraries[i].path == NULL) {
      /* A handle without a recorded path could not be found again to unload it. */
      dlclose(handle);
      return NULL;
    }
    memcpy(g_libraries[i].path, path, n);
    g_libraries[i].handle = handle;
    return handle;
  }
  return NULL;
}

HRESULT TwGetInprocServer(const CLSID* clsid, char* path, size_t size) {
  if (clsid == NULL || path == NULL) return E_POINTER;
  char section[128];
  char text[64];
  char value[TW_MAX_LINE];
  GuidToText(clsid, text, sizeof text);
  snprintf(section, sizeof section, "CLSID\\%s", text);
  if (!RegistryValue(section, "InprocServer32", value, sizeof value)) return CLASS_E_CLASSNOTAVAILABLE;
  /* The terminating NUL needs room too: a path of 10 characters requires a size of 11. */
  if (strlen(value) + 1 > size) return E_INVALIDARG;
  memcpy(path, value, strlen(value) + 1);
  return S_OK;
}

HRESULT TwCreateInstance(const CLSID* clsid, const IID* iid, void** ppv) {
  if (clsid == NULL || iid == NULL || ppv == NULL) return E_POINTER;
  *ppv = NULL;
  char path[TW_MAX_LINE];
  if (TwGetInprocServer(clsid, path, sizeof path) != S_OK) return CLASS_E_CLASSNOTAVAILABLE;
  void* handle = LoadLibrary(path);
  if (handle == NULL) return CLASS_E_CLASSNOTAVAILABLE;
  /* ISO C has no conversion from void* to a function pointer, so the result of dlsym is stored
     through a cast of the variable's address. */
  PFN_DllGetClassObject getClassObject;
  *(void**)&getClassObject = dlsym(handle, "DllGetClassObject");
  if (getClassObject == NULL) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* factory = NULL;
  HRESULT hr = getClassObject(clsid, &kIID_IClassFactory, (void**)&factory);
  if (FAILED(hr)) return hr;
  hr = factory->lpVtbl->CreateInstance(factory, NULL, iid, ppv);
  /* The factory is released whether or not an instance was made; an instance carries its own
     reference. */
  factory->lpVtbl->Release(factory);
  return hr;
}

HRESULT TwCreateObject(const char* progId, IDispatch** out) {
  if (out == NULL) return E_POINTER;
  *out = NULL;
  CLSID clsid;
  const HRESULT hr = TwCLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  return TwCreateInstance(&clsid, &kIID_IDispatch, (void**)out);
}

int TwFreeUnusedLibraries(void) {
  int left = 0;
  for (int i = 0; i < TW_MAX_LIBRARIES; ++i) {
    if (g_libraries[i].path == NULL) continue;
    PFN_DllCanUnloadNow canUnload;
    *(void**)&canUnload = dlsym(g_libraries[i].handle, "DllCanUnloadNow");
    if (canUnload != NULL && canUnload() != S_OK) {
      ++left;
      continue;
    }
    /* The slot is emptied after the library closes, and LoadLibrary can reuse it at once, since it
       searches the whole table and gaps do no harm. */
    dlclose(g_libraries[i].handle);
    free(g_libraries[i].path);
    g_libraries[i].path = NULL;
    g_libraries[i].handle = NULL;
  }
  return left;
}
