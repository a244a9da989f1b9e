/*
 * Lets the server's C++ code use an outside IDispatch object as if it were one of its own contract
 * objects. AdaptForeign picks the adapter class for a contract, and the adapter's methods pack
 * their arguments into Variants and pass them to ForeignCaller with a member name. ForeignCaller
 * finds the dispatch id, keeps it for later calls, builds the binary arguments and invokes the
 * object. The result comes back as a Variant, which the adapter converts to the C++ type it must
 * return. A failed call leaves through RaiseFailure as an exception, while the CallFrame on the
 * stack releases what the call held.
 */
#include "server/ForeignDispatch.h"

#include <cstdio>
#include <cstring>

#include "frame/contracts/IErrorList.h"
#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/ISystemInfo.h"
#include "frame/contracts/IVoucherVO.h"
#include "platform/automation/Error.h"
#include "platform/data/Recordset.h"
#include "server/Bstr.h"
#include "server/Ids.h"
#include "server/VariantAbi.h"

namespace tarnwick::server {

using automation::Error;
using automation::ObjectRef;
using automation::Variant;
namespace errc = automation::errc;

namespace {

constexpr int32_t kWrongArgumentCount = 450;  // Wrong number of arguments or invalid property assignment

// Frees the arguments and the result of one call, whatever way the call ends.
struct CallFrame {
  std::vector<VARIANT> args;
  VARIANT result;
  EXCEPINFO excep;
  // The destructor clears these members even when Invoke was never reached, so they must be valid
  // from the start. Zeroing excep also makes its strings and its deferred callback null for a
  // callee that fills in nothing.
  CallFrame() {
    InitVariant(&result);
    std::memset(&excep, 0, sizeof excep);
  }
  ~CallFrame() {
    for (VARIANT& v : args) ClearVariant(&v);
    ClearVariant(&result);
    // By the dispatch convention the callee allocates these strings and the caller frees them, so
    // they are released here after RaiseFailure has copied their text.
    FreeBstr(excep.bstrSource);
    FreeBstr(excep.bstrDescription);
    FreeBstr(excep.bstrHelpFile);
  }
};

[[noreturn]] void RaiseFailure(HRESULT hr, std::string_view name, CallFrame& frame) {
  const std::string member(name);
  if (hr == DISP_E_EXCEPTION) {
    // A callee may postpone filling in the record and leave this callback instead. It has to run
    // before the fields below are read, or the number and texts would be missing.
    if (frame.excep.pfnDeferredFillIn != nullptr) frame.excep.pfnDeferredFillIn(&frame.excep);
    // A record uses one of the two fields: scode 0 with wCode 13 gives error number 13, while a
    // nonzero scode is taken as it is.
    const int32_t number = frame.excep.scode != 0 ? frame.excep.scode : frame.excep.wCode;
    std::string source = Utf8FromBstr(frame.excep.bstrSource);
    std::string description = Utf8FromBstr(frame.excep.bstrDescription);
    // An error without a source is reported under the name of the member called, and one without a
    // description gets the standard text for its number.
    if (source.empty()) source = member;
    if (description.empty()) description = automation::StandardDescription(number);
    throw Error(number, std::move(source), std::move(description));
  }
  // The cases need no break because each of them leaves by an exception. The errors raised here
  // carry the member name as their source, since the callee supplied none.
  switch (hr) {
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND:
      automation::Raise(errc::kNoSuchMember, member,
                        automation::StandardDescription(errc::kNoSuchMember) + ": " + member);
    case DISP_E_TYPEMISMATCH:
      automation::Raise(errc::kTypeMismatch, member);
    case DISP_E_OVERFLOW:
      automation::Raise(errc::kOverflow, member);
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTFOUND:
      throw Error(kWrongArgumentCount, member, "Wrong number of arguments or invalid property assignment");
    case E_OUTOFMEMORY:
      automation::Raise(errc::kOutOfMemory, member);
    default: {
      char code[16];
      // Eight hex digits and the terminator take 9 of the 16 bytes. E_FAIL, for example, reads
      // "Automation error 80004005"; the cast is there because %X expects an unsigned value.
      std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
      throw Error(hr, member, std::string("Automation error ") + code);
    }
  }
}

// ---- the adapters ----------------------------------------------------------------------------------

class ForeignAny final : public virtual automation::Object, public ForeignObject {
 public:
  using ForeignObject::ForeignObject;
  std::string ClassName() const override { return "ForeignObject"; }
  // A property read and a call without arguments are the same request here, as Call sets both the
  // method and the property-get flag.
  Variant GetProperty(std::string_view name) override { return caller_.Call(name); }
  void SetProperty(std::string_view name, const Variant& value) override { caller_.Put(name, {}, value); }
  // The argument vector is only read: Run converts it into its own frame, and nothing is copied
  // back into args afterwards.
  Variant Invoke(std::string_view name, std::vector<Variant>& args) override {
    return caller_.Call(name, args);
  }
};

class ForeignSystemInfo final : public frame::SystemInfo, public ForeignObject {
 public:
  using ForeignObject::ForeignObject;
  std::string ClassName() const override { return "SystemInfo"; }
  int16_t QuantityDecimals() const override { return caller_.Call("QuantityDecimals").ToInt16(); }
  int32_t CurrentPeriod() const override { return caller_.Call("CurrentPeriod").ToInt32(); }
  std::string PeriodEndDate(int16_t period) const override {
    return caller_.Call("PeriodEndDate", {Variant(period)}).ToString();
  }
  int32_t MaxOMOutRows() const override { return caller_.Call("MaxOMOutRows").ToInt32(); }
  // Settings that have no typed method above are reached by name through these three members.
  Variant GetProperty(std::string_view name) override { return caller_.Call(name); }
  void SetProperty(std::string_view name, const Variant& value) override { caller_.Put(name, {}, value); }
  Variant Invoke(std::string_view name, std::vector<Variant>& args) override {
    return caller_.Call(name, args);
  }
};

// Only property reads by name are forwarded; property puts and Invoke stay with the base class.
class ForeignLoginContext final : public frame::LoginContext, public ForeignObject {
 public:
  using ForeignObject::ForeignObject;
  std::string ClassName() const override { return "LoginContext"; }
  std::string ContextKey() const override { return caller_.Call("ContextKey").ToString(); }
  Variant GetProperty(std::string_view name) override { return caller_.Call(name); }
};

class ForeignErrorList final : public frame::ErrorList, public ForeignObject {
 public:
  using ForeignObject::ForeignObject;
  std::string ClassName() const override { return "ErrorList"; }
  void Ensure(bool condition, std::string_view text) override {
    // The call is made for a true condition as well, so the host's list sees each check. If the
    // host itself raises an error, that error leaves from here and the throw below is not reached.
    caller_.Call("Ensure", {Variant(condition), Variant(text)});
    // The component's code after an Ensure relies on the condition: a host list that lets a false
    // condition pass must not let the operation run on.
    if (!condition) throw Error(errc::kEnsureFailed, "ErrorList", std::string(text));
  }
  void AddError(std::string_view text, const ObjectRef& errorObject) override {
    caller_.Call("AddError", {Variant(text), Variant(errorObject)});
  }
  void AddEntry(std::string_view text) override { caller_.Call("AddEntry", {Variant(text)}); }
  void AddRuntimeError(const Error& error, int32_t first, int32_t second) override {
    // The Error is a C++ object that cannot cross the dispatch boundary, so it travels as its
    // number, source and description, followed by the two integers.
    caller_.Call("AddRuntimeError", {Variant(error.number()), Variant(error.source()),
                                     Variant(error.description()), Variant(first), Variant(second)});
  }
};

class ForeignMaterialItem final : public frame::MaterialItem, public ForeignObject {
 public:
  using ForeignObject::ForeignObject;
  std::string ClassName() const override { return "MaterialItem"; }
  Variant Value(std::string_view name) const override { return caller_.Call("Value", {Variant(name)}); }
  void SetValue(std::string_view name, const Variant& value) override {
    // The name is the index of the property and the value follows it, so the host receives a put
    // with two arguments.
    caller_.Put("Value", {Variant(name)}, value);
  }
  int32_t Index() const override { return caller_.Call("Index").ToInt32(); }
};

frame::MaterialItemRef AsItem(const Variant& v) {
  // A host may return a number or text where an item is expected. That is a type mismatch here,
  // before the conversion to an object is tried.
  if (!v.IsObject()) automation::Raise(errc::kTypeMismatch, "VoucherVO");
  return automation::RequireInterface<frame::MaterialItem>(v.ToObject(), "VoucherVO");
}

class ForeignMaterialItemList final : public frame::MaterialItemList, public ForeignObject {
 public:
  using ForeignObject::ForeignObject;
  std::string ClassName() const override { return "MaterialItemList"; }
  int32_t Count() const override { return caller_.Call("Count").ToInt32(); }
  frame::MaterialItemRef Item(int32_t position) const override {
    // The contract decides which adapter a returned host object gets. With the default, Any, it
    // would become a ForeignAny, which does not implement MaterialItem, and AsItem would refuse
    // it. The position is passed on unchanged, so the host's own numbering applies.
    return AsItem(caller_.Call("Item", {Variant(position)}, Contract::MaterialItem));
  }
};

class ForeignVoucherVO final : public frame::VoucherVO, public ForeignObject {
 public:
  using ForeignObject::ForeignObject;
  std::string ClassName() const override { return "VoucherVO"; }
  int32_t ItemCount() const override { return caller_.Call("ItemCount").ToInt32(); }
  frame::MaterialItemRef Item(int32_t position) override {
    return AsItem(caller_.Call("Item", {Variant(position)}, Contract::MaterialItem));
  }
  Variant ItemValue(int32_t position, std::string_view name) const override {
    return caller_.Call("ItemValue", {Variant(position), Variant(name)});
  }
  Variant HeadValue(std::string_view name) const override {
    return caller_.Call("HeadValue", {Variant(name)});
  }
  void SetHeadValue(std::string_view name, const Variant& value) override {
    caller_.Put("HeadValue", {Variant(name)}, value);
  }
  frame::MaterialItemRef AddItem() override {
    return AsItem(caller_.Call("AddItem", {}, Contract::MaterialItem));
  }
  frame::MaterialItemListRef SelectItems(std::string_view xpath) override {
    // Follows the same steps as AsItem, but for the list interface: name the contract, reject a
    // result that is no object, then ask for the interface.
    const Variant v = caller_.Call("SelectItems", {Variant(xpath)}, Contract::MaterialItemList);
    if (!v.IsObject()) automation::Raise(errc::kTypeMismatch, "VoucherVO");
    return automation::RequireInterface<frame::MaterialItemList>(v.ToObject(), "VoucherVO");
  }
  void Clear() override { caller_.Call("Clear"); }
};

// Keeps no copy of the cursor, fields or filter: the host's recordset holds all state, and even a
// simple question such as IsEOF costs a dispatch call. Cursor and lock settings travel as
// integers, field types as names.
class ForeignRecordset final : public data::Recordset, public ForeignObject {
 public:
  using ForeignObject::ForeignObject;
  std::string ClassName() const override { return "Recordset"; }

