/* The whole road of one receipt, driven the way a late-bound host drives the automation server: a C
 * program that loads libtarnwick_automation.so with dlopen, registers it, creates the public classes and
 * the library's outside objects by program identifier (through the plain-C client library), implements
 * its own SystemInfo and LoginContext as dispatch objects, and calls everything by dispatch identifier,
 * then once more by name. It exits non-zero on any failed check.
 *
 * The receipt: order line 1 of vendor V1 for 10 units of P1 with materials M1 (20 for the line) and M2
 * (5), both rescaled with the line (bFVQty 1); 5 units received, so M1 needs 10 and M2 2.50. Open issue
 * rows of V1, in list order: AutoID 1 (M1, 6 at 2.00, 2026-01-05), 3 (M2, 3 at 1.50, 2026-01-07), 2
 * (M1, 8 at 2.50, 2026-01-10); row 4 belongs to V2 and is not listed. By-order materials, by-inventory
 * attach: M1 takes 6 from row 1 and 4 from row 2 (12.00 + 10.00), M2 takes 2.50 from row 3 (3.75); the
 * receipt's material fee is 25.75. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/abi.h"
#include "server/client/TarnwickClient.h"

#ifndef TARNWICK_AUTOMATION_LIBRARY
#error "TARNWICK_AUTOMATION_LIBRARY names the library under test"
#endif

/* Passed as the reserved riid argument of GetIDsOfNames and Invoke, which the IDispatch contract
   requires to be the null identifier. */
static const IID kIID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
static const IID kIID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID kIID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID kIID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

/* Dispatch identifiers of the type library. */
enum {
  /* An identifier has meaning only together with its interface, which is why values repeat:
     0x60030000 serves GetSettleMaterials, GetStandardMaterials and GetOMOutList. Sending one to
     the wrong object may call a different member instead of failing. */
  kAllowSettle = 0x60030002,
  kBatchMaterialSettle = 0x60030003,
  kCheckOMOut = 0x60030004,
  kGetOMOutListForSettle = 0x60030005,
  kGetStandardMaterialsForSettle = 0x60030006,
  kInitStrategy = 0x60030007,
  kSpreadUsedMaterialsForOMIn = 0x60030008,
  kGetSettleMaterials = 0x60030000,
  kGetAttachMode = 0x60030001,
  kGetStandardMaterials = 0x60030000,
  kInitSettleMaterials = 0x60030001,
  kGetOMOutList = 0x60030000,
  kGetMaterialItemByOMOutItem = 0x60030001,
  kInitAttachMode = 0x60030003
};

/* Filled in by main through dlsym, so no helper that builds or frees a string may run before that.
   Strings cross the boundary in both directions, and going through the library's own functions
   keeps allocation and release on the same allocator. */
static PFN_SysAllocString pSysAllocString;
static PFN_SysFreeString pSysFreeString;
static PFN_SysStringLen pSysStringLen;
static PFN_VariantClear pVariantClear;

static int g_failures = 0;

/* A failed check is counted and the run goes on, so code that depends on the checked condition
   still needs its own guard. The message arguments are evaluated only on failure; where they
   contain a call such as ItemNumber, the value is fetched a second time for the message. */
#define CHECK(cond, ...)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond); \
      fprintf(stderr, __VA_ARGS__);                                            \
      fputc('\n', stderr);                                                     \
      ++g_failures;                                                            \
    }                                                                          \
  } while (0)

/* ---- strings and variants ------------------------------------------------------------------------ */

/* A new BSTR from UTF-8 text (characters of the basic plane suffice here). */
static BSTR Str(const char* text) {
  OLECHAR buffer[1024];
  size_t n = 0;
  const unsigned char* s = (const unsigned char*)text;
  /* One element stays reserved for the terminator, so text beyond 1023 units is cut off without an
     error. The longest SQL statement used here has to fit. */
  while (*s != 0 && n + 1 < sizeof buffer / sizeof buffer[0]) {
    unsigned cp = *s++;
    if (cp >= 0xE0) {
      /* Three-byte sequence: the bytes E5 A7 94 give 0x5000 | 0x09C0 | 0x14 = 0x59D4, the first
         character of the business type in the test rows. The input must be well-formed UTF-8,
         because the continuation bytes are read without a check. */
      cp = ((cp & 0x0F) << 12) | ((unsigned)(s[0] & 0x3F) << 6) | (unsigned)(s[1] & 0x3F);
      s += 2;
    } else if (cp >= 0xC0) {
      cp = ((cp & 0x1F) << 6) | (unsigned)(s[0] & 0x3F);
      s += 1;
    }
    buffer[n++] = (OLECHAR)cp;
  }
  buffer[n] = 0;
  return pSysAllocString(buffer);
}

/* The ASCII text of a BSTR into out (other characters as '?'). */
static const char* Ascii(BSTR text, char* out, size_t size) {
  size_t n = 0;
  /* A null BSTR counts as empty text, so a missing description can be printed like any other. The
     output needs room for at least the terminator. */
  const UINT length = text != NULL ? pSysStringLen(text) : 0;
  for (UINT i = 0; i < length && n + 1 < size; ++i) out[n++] = text[i] < 128 ? (char)text[i] : '?';
  out[n] = '\0';
  return out;
}

