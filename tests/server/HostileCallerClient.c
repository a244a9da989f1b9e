/* A caller that does not play by the rules, in C as a late-bound host is: it loads
 * libtarnwick_automation.so with dlopen and hands the server what a careless or hostile client could.
 * Every case must end in an answer (a result code, an exception record), never a crash, an endless
 * recursion or undefined behaviour; the test also runs under the sanitizer build.
 *
 *   - by-reference variants: one level is decoded; a variant that refers to itself, a long chain, or a
 *     reference to a reference is a type mismatch, as argument and as result slot;
 *   - an object whose QueryInterface answers S_OK for every interface is not taken for one of the
 *     library's own objects;
 *   - dates: the automation range is taken, anything beyond it, the infinities and NaN are refused;
 *   - a string with a NUL character inside is refused as a database path and as a statement;
 *   - a property put of the wrong type is a type mismatch naming the value;
 *   - DllRegisterServer from 16 threads at once, and from several processes, all succeed.
 * It exits non-zero on any failed check. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <dlfcn.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server/abi.h"
#include "server/client/TarnwickClient.h"

#ifndef TARNWICK_AUTOMATION_LIBRARY
#error "TARNWICK_AUTOMATION_LIBRARY names the library under test"
#endif

static const IID kIID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

static PFN_DllRegisterServer pRegister;
static PFN_DllUnregisterServer pUnregister;
static PFN_SysAllocStringLen pSysAllocStringLen;
static PFN_SysFreeString pSysFreeString;
static PFN_VariantClear pVariantClear;

static int g_failures = 0;

#define CHECK(cond, ...)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond); \
      fprintf(stderr, __VA_ARGS__);                                            \
      fputc('\n', stderr);                                                     \
      ++g_failures;                                                            \
    }                                                                          \
  } while (0)

/* A new BSTR of `length` ASCII bytes, NUL characters included. */
static BSTR StrLen(const char* text, size_t length) {
  OLECHAR buffer[2048];
  if (length >= sizeof buffer / sizeof buffer[0]) exit(2);
  for (size_t i = 0; i < length; ++i) buffer[i] = (OLECHAR)(unsigned char)text[i];
  return pSysAllocStringLen(buffer, (UINT)length);
}
static BSTR Str(const char* text) {
  return StrLen(text, strlen(text));
}

