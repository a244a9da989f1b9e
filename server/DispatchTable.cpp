#include "server/DispatchTable.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "server/Bstr.h"
#include "server/VariantAbi.h"

namespace tarnwick::server {
namespace {

using automation::Error;
using automation::Variant;
namespace errc = automation::errc;

// The names the by-name table has handed out, each with the identifier it got; identifiers run from
// kFirstDynamicId so that they never meet the fixed ones of the typed tables.
constexpr DISPID kFirstDynamicId = 0x70000000;

class DynamicNames {
 public:
  DISPID IdOf(std::string_view name) {
    std::string key = LowerCase(name);
    std::lock_guard lock(mutex_);
    auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    const DISPID id = kFirstDynamicId + static_cast<DISPID>(names_.size());
    names_.emplace_back(name);
    ids_.emplace(std::move(key), id);
    return id;
  }
  bool NameOf(DISPID id, std::string& out) {
    std::lock_guard lock(mutex_);
    if (id < kFirstDynamicId || static_cast<size_t>(id - kFirstDynamicId) >= names_.size()) return false;
    out = names_[static_cast<size_t>(id - kFirstDynamicId)];
    return true;
  }

 private:
  static std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::mutex mutex_;
  std::map<std::string, DISPID> ids_;
  std::vector<std::string> names_;
};

DynamicNames& Names() {
  static DynamicNames names;
  return names;
}

// The code of a conversion that failed while an argument was decoded or written back.
HRESULT ConversionCode(const Error& e) {
  return e.number() == errc::kOverflow ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
}

Variant DefaultOf(const ParamInfo& param) {
  const Variant text(param.defaultText);
  const bool none = text.AsString().empty();
  switch (param.type) {
    case ParamType::String:
      return text;
    case ParamType::Object:
      return Variant(automation::ObjectRef());
    case ParamType::Int32:
      return Variant(none ? 0 : text.ToInt32());
    case ParamType::Double:
      return Variant(none ? 0.0 : text.ToDouble());
    case ParamType::Boolean:
      return Variant(!none && text.ToBool());
    case ParamType::Variant:
      return none ? Variant() : text;
  }
  return Variant();
}

// The argument converted to its parameter's type. Raises the conversion's Error.
Variant Decode(const VARIANT& arg, const ParamInfo& param) {
  switch (param.type) {
    case ParamType::Object: {
      Variant v = FromAbi(arg, param.contract);
      if (v.IsEmpty()) return Variant(automation::ObjectRef());
      if (!v.IsObject()) automation::Raise(errc::kTypeMismatch, "Tarnwick");
      return v;
    }
    case ParamType::Int32:
      return Variant(FromAbi(arg).ToInt32());
    case ParamType::Double:
      return Variant(FromAbi(arg).ToDouble());
    case ParamType::Boolean:
      return Variant(FromAbi(arg).ToBool());
    case ParamType::String: {
      const Variant v = FromAbi(arg);
      if (v.IsNull()) automation::Raise(errc::kTypeMismatch, "Tarnwick");
      return Variant(v.ToString());
    }
    case ParamType::Variant:
      return FromAbi(arg, param.contract);
  }
  return Variant();
}

// The value of a property put, typed as the property reads.
ParamInfo PutValueParam(ResultType type) {
  switch (type) {
    case ResultType::Object:
      return {"value", ParamType::Object};
    case ResultType::Int32:
      return {"value", ParamType::Int32};
    case ResultType::Double:
      return {"value", ParamType::Double};
    case ResultType::Boolean:
      return {"value", ParamType::Boolean};
    case ResultType::String:
      return {"value", ParamType::String};
    case ResultType::None:
    case ResultType::Variant:
      break;
  }
  return {"value", ParamType::Variant};
}

bool IsMissingArg(const VARIANT& arg) {
  if (IsMissing(arg)) return true;
  return arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal != nullptr && IsMissing(*arg.pvarVal);
}

bool SameObject(const Variant& a, const Variant& b) {
  const automation::ObjectRef oa = a.IsObject() ? a.ToObject() : nullptr;
  const automation::ObjectRef ob = b.IsObject() ? b.ToObject() : nullptr;
  return oa == ob && a.IsObject() == b.IsObject();
}

HRESULT RaisedBy(EXCEPINFO* excep, const std::string& source) {
  try {
    throw;
  } catch (const Error& e) {
    FillExcepInfo(excep, e);
  } catch (const std::exception&) {
    FillExcepInfo(excep, automation::CurrentError(source));
  } catch (...) {
    FillExcepInfo(excep, Error(static_cast<int32_t>(E_UNEXPECTED), source, "Unexpected failure"));
  }
  return DISP_E_EXCEPTION;
}

// One call of a typed member, in the steps of Invoke: the shape of the call (its argument count and
// result slot), decoding, the call itself, the write-back of the in/out arguments and the placing of the
// result. Each step answers S_OK or the code that ends the call, with *argErr set where it names an
// argument.
class TypedCall {
 public:
  TypedCall(const MemberSpec& member, const DISPPARAMS& params, bool isPut, UINT* argErr)
      : member_(member), params_(params), isPut_(isPut), argErr_(argErr) {}