static VARIANT VEmpty(void) {
  VARIANT v;
  /* Clearing the whole structure sets vt to VT_EMPTY, which is zero, and leaves no stray bytes in
     the union for the constructors that build on this one. */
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
/* Owns its string: clear it after the call. */
static VARIANT VStr(const char* text) {
  VARIANT v = VEmpty();
  v.vt = VT_BSTR;
  v.bstrVal = Str(text);
  return v;
}
/* An object passed by reference, as the in/out parameters of the public classes take it. */
static VARIANT VRef(IDispatch** object) {
  /* The variant holds the address of the caller's variable, so that variable must outlive the call
     and the callee may replace the object in it. The variant owns no reference, which is why the
     callers don't clear it. */
  VARIANT v = VEmpty();
  v.vt = VT_BYREF | VT_DISPATCH;
  v.ppdispVal = object;
  return v;
}
static VARIANT VDisp(IDispatch* object) {
  VARIANT v = VEmpty();
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  return v;
}

/* Reads the numeric types the server may answer with. A Boolean True comes out as -1, not 1, and
   an unexpected type gives -99999, a value that no check here expects, so a wrong type shows up as
   a failed comparison. */
static double Number(const VARIANT* v) {
  switch (v->vt) {
    case VT_I2:
      return v->iVal;
    case VT_I4:
      return v->lVal;
    case VT_R8:
      return v->dblVal;
    case VT_BOOL:
      return v->boolVal;
    default:
      return -99999;
  }
}

/* Amounts are products of doubles, so they are compared within 1e-9 in either direction. A NaN
   makes both comparisons false and therefore fails. */
static int Near(double a, double b) {
  return a - b < 1e-9 && b - a < 1e-9;
}

/* ---- calls --------------------------------------------------------------------------------------- */

static int g_byName = 0;

/* The name with the case of every other letter turned, so that name lookup must ignore case. */
static void Twist(const char* name, char* out, size_t size) {
  size_t i = 0;
  for (; name[i] != '\0' && i + 1 < size; ++i) {
    char c = name[i];
    /* Letters at odd positions change case and the rest stay: InitStrategy becomes INiTSTrAtEgY.
       The 32 is the ASCII distance between upper and lower case. */
    if (i % 2 == 1) c = (char)(c >= 'a' && c <= 'z' ? c - 32 : (c >= 'A' && c <= 'Z' ? c + 32 : c));
    out[i] = c;
  }
  out[i] = '\0';
}

static DISPID IdOf(IDispatch* object, const char* name) {
  BSTR wide = Str(name);
  /* Preset so that a failed lookup returns an identifier which names no member. The caller still
     goes on to Invoke with it, and that call then reports a second failure. */
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = object->lpVtbl->GetIDsOfNames(object, &kIID_NULL, &wide, 1, 0, &id);
  pSysFreeString(wide);
  CHECK(hr == S_OK, "GetIDsOfNames(%s) gave %08X", name, (unsigned)hr);
  return id;
}

/* The dispatch identifier of a member: the fixed one, or in the by-name round the one its (twisted)
 * name resolves to, which must be the same. */
static DISPID Member(IDispatch* object, const char* name, DISPID id) {
  /* The switch affects only the public classes called through Member. Outside objects are resolved
     by name on each call in Do and Put, whichever round is running. */
  if (!g_byName) return id;
  char twisted[128];
  Twist(name, twisted, sizeof twisted);
  const DISPID resolved = IdOf(object, twisted);
  CHECK(resolved == id, "%s resolves to %08X, not %08X", twisted, (unsigned)resolved, (unsigned)id);
  return resolved;
}

/* Invokes with the arguments first to last; with slot, the result comes back in a last by-reference
 * VARIANT (the convention of the public classes), otherwise through pVarResult. */
static HRESULT CallRaw(IDispatch* object, DISPID id, WORD flags, int argc, const VARIANT* args, int slot,
                       VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  /* Room for sixteen entries including the result slot; nothing checks the count. The longest call
     here uses seven. */
  VARIANT rgvarg[16];
  const int total = argc + (slot ? 1 : 0);
  /* Invoke expects its arguments in reverse. With three arguments and a slot, total is 4: args[0]
     goes to rgvarg[3], args[2] to rgvarg[1], and rgvarg[0] is left for the result. The copies are
     shallow, so strings still belong to the caller. */
  for (int i = 0; i < argc; ++i) rgvarg[total - 1 - i] = args[i];
  if (slot) {
    rgvarg[0] = VEmpty();
    rgvarg[0].vt = VT_BYREF | VT_VARIANT;
    rgvarg[0].pvarVal = result;
  }
  DISPPARAMS params = {total > 0 ? rgvarg : NULL, NULL, (UINT)total, 0};
  *result = VEmpty();
  /* Zeroed before the call because a successful Invoke need not touch the record, and FreeExcep
     would otherwise pass stack garbage to the string functions. */
  if (excep != NULL) memset(excep, 0, sizeof *excep);
  /* The result has a single way back: with a slot pVarResult is null, so a server that answered
     only through pVarResult would leave the result empty and fail the caller's check. */
  return object->lpVtbl->Invoke(object, id, &kIID_NULL, 0, flags, &params, slot ? NULL : result, excep,
                                argErr);
}

static void ReportFailure(const char* what, HRESULT hr, EXCEPINFO* excep) {
  char description[512];
  Ascii(excep->bstrDescription, description, sizeof description);
  fprintf(stderr, "%s failed: %08X (scode %d) %s\n", what, (unsigned)hr, (int)excep->scode, description);
  ++g_failures;
}

/* The strings of an exception record belong to the caller of Invoke. Clearing the record
   afterwards prevents a second release if it is passed here again. */
static void FreeExcep(EXCEPINFO* excep) {
  pSysFreeString(excep->bstrSource);
  pSysFreeString(excep->bstrDescription);
  pSysFreeString(excep->bstrHelpFile);
  memset(excep, 0, sizeof *excep);
}

/* A member of a public class, the result through the last out parameter. */
static VARIANT Call(IDispatch* object, const char* name, DISPID id, int argc, const VARIANT* args) {
  VARIANT result;
  EXCEPINFO excep;
  const HRESULT hr =
      CallRaw(object, Member(object, name, id), DISPATCH_METHOD, argc, args, 1, &result, &excep, NULL);
  /* A failure is counted but the result is still returned. It started as empty, so the caller's
     own check on it usually fails as well, and the first message on stderr is the one to read. */
  if (hr != S_OK) ReportFailure(name, hr, &excep);
  FreeExcep(&excep);
  return result;
}

/* A member of an outside object, by name, the result through pVarResult. */
static VARIANT Do(IDispatch* object, const char* name, int argc, const VARIANT* args) {
  VARIANT result;
  EXCEPINFO excep;
  /* Both flags are sent, as a late-bound host does when it can't tell from the syntax whether a
     name is a method or a property. */
  const HRESULT hr = CallRaw(object, IdOf(object, name), DISPATCH_METHOD | DISPATCH_PROPERTYGET, argc, args,
                             0, &result, &excep, NULL);
  if (hr != S_OK) ReportFailure(name, hr, &excep);
  FreeExcep(&excep);
  return result;
}

static void Put(IDispatch* object, const char* name, VARIANT value) {
  /* A property put has to pass its value as a named argument with this special identifier. The
     value is not cleared here, so a caller that passes a string keeps ownership of it. */
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&value, &put, 1, 1};
  EXCEPINFO excep;
  memset(&excep, 0, sizeof excep);
  const HRESULT hr = object->lpVtbl->Invoke(object, IdOf(object, name), &kIID_NULL, 0, DISPATCH_PROPERTYPUT,
                                            &params, NULL, &excep, NULL);
  if (hr != S_OK) ReportFailure(name, hr, &excep);
  FreeExcep(&excep);
}

/* Runs a statement through the outside connection. */
static void Sql(IDispatch* conn, const char* method, const char* sql) {
  VARIANT arg = VStr(sql);
  VARIANT r = Do(conn, method, 1, &arg);
  pVariantClear(&arg);
  /* The statement's answer is of no interest, but it may own a string or an object and has to be
     cleared all the same. */
  pVariantClear(&r);
}

static double NumberOf(IDispatch* object, const char* name, int argc, VARIANT* args) {
  VARIANT r = Do(object, name, argc, args);
  const double value = Number(&r);
  pVariantClear(&r);
  return value;
}