  // The host's number is cast without translation, so both sides must use the numeric values of
  // data::ObjectState.
  data::ObjectState State() const override { return static_cast<data::ObjectState>(Int("State")); }
  data::CursorLocation GetCursorLocation() const override {
    return static_cast<data::CursorLocation>(Int("CursorLocation"));
  }
  void SetCursorLocation(data::CursorLocation location) override {
    caller_.Put("CursorLocation", {}, Variant(static_cast<int32_t>(location)));
  }
  void Open(std::string_view source, data::Connection& conn, data::CursorType cursor,
            data::LockType lock) override {
    // The connection is passed as a counted object, so conn must already be owned by a shared_ptr;
    // shared_from_this throws otherwise.
    caller_.Call("Open", {Variant(source), Variant(conn.shared_from_this()),
                          Variant(static_cast<int32_t>(cursor)), Variant(static_cast<int32_t>(lock))});
  }
  void OpenFabricated() override { caller_.Call("OpenFabricated"); }
  void AppendField(std::string_view name, data::FieldType type) override {
    caller_.Call("AppendField", {Variant(name), Variant(std::string(data::FieldTypeName(type)))});
  }
  void Close() override { caller_.Call("Close"); }
  void Detach() override { caller_.Call("Detach"); }
  int32_t FieldCount() const override { return Int("FieldCount"); }
  std::string FieldName(int32_t ordinal) const override {
    return caller_.Call("FieldName", {Variant(ordinal)}).ToString();
  }
  data::FieldType FieldTypeOf(int32_t ordinal) const override {
    // The host answers with a type name, the counterpart of what AppendField sends. It is compared
    // with the names of the five listed types, and a name that matches none gives Unknown instead
    // of an error.
    const std::string name = caller_.Call("FieldType", {Variant(ordinal)}).ToString();
    for (auto t : {data::FieldType::Integer, data::FieldType::Double, data::FieldType::Text,
                   data::FieldType::Date, data::FieldType::Boolean}) {
      if (automation::NameEquals(data::FieldTypeName(t), name)) return t;
    }
    return data::FieldType::Unknown;
  }
  int32_t FieldOrdinal(std::string_view name) const override {
    const int32_t ordinal = FindField(name);
    // FindField reports a missing field by a negative ordinal, while this method must raise: for
    // -1 the message ends with the requested name in parentheses.
    if (ordinal < 0) {
      automation::Raise(
          errc::kItemNotFound, "Recordset",
          automation::StandardDescription(errc::kItemNotFound) + " (" + std::string(name) + ")");
    }
    return ordinal;
  }
  int32_t FindField(std::string_view name) const override {
    return caller_.Call("FindField", {Variant(name)}).ToInt32();
  }
  Variant Value(int32_t ordinal) const override { return caller_.Call("Value", {Variant(ordinal)}); }
  Variant OriginalValue(int32_t ordinal) const override {
    return caller_.Call("OriginalValue", {Variant(ordinal)});
  }
  void SetValue(int32_t ordinal, const Variant& value) override {
    caller_.Put("Value", {Variant(ordinal)}, value);
  }
  bool IsBOF() const override { return caller_.Call("BOF").ToBool(); }
  bool IsEOF() const override { return caller_.Call("EOF").ToBool(); }
  void MoveFirst() override { caller_.Call("MoveFirst"); }
  void MoveLast() override { caller_.Call("MoveLast"); }
  void MoveNext() override { caller_.Call("MoveNext"); }
  void MovePrevious() override { caller_.Call("MovePrevious"); }
  int32_t RecordCount() const override { return Int("RecordCount"); }
  void SetFilter(std::string_view criteria) override { caller_.Put("Filter", {}, Variant(criteria)); }
  std::string Filter() const override { return caller_.Call("Filter").ToString(); }
  void AddNew() override { caller_.Call("AddNew"); }
  void Update() override { caller_.Call("Update"); }
  void UpdateBatch() override { caller_.Call("UpdateBatch"); }
  void CancelBatch() override { caller_.Call("CancelBatch"); }