  // Checks the flags and the argument count, and recognises the result slot (DispatchTable.h).
  HRESULT Shape(WORD flags, const VARIANT* result) {
    const UINT cArgs = params_.cArgs;
    const size_t total = member_.params.size();
    size_t required = 0;
    for (const ParamInfo& p : member_.params) {
      if (!p.optional) ++required;
    }
    if (isPut_) {
      if (!member_.put) return DISP_E_MEMBERNOTFOUND;
      // The value of a put is rgvarg[0], named DISPID_PROPERTYPUT; the parameters come before it.
      if (cArgs < 1 || cArgs - 1 < required || cArgs - 1 > total) return DISP_E_BADPARAMCOUNT;
    } else {
      if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
      if (params_.cNamedArgs > 0) return DISP_E_NONAMEDARGS;
      if (cArgs == total + 1) {
        slot_ = true;
        if (!IsWritableRef(params_.rgvarg[0])) {
          SetArgErr(0);
          return DISP_E_TYPEMISMATCH;
        }
      } else if (result == nullptr && cArgs > required && cArgs <= total &&
                 params_.rgvarg[0].vt == (VT_BYREF | VT_VARIANT) && IsWritableRef(params_.rgvarg[0])) {
        slot_ = true;
      }
    }
    given_ = isPut_ ? cArgs - 1 : cArgs - (slot_ ? 1 : 0);
    if (given_ < required || given_ > total) return DISP_E_BADPARAMCOUNT;
    return S_OK;
  }

  // Every parameter's value in call order: the given arguments converted, the omitted ones defaulted;
  // for a property put, the value last.
  HRESULT DecodeArguments(std::vector<Variant>& args) {
    const size_t total = member_.params.size();
    args.reserve(total + 1);
    for (size_t i = 0; i < total; ++i) {
      const ParamInfo& param = member_.params[i];
      if (i >= given_) {
        if (!param.optional) return DISP_E_BADPARAMCOUNT;
        args.push_back(DefaultOf(param));
        continue;
      }
      const UINT index = IndexOf(i);
      const VARIANT& arg = params_.rgvarg[index];
      if (IsMissingArg(arg)) {
        if (!param.optional) {
          SetArgErr(index);
          return DISP_E_PARAMNOTFOUND;
        }
        args.push_back(DefaultOf(param));
        continue;
      }
      try {
        args.push_back(Decode(arg, param));
      } catch (const Error& e) {
        SetArgErr(index);
        return ConversionCode(e);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      } catch (...) {
        SetArgErr(index);
        return DISP_E_TYPEMISMATCH;
      }
    }
    if (isPut_) {
      // The value is converted to the property's type here, so that a wrong type is the caller's
      // mismatch (with the argument named), not an error of the member.
      try {
        args.push_back(Decode(params_.rgvarg[0], PutValueParam(member_.result)));
      } catch (const Error& e) {
        SetArgErr(0);
        return ConversionCode(e);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      } catch (...) {
        SetArgErr(0);
        return DISP_E_TYPEMISMATCH;
      }
    }
    return S_OK;
  }

  // The member's call, or its property put; an error it raises becomes the exception record.
  HRESULT Call(const automation::ObjectRef& self, std::vector<Variant>& args, Variant& value,
               EXCEPINFO* excep, const std::string& source) {
    try {
      if (isPut_) {
        member_.put(self, args);
        args.pop_back();
      } else {
        value = member_.call(self, args);
      }
    } catch (...) {
      return RaisedBy(excep, source);
    }
    return S_OK;
  }

  // Write-back of the in/out arguments the caller passed by reference. An object argument is written
  // only when the member replaced it, so that the caller's pointer keeps its identity.
  HRESULT WriteBack(const std::vector<Variant>& args, const std::vector<Variant>& before) {
    for (size_t i = 0; i < given_; ++i) {
      const ParamInfo& param = member_.params[i];
      const UINT index = IndexOf(i);
      const VARIANT& arg = params_.rgvarg[index];
      if (!param.byRef || (arg.vt & VT_BYREF) == 0 || IsMissingArg(arg)) continue;
      if (param.type == ParamType::Object ? SameObject(args[i], before[i]) : args[i] == before[i]) continue;
      try {
        StoreByRef(arg, args[i]);
      } catch (const Error& e) {
        SetArgErr(index);
        return ConversionCode(e);
      } catch (...) {
        return E_OUTOFMEMORY;
      }
    }
    return S_OK;
  }