static double ItemNumber(IDispatch* vo, int position, const char* field) {
  /* Positions count from 1. Only the field name owns memory, so it is the only argument cleared. */
  VARIANT args[2] = {VI4(position), VStr(field)};
  const double value = NumberOf(vo, "ItemValue", 2, args);
  pVariantClear(&args[1]);
  return value;
}

/* Reads from the row the record set currently stands on, so the caller has to position it first
   with MoveFirst, MoveNext or a filter. */
static double Field(IDispatch* rs, const char* field) {
  VARIANT arg = VStr(field);
  const double value = NumberOf(rs, "Value", 1, &arg);
  pVariantClear(&arg);
  return value;
}

static void SetField(IDispatch* rs, const char* field, VARIANT value) {
  VARIANT args[2] = {VStr(field), value};
  VARIANT r = Do(rs, "SetValue", 2, args);
  pVariantClear(&args[0]);
  /* Takes over the value and clears it after the call, which lets callers write VStr directly in
     the argument list. A variant passed in must not be used again afterwards. */
  pVariantClear(&args[1]);
  pVariantClear(&r);
}

static void Filter(IDispatch* rs, const char* criteria) {
  VARIANT arg = VStr(criteria);
  VARIANT r = Do(rs, "SetFilter", 1, &arg);
  pVariantClear(&arg);
  pVariantClear(&r);
}

static int IsTrue(const VARIANT* v) {
  /* Accepts just the Boolean type with VARIANT_TRUE, which is -1. An integer 1, or a Boolean
     holding 1, doesn't pass, because late-bound hosts can compare against True literally. */
  return v->vt == VT_BOOL && v->boolVal == VARIANT_TRUE;
}

static IDispatch* NewObject(const char* progId) {
  IDispatch* object = NULL;
  const HRESULT hr = TwCreateObject(progId, &object);
  CHECK(hr == S_OK && object != NULL, "creating %s gave %08X", progId, (unsigned)hr);
  /* Nothing after this point can work without the object, so this ends the program at once instead
     of counting the failure and going on. */
  if (object == NULL) exit(1);
  return object;
}

/* Setting the pointer to null makes a repeated call harmless. It takes the address because in/out
   parameters may have replaced the object, and the current one is what must be released. */
static void Release(IDispatch** object) {
  if (*object != NULL) (*object)->lpVtbl->Release(*object);
  *object = NULL;
}

/* ---- the host's own SystemInfo and LoginContext -------------------------------------------------- */

enum { kSystemInfo, kLoginContext };

/* The vtable pointer has to stay the first member: the component sees a pointer to this structure
   as an IDispatch, and the Host functions cast it back. Instances live on main's stack and are
   never freed, so refs is purely a count that main checks at the end. */
typedef struct HostObject {
  const IDispatchVtbl* lpVtbl;
  int refs;
  int kind;
  int modeReads; /* how often iSettleMaterialMode and iSettleAttachMode were read */
} HostObject;

/* The position in this list fixes the identifier: Host_GetIDsOfNames answers index + 1, and
   Host_Invoke switches on that number. QuantityDecimals is 1 and iSettleAttachMode is 6, so
   reordering the names means renumbering the cases. */
static const char* const kSystemInfoNames[] = {"QuantityDecimals",    "CurrentPeriod",
                                               "PeriodEndDate",       "MaxOMOutRows",
                                               "iSettleMaterialMode", "iSettleAttachMode"};
static const char* const kLoginNames[] = {"ContextKey"};

static int SameIid(const IID* a, const IID* b) {
  return memcmp(a, b, sizeof *a) == 0;
}