 private:
  int32_t Int(std::string_view name) const { return caller_.Call(name).ToInt32(); }
};

}  // namespace

// ---- ForeignCaller ---------------------------------------------------------------------------------

ForeignCaller::ForeignCaller(IDispatch* dispatch) : dispatch_(dispatch) {
  // Takes a reference of its own, so the adapter stays usable after the caller releases the
  // pointer it passed in. Copying is disabled, which keeps this paired with the single Release in
  // the destructor.
  dispatch_->lpVtbl->AddRef(dispatch_);
}

ForeignCaller::~ForeignCaller() {
  dispatch_->lpVtbl->Release(dispatch_);
}

DISPID ForeignCaller::IdOf(std::string_view name) const {
  // Ids are cached because an object's dispatch ids stay fixed for its lifetime. The key is the
  // exact spelling, so "Count" and "count" would each be looked up once.
  auto it = ids_.find(name);
  if (it != ids_.end()) return it->second;
  // Must stay alive until GetIDsOfNames returns, since names holds a bare pointer into its buffer.
  std::u16string wide = Utf8ToUtf16(name);
  LPOLESTR names[1] = {reinterpret_cast<LPOLESTR>(wide.data())};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = dispatch_->lpVtbl->GetIDsOfNames(dispatch_, &kIID_NULL, names, 1, 0, &id);
  // A callee that reports success but leaves the id unknown is treated as a failure too. Nothing
  // is cached in that case, so the next call asks the object again.
  if (FAILED(hr) || id == DISPID_UNKNOWN) {
    const std::string member(name);
    automation::Raise(errc::kNoSuchMember, member,
                      automation::StandardDescription(errc::kNoSuchMember) + ": " + member);
  }
  ids_.emplace(std::string(name), id);
  return id;
}

Variant ForeignCaller::Run(std::string_view name, WORD flags, const std::vector<Variant>& args,
                           Contract resultContract) const {
  // Resolved before the frame is built, so an unknown name raises without converting a single
  // argument.
  const DISPID id = IdOf(name);
  CallFrame frame;
  frame.args.resize(args.size());
  // All slots are made valid before the first conversion. If ToAbi throws halfway, the frame's
  // destructor still clears every slot, including those not yet filled.
  for (VARIANT& v : frame.args) InitVariant(&v);
  // Last-first, as the convention has it.
  for (size_t i = 0; i < args.size(); ++i) ToAbi(args[i], &frame.args[args.size() - 1 - i]);
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{frame.args.empty() ? nullptr : frame.args.data(), nullptr, static_cast<UINT>(args.size()),
                    0};
  // A put must name its value argument with DISPID_PROPERTYPUT. Named arguments stand first in the
  // array, so this one id belongs to frame.args[0], where the reversal has placed the last
  // argument. putId is a local variable because params keeps a pointer to it during Invoke.
  if ((flags & DISPATCH_PROPERTYPUT) != 0) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  UINT argErr = 0;
  const HRESULT hr = dispatch_->lpVtbl->Invoke(dispatch_, id, &kIID_NULL, 0, flags, &params,
                                               (flags & DISPATCH_PROPERTYPUT) != 0 ? nullptr : &frame.result,
                                               &frame.excep, &argErr);
  // The frame is still alive here, so its exception strings can be read; they are freed as the
  // exception unwinds this function.
  if (FAILED(hr)) RaiseFailure(hr, name, frame);
  return FromAbi(frame.result, resultContract);
}

Variant ForeignCaller::Call(std::string_view name, const std::vector<Variant>& args,
                            Contract resultContract) const {
  // With both flags set, the host may implement the name as a method or as a readable property,
  // and the adapters need not know which.
  return Run(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, resultContract);
}

void ForeignCaller::Put(std::string_view name, const std::vector<Variant>& args, const Variant& value) const {
  std::vector<Variant> all = args;
  // The value goes last so that Run's reversal puts it first. For Put("Value", {name}, value) the
  // list is name, value, and the frame holds value at 0 and name at 1.
  all.push_back(value);
  Run(name, DISPATCH_PROPERTYPUT, all, Contract::Any);
}

ObjectRef AdaptForeign(IDispatch* dispatch, Contract contract) {
  switch (contract) {
    case Contract::Any:
      return std::make_shared<ForeignAny>(dispatch);
    case Contract::SystemInfo:
      return std::make_shared<ForeignSystemInfo>(dispatch);
    case Contract::LoginContext:
      return std::make_shared<ForeignLoginContext>(dispatch);
    case Contract::ErrorList:
      return std::make_shared<ForeignErrorList>(dispatch);
    case Contract::VoucherVO:
      return std::make_shared<ForeignVoucherVO>(dispatch);
    case Contract::MaterialItem:
      return std::make_shared<ForeignMaterialItem>(dispatch);
    case Contract::MaterialItemList:
      return std::make_shared<ForeignMaterialItemList>(dispatch);
    case Contract::Recordset:
      return std::make_shared<ForeignRecordset>(dispatch);
    // Leaves the switch for the raise below, as does a contract value that no case lists.
    case Contract::Connection:
      break;
  }
  automation::Raise(
      errc::kTypeMismatch, "Tarnwick",
      std::string("Type mismatch: a host's own object cannot stand for a ") + ContractName(contract));
}

}  // namespace tarnwick::server