  // The result into the result slot and into pVarResult, where given.
  HRESULT PlaceResult(const Variant& value, VARIANT* result) {
    if (member_.result == ResultType::None) return S_OK;
    try {
      if (slot_) StoreByRef(params_.rgvarg[0], value);
      if (result != nullptr) ToAbi(value, result);
    } catch (const Error& e) {
      SetArgErr(0);
      return ConversionCode(e);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  // Arguments come last-first: parameter i is rgvarg[cArgs - 1 - i].
  UINT IndexOf(size_t i) const { return params_.cArgs - 1 - static_cast<UINT>(i); }
  void SetArgErr(UINT index) const {
    if (argErr_ != nullptr) *argErr_ = index;
  }

  const MemberSpec& member_;
  const DISPPARAMS& params_;
  const bool isPut_;
  UINT* const argErr_;
  bool slot_ = false;  // rgvarg[0] receives the result
  size_t given_ = 0;   // the arguments given for parameters
};

}  // namespace

void FillExcepInfo(EXCEPINFO* excep, const Error& error) {
  if (excep == nullptr) return;
  std::memset(excep, 0, sizeof *excep);
  excep->wCode = 0;
  excep->scode = error.number();
  try {
    excep->bstrSource = BstrFromUtf8(error.source());
    excep->bstrDescription = BstrFromUtf8(error.description());
  } catch (...) {
    // Out of memory while describing an error: the number alone still tells it.
  }
}

DispatchTable::DispatchTable(std::string name, GUID iid, std::vector<MemberSpec> members)
    : name_(std::move(name)), iid_(iid), members_(std::move(members)) {}

DispatchTable::DispatchTable() : name_("IDispatch"), byName_(true) {}

const DispatchTable& DispatchTable::Generic() {
  static const DispatchTable table;
  return table;
}

const MemberSpec* DispatchTable::FindByName(std::string_view name) const {
  for (const MemberSpec& m : members_) {
    if (automation::NameEquals(m.name, name)) return &m;
  }
  return nullptr;
}

const MemberSpec* DispatchTable::FindById(DISPID id) const {
  for (const MemberSpec& m : members_) {
    if (m.dispid == id) return &m;
  }
  return nullptr;
}

DISPID DispatchTable::IdOfName(std::string_view name) const {
  if (byName_) return Names().IdOf(name);
  const MemberSpec* m = FindByName(name);
  return m != nullptr ? m->dispid : DISPID_UNKNOWN;
}

HRESULT DispatchTable::Invoke(const automation::ObjectRef& self, DISPID id, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excep, UINT* argErr) const {
  if (byName_) return InvokeByName(self, id, flags, params, result, excep, argErr);
  const MemberSpec* member = FindById(id);
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  if (params == nullptr) return E_POINTER;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_POINTER;

  TypedCall call{*member, *params, (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0, argErr};
  if (const HRESULT hr = call.Shape(flags, result); FAILED(hr)) return hr;
  std::vector<Variant> args;
  if (const HRESULT hr = call.DecodeArguments(args); FAILED(hr)) return hr;
  const std::vector<Variant> before = args;
  Variant value;
  if (const HRESULT hr = call.Call(self, args, value, excep, name_); FAILED(hr)) return hr;
  if (const HRESULT hr = call.WriteBack(args, before); FAILED(hr)) return hr;
  return call.PlaceResult(value, result);
}

HRESULT DispatchTable::InvokeByName(const automation::ObjectRef& self, DISPID id, WORD flags,
                                    DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                                    UINT* argErr) const {
  std::string name;
  if (!Names().NameOf(id, name)) return DISP_E_MEMBERNOTFOUND;
  if (params == nullptr) return E_POINTER;
  const UINT cArgs = params->cArgs;
  if (cArgs > 0 && params->rgvarg == nullptr) return E_POINTER;
  const bool isPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (!isPut && params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;

  std::vector<Variant> args;
  for (UINT i = 0; i < cArgs; ++i) {
    const UINT index = cArgs - 1 - i;
    try {
      args.push_back(FromAbi(params->rgvarg[index]));
    } catch (const Error& e) {
      if (argErr != nullptr) *argErr = index;
      return ConversionCode(e);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  const std::vector<Variant> before = args;
  Variant value;
  try {
    if (isPut) {
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      self->SetProperty(name, args[0]);
      return S_OK;
    }
    if (args.empty() && (flags & DISPATCH_PROPERTYGET) != 0) {
      value = self->GetProperty(name);
    } else {
      value = self->Invoke(name, args);
    }
  } catch (...) {
    return RaisedBy(excep, self->ClassName());
  }
  try {
    for (UINT i = 0; i < cArgs; ++i) {
      const VARIANT& arg = params->rgvarg[cArgs - 1 - i];
      if ((arg.vt & VT_BYREF) == 0) continue;
      if (args[i].IsObject() ? SameObject(args[i], before[i]) : args[i] == before[i]) continue;
      StoreByRef(arg, args[i]);
    }
    if (result != nullptr) ToAbi(value, result);
  } catch (const Error& e) {
    return ConversionCode(e);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace tarnwick::server