static VARIANT VEmpty(void) {
  VARIANT v;
  memset(&v, 0, sizeof v);
  return v;
}
static VARIANT VI4(LONG value) {
  VARIANT v = VEmpty();
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
static VARIANT VR8(double value) {
  VARIANT v = VEmpty();
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}
static VARIANT VStr(const char* text) {
  VARIANT v = VEmpty();
  v.vt = VT_BSTR;
  v.bstrVal = Str(text);
  return v;
}
static VARIANT VDisp(IDispatch* object) {
  VARIANT v = VEmpty();
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  return v;
}
static VARIANT VRefVariant(VARIANT* target) {
  VARIANT v = VEmpty();
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

typedef struct Outcome {
  HRESULT hr;
  UINT argErr;
  SCODE scode;
  VARIANT result;
} Outcome;

static DISPID IdOf(IDispatch* object, const char* name) {
  BSTR wide = Str(name);
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = object->lpVtbl->GetIDsOfNames(object, &kIID_NULL, &wide, 1, 0, &id);
  pSysFreeString(wide);
  CHECK(hr == S_OK, "GetIDsOfNames(%s) gave %08X", name, (unsigned)hr);
  return id;
}

/* Invokes a member by name with rgvarg exactly as given (last argument first); the result through
 * pVarResult unless noResult. The exception record is freed; its scode is kept. */
static Outcome InvokeRaw(IDispatch* object, const char* name, WORD flags, VARIANT* rgvarg, UINT count,
                         int noResult) {
  Outcome out;
  memset(&out, 0, sizeof out);
  out.argErr = 0xFFFFFFFFu;
  DISPID put = DISPID_PROPERTYPUT;
  const int isPut = (flags & DISPATCH_PROPERTYPUT) != 0;
  DISPPARAMS params = {count > 0 ? rgvarg : NULL, isPut ? &put : NULL, count, isPut ? 1u : 0u};
  EXCEPINFO excep;
  memset(&excep, 0, sizeof excep);
  out.hr = object->lpVtbl->Invoke(object, IdOf(object, name), &kIID_NULL, 0, flags, &params,
                                  noResult ? NULL : &out.result, &excep, &out.argErr);
  out.scode = excep.scode;
  pSysFreeString(excep.bstrSource);
  pSysFreeString(excep.bstrDescription);
  pSysFreeString(excep.bstrHelpFile);
  return out;
}

/* A call of one argument; the argument is cleared afterwards. */
static Outcome Call1(IDispatch* object, const char* name, VARIANT arg) {
  Outcome out = InvokeRaw(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &arg, 1, 0);
  pVariantClear(&arg);
  return out;
}

static void Done(Outcome* out) {
  pVariantClear(&out->result);
}

static void Expect(IDispatch* object, const char* name, VARIANT arg, HRESULT hr, const char* what) {
  Outcome out = Call1(object, name, arg);
  CHECK(out.hr == hr, "%s: %08X, not %08X (scode %d)", what, (unsigned)out.hr, (unsigned)hr, (int)out.scode);
  if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW)
    CHECK(out.argErr == 0, "%s: puArgErr %u names the argument", what, out.argErr);
  Done(&out);
}

static IDispatch* NewObject(const char* progId) {
  IDispatch* object = NULL;
  const HRESULT hr = TwCreateObject(progId, &object);
  CHECK(hr == S_OK && object != NULL, "creating %s gave %08X", progId, (unsigned)hr);
  if (object == NULL) exit(1);
  return object;
}

static void Release(IDispatch** object) {
  if (*object != NULL) (*object)->lpVtbl->Release(*object);
  *object = NULL;
}

static int FileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

/* ---- a host object whose QueryInterface says yes to everything ---------------------------------- */

typedef struct Yesman {
  const IDispatchVtbl* lpVtbl;
  int refs;
  int queries;
} Yesman;

static HRESULT Yes_QueryInterface(IDispatch* This, REFIID riid, void** ppv) {
  (void)riid;
  ((Yesman*)This)->refs++;
  ((Yesman*)This)->queries++;
  *ppv = This;
  return S_OK;
}
static ULONG Yes_AddRef(IDispatch* This) {
  return (ULONG)++((Yesman*)This)->refs;
}
static ULONG Yes_Release(IDispatch* This) {
  return (ULONG)--((Yesman*)This)->refs;
}
static HRESULT Yes_GetTypeInfoCount(IDispatch* This, UINT* n) {
  (void)This;
  *n = 0;
  return S_OK;
}
static HRESULT Yes_GetTypeInfo(IDispatch* This, UINT i, LCID lcid, struct ITypeInfo** info) {
  (void)This, (void)i, (void)lcid;
  *info = NULL;
  return E_NOTIMPL;
}
static HRESULT Yes_GetIDsOfNames(IDispatch* This, REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                 DISPID* ids) {
  (void)This, (void)riid, (void)names, (void)lcid;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
static HRESULT Yes_Invoke(IDispatch* This, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                          VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  (void)This, (void)id, (void)riid, (void)lcid, (void)flags, (void)params, (void)result, (void)excep,
      (void)argErr;
  return DISP_E_MEMBERNOTFOUND;
}
static const IDispatchVtbl kYesVtbl = {
    Yes_QueryInterface, Yes_AddRef,        Yes_Release, Yes_GetTypeInfoCount,
    Yes_GetTypeInfo,    Yes_GetIDsOfNames, Yes_Invoke};

/* ---- the cases ----------------------------------------------------------------------------------- */

static void ByReferenceDepth(IDispatch* conn) {
  fprintf(stderr, "-- by-reference depth\n");
  /* One level is the convention and is decoded. */
  VARIANT sql = VStr("create table depth_ok (x)");
  Expect(conn, "ExecuteNative", VRefVariant(&sql), S_OK, "one level of reference");
  pVariantClear(&sql);

  VARIANT self = VEmpty();
  self.vt = VT_BYREF | VT_VARIANT;
  self.pvarVal = &self;
  Outcome out = InvokeRaw(conn, "ExecuteNative", DISPATCH_METHOD, &self, 1, 0);
  CHECK(out.hr == DISP_E_TYPEMISMATCH && out.argErr == 0, "a variant referring to itself: %08X, argErr %u",
        (unsigned)out.hr, out.argErr);
  Done(&out);

  /* 200,000 variants, each referring to the next; the last holds a statement. */
  enum { kChain = 200000 };
  VARIANT* chain = calloc(kChain, sizeof *chain);
  if (chain == NULL) exit(2);
  for (int i = 0; i + 1 < kChain; ++i) chain[i] = VRefVariant(&chain[i + 1]);
  chain[kChain - 1] = VStr("create table depth_chain (x)");
  out = InvokeRaw(conn, "ExecuteNative", DISPATCH_METHOD, &chain[0], 1, 0);
  CHECK(out.hr == DISP_E_TYPEMISMATCH && out.argErr == 0, "a chain of references: %08X", (unsigned)out.hr);
  Done(&out);
  /* Two levels are already refused: the statement is not run. */
  out = InvokeRaw(conn, "ExecuteNative", DISPATCH_METHOD, &chain[kChain - 3], 1, 0);
  CHECK(out.hr == DISP_E_TYPEMISMATCH, "two levels of reference: %08X", (unsigned)out.hr);
  Done(&out);
  pVariantClear(&chain[kChain - 1]);
  free(chain);

  /* A reference to a typed reference. */
  BSTR text = Str("create table depth_typed (x)");
  VARIANT typed = VEmpty();
  typed.vt = VT_BYREF | VT_BSTR;
  typed.pbstrVal = &text;
  Expect(conn, "ExecuteNative", VRefVariant(&typed), DISP_E_TYPEMISMATCH, "a reference to a typed reference");
  pSysFreeString(text);

  /* The result slot of a member (State takes no argument, so its one argument is the slot), referring
   * to itself: answered before the member runs, nothing written. */
  VARIANT slot = VEmpty();
  slot.vt = VT_BYREF | VT_VARIANT;
  slot.pvarVal = &slot;
  out = InvokeRaw(conn, "State", DISPATCH_METHOD, &slot, 1, 1);
  CHECK(out.hr == DISP_E_TYPEMISMATCH && out.argErr == 0,
        "a result slot referring to itself: %08X, argErr %u", (unsigned)out.hr, out.argErr);
  CHECK(slot.vt == (VT_BYREF | VT_VARIANT) && slot.pvarVal == &slot, "the slot is left as it was");
  /* The same slot one level deep receives the result. */
  VARIANT value = VEmpty();
  slot = VRefVariant(&value);
  out = InvokeRaw(conn, "State", DISPATCH_METHOD, &slot, 1, 1);
  CHECK(out.hr == S_OK && value.vt == VT_I4 && value.lVal == 1, "a proper result slot: %08X, vt %d",
        (unsigned)out.hr, value.vt);
  pVariantClear(&value);

  /* The tables of the cases that must not have run are absent: creating them now works. */
  Expect(conn, "ExecuteNative", VStr("create table depth_chain (x)"), S_OK,
         "the chain's statement did not run");
  Expect(conn, "ExecuteNative", VStr("create table depth_typed (x)"), S_OK,
         "the typed statement did not run");
}

static void ForeignObjectsAreNotOurs(IDispatch* conn) {
  fprintf(stderr, "-- a QueryInterface that answers S_OK for everything\n");
  Yesman yes = {&kYesVtbl, 1, 0};
  IDispatch* rs = NewObject("Tarnwick.Recordset");
  /* Recordset.Open(source, conn): a host's object cannot stand for a connection. */
  VARIANT args[2];
  args[1] = VStr("select 1");
  args[0] = VDisp((IDispatch*)&yes);
  Outcome out = InvokeRaw(rs, "Open", DISPATCH_METHOD, args, 2, 0);
  CHECK(out.hr == DISP_E_TYPEMISMATCH && out.argErr == 0, "as a connection: %08X, argErr %u",
        (unsigned)out.hr, out.argErr);
  Done(&out);
  /* The same as VT_UNKNOWN. */
  args[0] = VEmpty();
  args[0].vt = VT_UNKNOWN;
  args[0].punkVal = (IUnknown*)&yes;
  out = InvokeRaw(rs, "Open", DISPATCH_METHOD, args, 2, 0);
  CHECK(out.hr == DISP_E_TYPEMISMATCH && out.argErr == 0, "as an unknown: %08X", (unsigned)out.hr);
  Done(&out);
  /* Where any object is taken it is used by name, and its missing members are errors, not a crash. */
  IDispatch* strategy = NewObject("Tarnwick.clsSettleStrategy");
  VARIANT init[4];
  VARIANT result = VEmpty();
  init[3] = VDisp((IDispatch*)&yes);
  init[2] = VDisp((IDispatch*)&yes);
  init[1] = VDisp(conn);
  init[0] = VRefVariant(&result);
  out = InvokeRaw(strategy, "InitStrategy", DISPATCH_METHOD, init, 4, 1);
  CHECK(out.hr == S_OK || out.hr == DISP_E_EXCEPTION || out.hr == DISP_E_TYPEMISMATCH,
        "InitStrategy with a host object: %08X", (unsigned)out.hr);
  pVariantClear(&result);
  Release(&strategy);

  /* One of our own objects passed as VT_UNKNOWN is still ours. */
  args[0] = VEmpty();
  args[0].vt = VT_UNKNOWN;
  args[0].punkVal = (IUnknown*)conn;
  out = InvokeRaw(rs, "Open", DISPATCH_METHOD, args, 2, 0);
  CHECK(out.hr == S_OK, "our connection as an unknown: %08X (scode %d)", (unsigned)out.hr, (int)out.scode);
  Done(&out);
  pVariantClear(&args[1]);
  Release(&rs);
  CHECK(yes.refs == 1, "every reference of the host's object was given back (%d)", yes.refs);
}

static void Dates(void) {
  fprintf(stderr, "-- dates\n");
  IDispatch* rs = NewObject("Tarnwick.Recordset");
  {
    VARIANT args[2];
    args[1] = VStr("x");
    args[0] = VStr("int");
    Outcome out = InvokeRaw(rs, "AppendField", DISPATCH_METHOD, args, 2, 0);
    Done(&out);
    pVariantClear(&args[0]);
    pVariantClear(&args[1]);
    out = InvokeRaw(rs, "OpenFabricated", DISPATCH_METHOD, NULL, 0, 0);
    CHECK(out.hr == S_OK, "OpenFabricated");
    Done(&out);
  }
  static const struct {
    double serial;
    HRESULT hr;
    const char* what;
  } cases[] = {
      {46023.0, S_OK, "2026-01-01"},
      {-657434.0, S_OK, "100-01-01, the first day"},
      {2958465.75, S_OK, "9999-12-31 18:00, the last day"},
      {2958466.0, DISP_E_OVERFLOW, "10000-01-01"},
      {-657435.0, DISP_E_OVERFLOW, "99-12-31"},
      {1e300, DISP_E_OVERFLOW, "1e300"},
      {-1e300, DISP_E_OVERFLOW, "-1e300"},
      {0, DISP_E_OVERFLOW, "+infinity"},
      {0, DISP_E_OVERFLOW, "-infinity"},
      {0, DISP_E_TYPEMISMATCH, "NaN"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    double serial = cases[i].serial;
    if (strcmp(cases[i].what, "+infinity") == 0) serial = INFINITY;
    if (strcmp(cases[i].what, "-infinity") == 0) serial = -INFINITY;
    if (strcmp(cases[i].what, "NaN") == 0) serial = NAN;
    /* FindField(name) reads its argument as text, which is where an unchecked date went wrong. */
    VARIANT date = VEmpty();
    date.vt = VT_DATE;
    date.date = serial;
    Expect(rs, "FindField", date, cases[i].hr, cases[i].what);
    VARIANT byRef = VEmpty();
    byRef.vt = VT_BYREF | VT_DATE;
    byRef.pdate = &serial;
    Outcome out = InvokeRaw(rs, "FindField", DISPATCH_METHOD, &byRef, 1, 0);
    CHECK(out.hr == cases[i].hr, "%s by reference: %08X", cases[i].what, (unsigned)out.hr);
    Done(&out);
    /* A Variant parameter takes the date as it is, so the check is at the door, not in a conversion. */
    VARIANT args[2];
    args[1] = VI4(0);
    args[0] = VEmpty();
    args[0].vt = VT_DATE;
    args[0].date = serial;
    out = InvokeRaw(rs, "SetValue", DISPATCH_METHOD, args, 2, 0);
    CHECK(cases[i].hr == S_OK ? out.hr != DISP_E_OVERFLOW && out.hr != DISP_E_TYPEMISMATCH
                              : out.hr == cases[i].hr,
          "%s as a Variant: %08X", cases[i].what, (unsigned)out.hr);
    Done(&out);
  }
  Release(&rs);
}

static void EmbeddedNul(const char* dir) {
  fprintf(stderr, "-- NUL inside a string\n");
  char path[1200], withNul[1300];
  snprintf(path, sizeof path, "%s/nul.db", dir);
  unlink(path);
  const int n = snprintf(withNul, sizeof withNul, "%s%cx", path, '\0');
  IDispatch* conn = NewObject("Tarnwick.Connection");
  VARIANT arg = VEmpty();
  arg.vt = VT_BSTR;
  arg.bstrVal = StrLen(withNul, (size_t)n);
  Outcome out = Call1(conn, "Open", arg);
  CHECK(out.hr == DISP_E_EXCEPTION && out.scode == 3001, "a path with a NUL: %08X scode %d", (unsigned)out.hr,
        (int)out.scode);
  Done(&out);
  CHECK(!FileExists(path), "the part before the NUL was not opened (%s)", path);
  Expect(conn, "Open", VStr(path), S_OK, "the path without the NUL");

  static const char kStatement[] = "create table nul_a (x)\0; create table nul_b (x)";
  arg = VEmpty();
  arg.vt = VT_BSTR;
  arg.bstrVal = StrLen(kStatement, sizeof kStatement - 1);
  out = Call1(conn, "Execute", arg);
  CHECK(out.hr == DISP_E_EXCEPTION, "a statement with a NUL: %08X scode %d", (unsigned)out.hr,
        (int)out.scode);
  Done(&out);
  arg = VEmpty();
  arg.vt = VT_BSTR;
  arg.bstrVal = StrLen(kStatement, sizeof kStatement - 1);
  out = Call1(conn, "ExecuteNative", arg);
  CHECK(out.hr == DISP_E_EXCEPTION && out.scode == 3001, "a native statement with a NUL: %08X",
        (unsigned)out.hr);
  Done(&out);
  Expect(conn, "ExecuteNative", VStr("create table nul_a (x)"), S_OK, "the part before the NUL did not run");
  Release(&conn);
}

static void PutOfTheWrongType(void) {
  fprintf(stderr, "-- property puts\n");
  IDispatch* info = NewObject("Tarnwick.SystemInfo");
  IDispatch* other = NewObject("Tarnwick.ErrorList");
  static const struct {
    int kind; /* 0 text, 1 object, 2 double, 3 Null */
    const char* text;
    double number;
    HRESULT hr;
    LONG after;
  } cases[] = {
      {2, NULL, 4, S_OK, 4},
      {0, "abc", 0, DISP_E_TYPEMISMATCH, 4},
      {1, NULL, 0, DISP_E_TYPEMISMATCH, 4},
      {3, NULL, 0, DISP_E_TYPEMISMATCH, 4},
      {2, NULL, 1e10, DISP_E_OVERFLOW, 4},
      {0, "3", 0, S_OK, 3},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    VARIANT value = VEmpty();
    switch (cases[i].kind) {
      case 0:
        value = VStr(cases[i].text);
        break;
      case 1:
        value = VDisp(other);
        break;
      case 2:
        value = VR8(cases[i].number);
        break;
      default:
        value.vt = VT_NULL;
        break;
    }
    Outcome out = InvokeRaw(info, "QuantityDecimals", DISPATCH_PROPERTYPUT, &value, 1, 1);
    CHECK(out.hr == cases[i].hr, "put case %zu: %08X, not %08X (scode %d)", i, (unsigned)out.hr,
          (unsigned)cases[i].hr, (int)out.scode);
    if (cases[i].hr != S_OK) CHECK(out.argErr == 0, "put case %zu names the value (%u)", i, out.argErr);
    if (cases[i].kind == 0) pVariantClear(&value);
    out = InvokeRaw(info, "QuantityDecimals", DISPATCH_PROPERTYGET, NULL, 0, 0);
    const LONG now = out.result.vt == VT_I2 ? out.result.iVal : out.result.vt == VT_I4 ? out.result.lVal : -1;
    CHECK(out.hr == S_OK && now == cases[i].after, "after put case %zu the property reads %d", i, (int)now);
    Done(&out);
  }
  Release(&other);
  Release(&info);
}

/* ---- registration from many callers ------------------------------------------------------------- */

enum { kThreads = 16 };
static pthread_barrier_t g_start;
static HRESULT g_registered[kThreads];

static void* RegisterOnce(void* arg) {
  const size_t i = (size_t)arg;
  pthread_barrier_wait(&g_start);
  g_registered[i] = pRegister();
  return NULL;
}

static char* ReadAll(const char* path) {
  FILE* f = fopen(path, "r");
  if (f == NULL) return NULL;
  char* text = calloc(1, 1 << 16);
  if (text != NULL && fread(text, 1, (1 << 16) - 1, f) == 0) text[0] = '\0';
  fclose(f);
  return text;
}

/* The files in dir beside the registry: only it and its lock may be left. */
static void CheckNoTemporaryFiles(const char* dir) {
  DIR* d = opendir(dir);
  if (d == NULL) return;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (strncmp(e->d_name, "registry", 8) != 0) continue;
    CHECK(strcmp(e->d_name, "registry") == 0 || strcmp(e->d_name, "registry.lock") == 0,
          "a temporary file is left: %s", e->d_name);
  }
  closedir(d);
}

static void ConcurrentRegistration(const char* dir, const char* registry) {
  fprintf(stderr, "-- concurrent registration\n");
  FILE* f = fopen(registry, "w");
  if (f == NULL) exit(2);
  fputs("[CLSID\\{00000000-1111-2222-3333-444444444444}]\nProgID=Other.Thing\n", f);
  fclose(f);

  pthread_barrier_init(&g_start, NULL, kThreads);
  pthread_t threads[kThreads];
  for (size_t i = 0; i < kThreads; ++i) pthread_create(&threads[i], NULL, RegisterOnce, (void*)i);
  for (size_t i = 0; i < kThreads; ++i) pthread_join(threads[i], NULL);
  pthread_barrier_destroy(&g_start);
  for (size_t i = 0; i < kThreads; ++i)
    CHECK(g_registered[i] == S_OK, "thread %zu: DllRegisterServer gave %08X", i, (unsigned)g_registered[i]);

  /* Four processes, each unregistering and registering again eight times: every call succeeds, and
   * the last registration stands whole. */
  pid_t children[4];
  for (int c = 0; c < 4; ++c) {
    children[c] = fork();
    if (children[c] == 0) {
      int bad = 0;
      for (int k = 0; k < 8; ++k) bad += pUnregister() != S_OK || pRegister() != S_OK;
      _exit(bad == 0 ? 0 : 1);
    }
  }
  for (int c = 0; c < 4; ++c) {
    int status = 0;
    waitpid(children[c], &status, 0);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "process %d: a registration call failed", c);
  }
  CHECK(pRegister() == S_OK, "a last registration");

  char* text = ReadAll(registry);
  CHECK(text != NULL && strstr(text, "Other.Thing") != NULL, "the other program's entry stays");
  CHECK(text != NULL && strstr(text, "ProgID=Tarnwick.clsSettleStrategy") != NULL &&
            strstr(text, "[ProgID\\Tarnwick.SystemInfo]") != NULL,
        "the registry holds the classes:\n%s", text != NULL ? text : "");
  free(text);
  CLSID clsid;
  CHECK(TwCLSIDFromProgID("Tarnwick.clsSettleStrategy", &clsid) == S_OK, "the client resolves a class");
  CheckNoTemporaryFiles(dir);
}

int main(void) {
  char dir[1024], registry[1100], database[1100];
  snprintf(dir, sizeof dir, "%s/hostile-caller", TARNWICK_TEST_WORKDIR);
  mkdir(dir, 0755);
  snprintf(registry, sizeof registry, "%s/registry", dir);
  snprintf(database, sizeof database, "%s/hostile.db", dir);
  unlink(database);
  unlink(registry);
  setenv("TARNWICK_REGISTRY", registry, 1);

  void* library = dlopen(TARNWICK_AUTOMATION_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  *(void**)&pRegister = dlsym(library, "DllRegisterServer");
  *(void**)&pUnregister = dlsym(library, "DllUnregisterServer");
  *(void**)&pSysAllocStringLen = dlsym(library, "Tarnwick_SysAllocStringLen");
  *(void**)&pSysFreeString = dlsym(library, "Tarnwick_SysFreeString");
  *(void**)&pVariantClear = dlsym(library, "Tarnwick_VariantClear");
  if (!pRegister || !pUnregister || !pSysAllocStringLen || !pSysFreeString || !pVariantClear) {
    fprintf(stderr, "the library lacks an entry point\n");
    return 1;
  }

  ConcurrentRegistration(dir, registry);

  IDispatch* conn = NewObject("Tarnwick.Connection");
  Expect(conn, "Open", VStr(database), S_OK, "opening the database");
  ByReferenceDepth(conn);
  ForeignObjectsAreNotOurs(conn);
  Release(&conn);
  Dates();
  EmbeddedNul(dir);
  PutOfTheWrongType();

  CHECK(pUnregister() == S_OK, "DllUnregisterServer");
  CHECK(TwFreeUnusedLibraries() == 0, "the client library unloads what it loaded");
  dlclose(library);
  if (g_failures != 0) {
    fprintf(stderr, "%d checks failed\n", g_failures);
    return 1;
  }
  fprintf(stderr, "all checks passed\n");
  return 0;
}