static HRESULT Host_QueryInterface(IDispatch* This, REFIID riid, void** ppv) {
  /* Only these two interfaces are offered, both by the same pointer, and each success adds a
     reference that the component has to release. */
  if (SameIid(riid, &kIID_IUnknown) || SameIid(riid, &kIID_IDispatch)) {
    ((HostObject*)This)->refs++;
    *ppv = This;
    return S_OK;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}
static ULONG Host_AddRef(IDispatch* This) {
  return (ULONG)++((HostObject*)This)->refs;
}
/* Reaching zero frees nothing. A release too many therefore shows up as a wrong count in main and
   not as a crash here. */
static ULONG Host_Release(IDispatch* This) {
  return (ULONG)--((HostObject*)This)->refs;
}
static HRESULT Host_GetTypeInfoCount(IDispatch* This, UINT* n) {
  (void)This;
  *n = 0;
  return S_OK;
}
static HRESULT Host_GetTypeInfo(IDispatch* This, UINT i, LCID lcid, struct ITypeInfo** info) {
  (void)This, (void)i, (void)lcid;
  *info = NULL;
  return E_NOTIMPL;
}

/* Compares without regard to ASCII case. A shorter wide string stops at its own terminator, which
   differs from the next letter, and the last line rejects one that is longer. */
static int NameIs(const OLECHAR* wide, const char* name) {
  for (; *name != '\0'; ++wide, ++name) {
    OLECHAR a = *wide, b = (OLECHAR)(unsigned char)*name;
    if (a >= 'A' && a <= 'Z') a = (OLECHAR)(a + 32);
    if (b >= 'A' && b <= 'Z') b = (OLECHAR)(b + 32);
    if (a != b) return 0;
  }
  return *wide == 0;
}

static HRESULT Host_GetIDsOfNames(IDispatch* This, REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                  DISPID* ids) {
  (void)riid, (void)lcid;
  const HostObject* host = (const HostObject*)This;
  const char* const* table = host->kind == kSystemInfo ? kSystemInfoNames : kLoginNames;
  /* These counts must match the lengths of the two name tables; too small a number hides names and
     too large a number reads past the table. */
  const int n = host->kind == kSystemInfo ? 6 : 1;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  for (int i = 0; i < n; ++i) {
    if (NameIs(names[0], table[i])) {
      ids[0] = i + 1;
      /* Only the member name in names[0] is looked up. Further entries would be parameter names,
         which this object doesn't have, so they stay unknown and the call reports that even though
         the member itself was found. */
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

static HRESULT Host_Invoke(IDispatch* This, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  (void)riid, (void)lcid, (void)excep, (void)argErr;
  HostObject* host = (HostObject*)This;
  /* Refuses property puts: the component may read the host's objects but has no way to change
     them. */
  if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
  if (result == NULL) return E_POINTER;
  if (host->kind == kLoginContext) {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_BSTR;
    /* A new string on each call, because the receiver owns the result and frees it. */
    result->bstrVal = Str("host-login@tarnwick");
    return S_OK;
  }
  switch (id) {
    case 1:
      /* Deliberately a 16-bit integer while the other numbers are 32-bit ones, so the component
         has to accept either width from a host. */
      result->vt = VT_I2, result->iVal = 2;
      return S_OK;
    case 2:
      result->vt = VT_I4, result->lVal = 1;
      return S_OK;
    case 3:
      /* The one member with a parameter. The count is checked but the period passed in is not
         looked at, so the same end date is given for whatever period is asked. */
      if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      result->vt = VT_BSTR;
      result->bstrVal = Str("2026-01-31");
      return S_OK;
    case 4:
      /* The road still expects three rows with this answer, so a maximum of 0 must not be taken as
         a limit of no rows. */
      result->vt = VT_I4, result->lVal = 0;
      return S_OK;
    case 5:
      /* The counter lets RunManager prove that the mode was really fetched from this object and
         not assumed. */
      host->modeReads++, result->vt = VT_I4, result->lVal = 1;
      return S_OK;
    case 6:
      host->modeReads++, result->vt = VT_I4, result->lVal = 2;
      return S_OK;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

/* The order is the binary layout of IDispatch, the three IUnknown functions first. Swapping two
   entries of compatible type would compile and then call the wrong function. */
static const IDispatchVtbl kHostVtbl = {
    Host_QueryInterface, Host_AddRef,        Host_Release, Host_GetTypeInfoCount,
    Host_GetTypeInfo,    Host_GetIDsOfNames, Host_Invoke};

/* ---- the database -------------------------------------------------------------------------------- */

static void FillDatabase(IDispatch* conn) {
  /* Rows 1 and 2 hold NULL and 0 as the quantity already settled, and the road expects both to be
     fully open. Row 2 has a later date than row 3, so listing by AutoID instead of by date would
     give a different order and fail. */
  static const char* const statements[] = {
      "insert into Inventory (cinvcode, cinvname) values ('P1', 'Product'), ('M1', 'Steel'), ('M2', 'Paint')",
      "insert into om_order_lines (iomodid, ccode, cvencode, cinvcode, iquantity) values (1, 'OM001', 'V1', "
      "'P1', 10)",
      "insert into om_order_materials (momaterialsid, iomodid, cinvcode, iquantity, bFVQty) values "
      "(1, 1, 'M1', 20, 1), (2, 1, 'M2', 5, 1)",
      "insert into recordoutlist (AutoID, cvouchtype, cbustype, ccode, ddate, cvencode, cinvcode, iquantity, "
      "isquantity, iunitcost, iomodid, iomomid) values "
      "(1, '11', '委外发料', 'MO1', '2026-01-05', 'V1', 'M1', 6, NULL, 2.0, 1, 1), "
      "(2, '11', '委外发料', 'MO2', '2026-01-10', 'V1', 'M1', 8, 0, 2.5, 1, 1), "
      "(3, '11', '委外发料', 'MO3', '2026-01-07', 'V1', 'M2', 3, NULL, 1.5, 1, 2), "
      "(4, '11', '委外发料', 'MO4', '2026-01-08', 'V2', 'M1', 5, NULL, 2.0, 9, 9)",
  };
  /* The tables have to exist before the inserts below can run. */
  VARIANT r = Do(conn, "CreateSchema", 0, NULL);
  pVariantClear(&r);
  for (size_t i = 0; i < sizeof statements / sizeof statements[0]; ++i)
    Sql(conn, "ExecuteNative", statements[i]);
}

/* The receipt row set: one fabricated row. */
static IDispatch* NewReceipt(void) {
  /* The order of steps matters: fields are appended first, then the set is opened, then a row is
     added, filled and updated. The set stays on that row, which is why Field can read the fee
     later without moving. The caller owns the returned object. */
  IDispatch* rs = NewObject("Tarnwick.Recordset");
  static const char* const fields[][2] = {{"iomodid", "int"},
                                          {"iquantity", "float"},
                                          {"cinvcode", "text"},
                                          {"cvencode", "text"},
                                          {"iMaterialFee", "float"}};
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
    VARIANT args[2] = {VStr(fields[i][0]), VStr(fields[i][1])};
    VARIANT r = Do(rs, "AppendField", 2, args);
    pVariantClear(&args[0]);
    pVariantClear(&args[1]);
    pVariantClear(&r);
  }
  VARIANT r = Do(rs, "OpenFabricated", 0, NULL);
  pVariantClear(&r);
  r = Do(rs, "AddNew", 0, NULL);
  pVariantClear(&r);
  SetField(rs, "iomodid", VI4(1));
  SetField(rs, "iquantity", VR8(5));
  SetField(rs, "cinvcode", VStr("P1"));
  SetField(rs, "cvencode", VStr("V1"));
  SetField(rs, "iMaterialFee", VR8(0));
  r = Do(rs, "Update", 0, NULL);
  pVariantClear(&r);
  return rs;
}

/* ---- the road ------------------------------------------------------------------------------------ */

typedef struct Road {
  /* Holds what the passes share. The connection and the receipt are kept from one pass to the
     next, whereas info is exchanged by main between passes; RunRoad and RunManager borrow these
     objects and don't release them. */
  IDispatch* conn;
  IDispatch* info;
  IDispatch* login;
  IDispatch* omInRS;
} Road;

/* Called after the first distribution and again after the second M1 row has been unticked and
   ticked, so both ways of reaching the allocation must end in identical figures. */
static void CheckAllocation(IDispatch* vo, IDispatch* omInRS, IDispatch* omOutRS) {
  CHECK(Near(ItemNumber(vo, 1, "isquantity"), 10), "M1 settled %g", ItemNumber(vo, 1, "isquantity"));
  CHECK(Near(ItemNumber(vo, 1, "ismoney"), 22), "M1 amount %g", ItemNumber(vo, 1, "ismoney"));
  CHECK(Near(ItemNumber(vo, 2, "isquantity"), 2.5), "M2 settled %g", ItemNumber(vo, 2, "isquantity"));
  CHECK(Near(ItemNumber(vo, 2, "ismoney"), 3.75), "M2 amount %g", ItemNumber(vo, 2, "ismoney"));
  /* The fee is the sum of the two material amounts, 22 + 3.75. */
  CHECK(Near(Field(omInRS, "iMaterialFee"), 25.75), "material fee %g", Field(omInRS, "iMaterialFee"));
  /* Each issue row in list order: AutoID, settled quantity, settled amount. */
  static const double expected[3][3] = {{1, 6, 12}, {3, 2.5, 3.75}, {2, 4, 10}};
  /* The filter is set anew because the second call arrives with the list narrowed to AutoID 2.
     Without this, MoveFirst and MoveNext would not visit all three rows. */
  Filter(omOutRS, "");
  VARIANT r = Do(omOutRS, "MoveFirst", 0, NULL);
  pVariantClear(&r);
  for (int row = 0; row < 3; ++row) {
    CHECK(Near(Field(omOutRS, "AutoID"), expected[row][0]), "row %d is AutoID %g", row,
          Field(omOutRS, "AutoID"));
    CHECK(Near(Field(omOutRS, "imsquantity"), expected[row][1]), "row %d settles %g", row,
          Field(omOutRS, "imsquantity"));
    CHECK(Near(Field(omOutRS, "imsprice"), expected[row][2]), "row %d amount %g", row,
          Field(omOutRS, "imsprice"));
    /* Compared as the number 1. A Boolean True would read as -1 through Number and fail. */
    CHECK(Near(Field(omOutRS, "bselected"), 1), "row %d ticked", row);
    r = Do(omOutRS, "MoveNext", 0, NULL);
    pVariantClear(&r);
  }
}

/* Runs three times against the same database and receipt and expects the same figures each time,
   so no step may leave settled quantities behind in the tables. The strategy, value object, issue
   list and error list are created afresh for each pass. */
static void RunRoad(Road* road, const char* pass) {
  fprintf(stderr, "-- road %s\n", pass);
  IDispatch* strategy = NewObject("Tarnwick.clsSettleStrategy");
  IDispatch* vo = NewObject("Tarnwick.VoucherVO");
  IDispatch* omOutRS = NewObject("Tarnwick.Recordset");
  IDispatch* errs = NewObject("Tarnwick.ErrorList");
  /* A local copy is handed over by reference. If InitStrategy replaced the object, this variable
     would change while road->info would not, and the identity check below would notice. */
  IDispatch* info = road->info;
  VARIANT r;

  /* Before InitStrategy a call that needs a strategy fails, and the error comes back as an
   * exception record; nothing is written. */
  {
    /* The arguments themselves are valid, so the missing InitStrategy is the only reason for the
       failure. CallRaw is used directly because Call would count the expected error as a failed
       check. */
    VARIANT args[3] = {VRef(&road->conn), VRef(&road->omInRS), VRef(&vo)};
    EXCEPINFO excep;
    const HRESULT hr =
        CallRaw(strategy, Member(strategy, "GetStandardMaterialsForSettle", kGetStandardMaterialsForSettle),
                DISPATCH_METHOD, 3, args, 1, &r, &excep, NULL);
    char description[256];
    CHECK(hr == DISP_E_EXCEPTION, "a call before InitStrategy gave %08X", (unsigned)hr);
    CHECK(excep.scode != 0, "the exception record carries the error's number");
    /* An exception record carries its error number in either wCode or scode, and the unused one
       has to be zero. */
    CHECK(excep.wCode == 0, "wCode is 0");
    CHECK(*Ascii(excep.bstrDescription, description, sizeof description) != '\0', "with a description");
    CHECK(excep.bstrSource != NULL, "and a source");
    CHECK(r.vt == VT_EMPTY, "no result is set");
    CHECK(NumberOf(vo, "ItemCount", 0, NULL) == 0, "the value object is untouched");
    fprintf(stderr, "   before InitStrategy: scode %08X, %s\n", (unsigned)excep.scode, description);
    FreeExcep(&excep);
    pVariantClear(&r);
  }

  VARIANT init[3] = {VRef(&info), VRef(&road->login), VRef(&road->conn)};
  r = Call(strategy, "InitStrategy", kInitStrategy, 3, init);
  CHECK(IsTrue(&r), "InitStrategy answers True (-1), vt %d value %d", r.vt, r.boolVal);
  CHECK(info == road->info, "the host's info object keeps its identity");
  pVariantClear(&r);

  VARIANT standard[3] = {VRef(&road->conn), VRef(&road->omInRS), VRef(&vo)};
  r = Call(strategy, "GetStandardMaterialsForSettle", kGetStandardMaterialsForSettle, 3, standard);
  CHECK(IsTrue(&r), "GetStandardMaterialsForSettle");
  pVariantClear(&r);
  CHECK(NumberOf(vo, "ItemCount", 0, NULL) == 2, "two materials");
  /* The order's material quantity divided by the ordered quantity, times the receipt: 20 / 10 * 5
     = 10, and for M2 5 / 10 * 5 = 2.5. */
  CHECK(Near(ItemNumber(vo, 1, "iquantity"), 10), "M1 needs %g", ItemNumber(vo, 1, "iquantity"));
  CHECK(Near(ItemNumber(vo, 2, "iquantity"), 2.5), "M2 needs %g", ItemNumber(vo, 2, "iquantity"));

  /* sWhere left out: four arguments and the result. */
  VARIANT list[4] = {VRef(&road->conn), VRef(&road->omInRS), VRef(&omOutRS), VI4(1)};
  /* The result slot still takes the last place, directly after the fourth argument. The server has
     to recognise it there and not mistake it for the omitted condition. */
  r = Call(strategy, "GetOMOutListForSettle", kGetOMOutListForSettle, 4, list);
  CHECK(IsTrue(&r), "GetOMOutListForSettle");
  pVariantClear(&r);
  CHECK(NumberOf(omOutRS, "RecordCount", 0, NULL) == 3, "three open issue rows of V1, not %g",
        NumberOf(omOutRS, "RecordCount", 0, NULL));

  /* The same vo and omOutRS that the two calls before have filled. The call writes the settled
     figures into both, and the fee into the receipt, so the order of these three calls can't be
     changed. */
  VARIANT spread[5] = {VRef(&vo), VRef(&road->omInRS), VRef(&omOutRS), VI4(1), VRef(&errs)};
  r = Call(strategy, "SpreadUsedMaterialsForOMIn", kSpreadUsedMaterialsForOMIn, 5, spread);
  CHECK(IsTrue(&r), "SpreadUsedMaterialsForOMIn");
  pVariantClear(&r);
  CheckAllocation(vo, road->omInRS, omOutRS);

  /* The user unticks the second M1 row, and ticks it again. */
  Filter(omOutRS, "AutoID = 2");
  /* With the filter in place the current row is AutoID 2, so the change lands there. It is not
     followed by Update, and CheckOMOut has to see it nonetheless. */
  SetField(omOutRS, "bselected", VI4(0));
  /* The field name is spelt with different capitals from the one just set, so the lookup must
     ignore case. The array is kept for the second CheckOMOut, and its string is therefore cleared
     only after that call. */
  VARIANT check[6] = {VRef(&vo), VRef(&road->omInRS), VRef(&omOutRS), VI4(1), VRef(&errs), VStr("BSelected")};
  r = Call(strategy, "CheckOMOut", kCheckOMOut, 6, check);
  CHECK(IsTrue(&r), "CheckOMOut untick");
  pVariantClear(&r);
  /* Row 2 had supplied 4 units for 10.00. Taking it out leaves 10 - 4 = 6 units of M1, and the fee
     falls from 25.75 to 15.75. The remaining rows are not drawn on to fill the gap. */
  CHECK(Near(ItemNumber(vo, 1, "isquantity"), 6), "M1 after the untick %g", ItemNumber(vo, 1, "isquantity"));
  CHECK(Near(Field(road->omInRS, "iMaterialFee"), 15.75), "fee after the untick %g",
        Field(road->omInRS, "iMaterialFee"));

  /* Saving now would fall short of M1: AllowSettle records it in errs and still answers True. */
  VARIANT allow[6] = {VRef(&road->conn), VRef(&vo), VRef(&road->omInRS), VRef(&omOutRS), VI4(1), VRef(&errs)};
  r = Call(strategy, "AllowSettle", kAllowSettle, 6, allow);
  CHECK(IsTrue(&r), "AllowSettle with a shortfall");
  pVariantClear(&r);
  /* M1 is settled for 6 of the 10 it needs, while M2 is still complete and must not add an entry
     of its own. */
  CHECK(NumberOf(errs, "Count", 0, NULL) == 1, "one entry for the shortfall, not %g",
        NumberOf(errs, "Count", 0, NULL));
  /* The same list goes into the second AllowSettle, and an old entry would spoil the check that
     nothing was recorded. */
  r = Do(errs, "Clear", 0, NULL);
  pVariantClear(&r);

  /* The filter on AutoID 2 is still active, so this ticks the same row again. */
  SetField(omOutRS, "bselected", VI4(1));
  r = Call(strategy, "CheckOMOut", kCheckOMOut, 6, check);
  CHECK(IsTrue(&r), "CheckOMOut tick");
  pVariantClear(&r);
  pVariantClear(&check[5]);
  CheckAllocation(vo, road->omInRS, omOutRS);

  r = Call(strategy, "AllowSettle", kAllowSettle, 6, allow);
  CHECK(IsTrue(&r), "AllowSettle");
  pVariantClear(&r);
  CHECK(NumberOf(errs, "Count", 0, NULL) == 0, "nothing recorded, not %g", NumberOf(errs, "Count", 0, NULL));

  /* BatchMaterialSettle does nothing: 0, and the in/out count stays. */
  LONG count = 7;
  VARIANT countRef = VEmpty();
  countRef.vt = VT_BYREF | VT_I4;
  /* Points at the local variable, so a write by the server would show in count. Starting from 7
     distinguishes an untouched value from one reset to zero. */
  countRef.plVal = &count;
  VARIANT batch[5] = {VRef(&road->conn), VStr(""), countRef, VI4(1), VRef(&errs)};
  r = Call(strategy, "BatchMaterialSettle", kBatchMaterialSettle, 5, batch);
  CHECK(r.vt == VT_I4 && r.lVal == 0, "BatchMaterialSettle answers 0");
  CHECK(count == 7, "OMInCount stays");
  pVariantClear(&batch[1]);

  /* Releases whatever the in/out variables hold now. The local info is left alone because it is
     borrowed from road and carries no reference of its own. */
  Release(&errs);
  Release(&omOutRS);
  Release(&vo);
  Release(&strategy);
}

/* The strategy manager and the two interface classes, created and called on their own. */
static void RunManager(Road* road) {
  fprintf(stderr, "-- strategy manager\n");
  IDispatch* manager = NewObject("Tarnwick.clsStrategyManager");
  IDispatch* info = road->info;
  VARIANT args[3] = {VRef(&info), VRef(&road->login), VRef(&road->conn)};
  /* The cast is valid only while road->info is the host's own object. Main puts that object back
     before it calls this function; with the library's SystemInfo in place it would read foreign
     memory. */
  HostObject* host = (HostObject*)road->info;
  const int readsBefore = host->modeReads;

  VARIANT materials = Call(manager, "GetSettleMaterials", kGetSettleMaterials, 3, args);
  CHECK(materials.vt == VT_DISPATCH && materials.pdispVal != NULL, "a standard-material strategy");
  CHECK(host->modeReads > readsBefore, "the manager read the mode by name from the host's object");
  /* Asks for the strategy a second time and drops that answer at once. The first object has to
     keep working afterwards, whether or not both answers are the same object. */
  VARIANT again = Call(manager, "GetSettleMaterials", kGetSettleMaterials, 3, args);
  pVariantClear(&again);
  if (materials.vt == VT_DISPATCH && materials.pdispVal != NULL) {
    IDispatch* vo = NewObject("Tarnwick.VoucherVO");
    VARIANT get[3] = {VRef(&road->conn), VRef(&road->omInRS), VRef(&vo)};
    VARIANT r = Call(materials.pdispVal, "GetStandardMaterials", kGetStandardMaterials, 3, get);
    CHECK(IsTrue(&r), "the strategy's GetStandardMaterials");
    CHECK(NumberOf(vo, "ItemCount", 0, NULL) == 2, "two materials");
    pVariantClear(&r);
    Release(&vo);
  }
  /* Clearing the variant releases the strategy's reference, so there is no separate Release. The
     object must not be used after this. */
  pVariantClear(&materials);

  VARIANT attach = Call(manager, "GetAttachMode", kGetAttachMode, 3, args);
  CHECK(attach.vt == VT_DISPATCH && attach.pdispVal != NULL, "an attach mode");
  if (attach.vt == VT_DISPATCH && attach.pdispVal != NULL) {
    IDispatch* rs = NewObject("Tarnwick.Recordset");
    /* The condition excludes AutoID 3, the M2 row, so of the three open rows of V1 only 1 and 2
       remain. */
    VARIANT list[5] = {VRef(&road->conn), VRef(&road->omInRS), VRef(&rs), VI4(1),
                       VStr("recordoutlist.AutoID <> 3")};
    VARIANT r = Call(attach.pdispVal, "GetOMOutList", kGetOMOutList, 5, list);
    CHECK(IsTrue(&r), "the attach mode's GetOMOutList");
    CHECK(NumberOf(rs, "RecordCount", 0, NULL) == 2, "the host's condition applies");
    pVariantClear(&r);
    pVariantClear(&list[4]);
    Release(&rs);
  }
  pVariantClear(&attach);
  Release(&manager);

  /* The interface classes themselves do nothing and answer False or no object. */
  IDispatch* bare = NewObject("Tarnwick.ISettleMaterials");
  IDispatch* vo = NewObject("Tarnwick.VoucherVO");
  VARIANT get[3] = {VRef(&road->conn), VRef(&road->omInRS), VRef(&vo)};
  VARIANT r = Call(bare, "GetStandardMaterials", kGetStandardMaterials, 3, get);
  CHECK(r.vt == VT_BOOL && r.boolVal == VARIANT_FALSE, "ISettleMaterials.GetStandardMaterials is False");
  pVariantClear(&r);
  /* The interface classes take login, connection and info, whereas InitStrategy and the manager
     start with info. The parameters are all objects, so a mix-up isn't visible from the types in
     this code. */
  VARIANT initArgs[3] = {VRef(&road->login), VRef(&road->conn), VRef(&info)};
  r = Call(bare, "InitSettleMaterials", kInitSettleMaterials, 3, initArgs);
  CHECK(r.vt == VT_BOOL && r.boolVal == VARIANT_FALSE, "ISettleMaterials.InitSettleMaterials is False");
  pVariantClear(&r);
  Release(&bare);

  bare = NewObject("Tarnwick.IAttachMode");
  IDispatch* rs = NewObject("Tarnwick.Recordset");
  VARIANT item[2] = {VRef(&vo), VRef(&rs)};
  r = Call(bare, "GetMaterialItemByOMOutItem", kGetMaterialItemByOMOutItem, 2, item);
  /* Both an empty variant and an object variant holding null count as no object, since a host may
     meet either form. */
  CHECK(r.vt == VT_EMPTY || (r.vt == VT_DISPATCH && r.pdispVal == NULL), "IAttachMode gives no item (vt %d)",
        r.vt);
  pVariantClear(&r);
  VARIANT initAttach[3] = {VRef(&road->login), VRef(&road->conn), VRef(&info)};
  r = Call(bare, "InitAttachMode", kInitAttachMode, 3, initAttach);
  /* Only the type of the answer is fixed here; either Boolean value passes. */
  CHECK(r.vt == VT_BOOL, "IAttachMode.InitAttachMode answers a Boolean");
  pVariantClear(&r);
  Release(&rs);
  Release(&vo);
  Release(&bare);
}

/* Wrong calls give their standard codes. */
static void RunErrors(Road* road) {
  fprintf(stderr, "-- call errors\n");
  IDispatch* strategy = NewObject("Tarnwick.clsSettleStrategy");
  VARIANT r;
  /* No call below has 100 arguments, so 99 can't be mistaken for an index the server reported. */
  UINT argErr = 99;
  EXCEPINFO excep;
  VARIANT two[2] = {VRef(&road->conn), VRef(&road->omInRS)};
  /* The strategy has not been initialised, yet a bad-count code is expected and not an exception:
     the arguments are checked before the member runs. */
  HRESULT hr = CallRaw(strategy, kCheckOMOut, DISPATCH_METHOD, 2, two, 1, &r, &excep, &argErr);
  CHECK(hr == DISP_E_BADPARAMCOUNT, "two arguments for CheckOMOut gave %08X", (unsigned)hr);

  VARIANT wrong[3] = {VRef(&road->info), VStr("not a login"), VRef(&road->conn)};
  hr = CallRaw(strategy, kInitStrategy, DISPATCH_METHOD, 3, wrong, 1, &r, &excep, &argErr);
  CHECK(hr == DISP_E_TYPEMISMATCH, "a string for the login gave %08X", (unsigned)hr);
  /* The index refers to the reversed array. There are four entries with the slot, so the second
     argument sits at 4 - 1 - 1 = 2; by the same rule the connection in the next call is at 1. */
  CHECK(argErr == 2, "the login is rgvarg[2] (result slot first), not %u", argErr);
  pVariantClear(&wrong[1]);

  VARIANT notObject[3] = {VRef(&road->info), VDisp(road->login), VI4(5)};
  hr = CallRaw(strategy, kInitStrategy, DISPATCH_METHOD, 3, notObject, 1, &r, &excep, &argErr);
  CHECK(hr == DISP_E_TYPEMISMATCH && argErr == 1, "a number for the connection gave %08X at %u", (unsigned)hr,
        argErr);

  hr = CallRaw(strategy, 0x60030042, DISPATCH_METHOD, 0, NULL, 0, &r, &excep, &argErr);
  CHECK(hr == DISP_E_MEMBERNOTFOUND, "an unknown identifier gave %08X", (unsigned)hr);

  BSTR name = Str("SettleEverything");
  /* Starts at 0 so that the check can tell whether the server really wrote DISPID_UNKNOWN after
     the failed lookup. */
  DISPID id = 0;
  hr = strategy->lpVtbl->GetIDsOfNames(strategy, &kIID_NULL, &name, 1, 0, &id);
  CHECK(hr == DISP_E_UNKNOWNNAME && id == DISPID_UNKNOWN, "an unknown name gave %08X", (unsigned)hr);
  pSysFreeString(name);

  void* out = NULL;
  CHECK(strategy->lpVtbl->QueryInterface(strategy, &kIID_IClassFactory, &out) == E_NOINTERFACE && out == NULL,
        "a dispatch object is no class factory");
  Release(&strategy);
}

/* ---- main ---------------------------------------------------------------------------------------- */

static void WriteFile(const char* path, const char* text) {
  FILE* f = fopen(path, "w");
  if (f == NULL) {
    perror(path);
    exit(1);
  }
  fputs(text, f);
  fclose(f);
}

static char* ReadAll(const char* path) {
  FILE* f = fopen(path, "r");
  if (f == NULL) return NULL;
  /* The buffer is zeroed and one byte is held back from the read, so the text is terminated
     whatever the file contains. Content beyond 65535 bytes is dropped. The caller frees the
     result, which is null if the file can't be opened. */
  char* text = calloc(1, 1 << 16);
  if (text != NULL && fread(text, 1, (1 << 16) - 1, f) == 0) text[0] = '\0';
  fclose(f);
  return text;
}

int main(int argc, char** argv) {
  /* The tag gives each kind of run its own directory, so runs with different tags don't share a
     registry file or a database. */
  const char* tag = argc > 1 ? argv[1] : "plain";
  char dir[1024], registry[1100], database[1100];
  snprintf(dir, sizeof dir, "%s/road-%s", TARNWICK_TEST_WORKDIR, tag);
  /* The result is ignored because the directory may remain from an earlier run. If it can't be
     created at all, WriteFile stops the program. */
  mkdir(dir, 0755);
  snprintf(registry, sizeof registry, "%s/registry", dir);
  snprintf(database, sizeof database, "%s/road.db", dir);
  /* A database left by an earlier run would already hold the rows that FillDatabase inserts, so it
     is removed first. */
  unlink(database);
  /* Has to be set before the library registers itself, so that the entries go into the test's file
     and not into the one used otherwise. */
  setenv("TARNWICK_REGISTRY", registry, 1);
  /* Another program's entry, which registration and unregistration must leave alone. */
  WriteFile(registry, "[CLSID\\{00000000-1111-2222-3333-444444444444}]\nProgID=Other.Thing\n");

  /* RTLD_NOW brings out unresolved symbols here and not in the middle of the road. RTLD_LOCAL
     keeps the library's symbols out of the global scope, so they are reached only through dlsym. */
  void* library = dlopen(TARNWICK_AUTOMATION_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  /* The addresses are stored through a void** because ISO C defines no conversion from an object
     pointer to a function pointer. */
  PFN_DllRegisterServer registerServer;
  PFN_DllUnregisterServer unregisterServer;
  PFN_DllCanUnloadNow canUnloadNow;
  PFN_DllGetClassObject getClassObject;
  *(void**)&registerServer = dlsym(library, "DllRegisterServer");
  *(void**)&unregisterServer = dlsym(library, "DllUnregisterServer");
  *(void**)&canUnloadNow = dlsym(library, "DllCanUnloadNow");
  *(void**)&getClassObject = dlsym(library, "DllGetClassObject");
  *(void**)&pSysAllocString = dlsym(library, "Tarnwick_SysAllocString");
  *(void**)&pSysFreeString = dlsym(library, "Tarnwick_SysFreeString");
  *(void**)&pSysStringLen = dlsym(library, "Tarnwick_SysStringLen");
  *(void**)&pVariantClear = dlsym(library, "Tarnwick_VariantClear");
  if (!registerServer || !unregisterServer || !canUnloadNow || !getClassObject || !pSysAllocString ||
      !pSysFreeString || !pSysStringLen || !pVariantClear) {
    fprintf(stderr, "the library lacks an entry point\n");
    return 1;
  }
  /* Looks for a mangled C++ name, which must not be found: internal functions are to stay hidden
     behind the plain C entry points. */
  CHECK(dlsym(library, "_ZN8tarnwick6server13PrepareServerEv") == NULL,
        "nothing but the entry points is exported");

  /* Creating objects by program identifier depends on the entries written here, so this precedes
     the first NewObject. */
  CHECK(registerServer() == S_OK, "DllRegisterServer");
  CLSID clsid;
  static const CLSID kCLSID_clsSettleStrategy = {
      0x1F2C2E89, 0x6411, 0x4280, {0x97, 0x7D, 0x99, 0x74, 0x11, 0xA4, 0xF8, 0x3C}};
  /* The name is spelt in different case from the one used elsewhere, so the lookup has to ignore
     case. */
  CHECK(TwCLSIDFromProgID("tarnwick.CLSSETTLESTRATEGY", &clsid) == S_OK &&
            SameIid(&clsid, &kCLSID_clsSettleStrategy),
        "the program identifier resolves to the class identifier");
  CHECK(TwCLSIDFromProgID("Tarnwick.Nothing", &clsid) == CLASS_E_CLASSNOTAVAILABLE,
        "an unknown program identifier");

  /* Each host object starts with one reference, which stands for main's own. Everything the
     component adds has to be gone again when the counts are checked at the end. */
  HostObject hostInfo = {&kHostVtbl, 1, kSystemInfo, 0};
  HostObject hostLogin = {&kHostVtbl, 1, kLoginContext, 0};
  Road road;
  road.info = (IDispatch*)&hostInfo;
  road.login = (IDispatch*)&hostLogin;
  road.conn = NewObject("Tarnwick.Connection");
  {
    VARIANT path = VStr(database);
    VARIANT r = Do(road.conn, "Open", 1, &path);
    pVariantClear(&r);
    pVariantClear(&path);
  }
  FillDatabase(road.conn);
  road.omInRS = NewReceipt();
  /* The connection and the receipt exist at this point, so the library must refuse to be unloaded. */
  CHECK(canUnloadNow() == S_FALSE, "objects are alive");

  RunRoad(&road, "by dispatch identifier");
  g_byName = 1;
  RunRoad(&road, "by name");
  g_byName = 0;

  /* The library's own system information in place of the host's: the manager reads the mode numbers
   * from it by name as well. */
  IDispatch* ownInfo = NewObject("Tarnwick.SystemInfo");
  /* The values repeat those the host's object gives, so RunRoad can expect exactly the same
     figures from either source. Numbers alone are passed because Put doesn't clear its argument. */
  Put(ownInfo, "QuantityDecimals", VI4(2));
  Put(ownInfo, "iSettleMaterialMode", VI4(1));
  Put(ownInfo, "iSettleAttachMode", VI4(2));
  {
    VARIANT args[2] = {VI4(1), VStr("2026-01-31")};
    VARIANT r = Do(ownInfo, "SetPeriodEnd", 2, args);
    pVariantClear(&r);
    pVariantClear(&args[1]);
  }
  /* Only the pointer is exchanged, without an added reference. It is put back before ownInfo is
     released, so road never refers to a freed object. */
  road.info = ownInfo;
  RunRoad(&road, "with the library's own SystemInfo");
  road.info = (IDispatch*)&hostInfo;
  Release(&ownInfo);

  RunManager(&road);
  RunErrors(&road);

  Release(&road.omInRS);
  Release(&road.conn);
  /* Checked after all component objects are released, because a strategy that is still alive may
     rightly hold a reference to the host's objects. */
  CHECK(hostInfo.refs == 1, "the component released the host's SystemInfo (%d references left)",
        hostInfo.refs);
  CHECK(hostLogin.refs == 1, "the component released the host's LoginContext (%d references left)",
        hostLogin.refs);
  /* With no object and no lock left the answer changes to S_OK. A single leaked reference anywhere
     in the passes above would keep it at S_FALSE. */
  CHECK(canUnloadNow() == S_OK, "DllCanUnloadNow after the last release");

  /* A server lock keeps the library loaded without any object. */
  IClassFactory* factory = NULL;
  CHECK(getClassObject(&kCLSID_clsSettleStrategy, &kIID_IClassFactory, (void**)&factory) == S_OK,
        "class object");
  if (factory != NULL) {
    factory->lpVtbl->LockServer(factory, 1);
    /* The factory is released while its lock remains, so the S_FALSE that follows can come only
       from the lock count and not from a living object. */
    factory->lpVtbl->Release(factory);
    CHECK(canUnloadNow() == S_FALSE, "locked");
    /* An interface identifier is used as a class identifier that the library doesn't serve. The
       factory variable has already been released and is merely reused as the output. */
    CHECK(getClassObject(&kIID_IDispatch, &kIID_IClassFactory, (void**)&factory) == CLASS_E_CLASSNOTAVAILABLE,
          "an unknown class");
    /* The lock belongs to the library and not to the factory that took it, so a different factory
       obtained later can remove it. */
    IClassFactory* again = NULL;
    getClassObject(&kCLSID_clsSettleStrategy, &kIID_IClassFactory, (void**)&again);
    if (again != NULL) {
      again->lpVtbl->LockServer(again, 0);
      again->lpVtbl->Release(again);
    }
  }
  CHECK(canUnloadNow() == S_OK, "unlocked");
  /* Placed after the unlock and the last release, since a library that still answers S_FALSE has
     to stay loaded. */
  CHECK(TwFreeUnusedLibraries() == 0, "the client library unloads what it loaded");

  CHECK(unregisterServer() == S_OK, "DllUnregisterServer");
  /* Read after unregistration, so the text shows both what was removed and what was kept. */
  char* left = ReadAll(registry);
  CHECK(left != NULL && strstr(left, "Other.Thing") != NULL, "the other program's entry stays");
  /* The second search catches a section whose program identifier was removed while its server path
     stayed behind. */
  CHECK(left != NULL && strstr(left, "Tarnwick") == NULL && strstr(left, "InprocServer32") == NULL,
        "no entry of ours is left:\n%s", left != NULL ? left : "");
  free(left);
  dlclose(library);

  /* The counter covers failed checks as well as calls that returned an unexpected error, and any
     of them turns the exit code to 1 for the test runner. */
  if (g_failures != 0) {
    fprintf(stderr, "%d checks failed\n", g_failures);
    return 1;
  }
  fprintf(stderr, "all checks passed\n");
  return 0;
}
