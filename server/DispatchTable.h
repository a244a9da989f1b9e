// DispatchTable: the members of one dispatch interface (name, dispatch identifier, parameters, result)
// and the one algorithm that turns an Invoke call into a call of the C++ member: argument decoding,
// result placement, by-reference write-back, and errors as standard codes or an exception record.
//
// The calling convention of the public interfaces: every member returns its result as its last, out
// parameter, so a call passes its N arguments and then a by-reference VARIANT that receives the result
// (DISPPARAMS rgvarg[0]). A call that passes only its arguments gets the result through pVarResult
// instead. The result slot is recognised as follows (M = the member's parameters, R = those required):
//   - cArgs = M + 1: rgvarg[0] is the result slot; it must be passed by reference;
//   - R < cArgs <= M, pVarResult null and rgvarg[0] is VT_BYREF|VT_VARIANT: trailing optional
//     parameters were left out and rgvarg[0] is the result slot;
//   - otherwise there is no result slot.
// When pVarResult is given it receives the result as well.
//
// Arguments: positional only (named arguments give DISP_E_NONAMEDARGS, except the value of a property
// put). An optional parameter left out, or passed as VT_ERROR/DISP_E_PARAMNOTFOUND, takes its default;
// a required one so passed gives DISP_E_PARAMNOTFOUND. A value that does not convert to the parameter's
// type gives DISP_E_TYPEMISMATCH (DISP_E_OVERFLOW when out of range) with *puArgErr the index of the
// argument in rgvarg; so does the value of a property put that does not convert to the property's type
// (*puArgErr 0), and a result slot that is by reference twice over. An error raised by the member gives
// DISP_E_EXCEPTION with the error's number in EXCEPINFO.scode (wCode 0) and its source and description; then
// nothing is written back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Error.h"
#include "platform/automation/Object.h"
#include "server/ObjectBridge.h"
#include "server/abi.h"

namespace tarnwick::server {

enum class ParamType : uint8_t { Object, Int32, Double, Boolean, String, Variant };
enum class ResultType : uint8_t { None, Object, Int32, Double, Boolean, String, Variant };

struct ParamInfo {
  const char* name;
  ParamType type;
  Contract contract = Contract::Any;  // what an object parameter expects
  bool byRef = false;                 // in/out: written back after the call
  bool optional = false;
  const char* defaultText = "";  // the value of an omitted optional parameter (a string)
};

// A member's C++ side: the object, and the arguments in call order (objects as object references,
// numbers and strings converted to the parameter's type); by-reference arguments are written back from
// args after the call.
using Handler = std::function<automation::Variant(const automation::ObjectRef& self,
                                                  std::vector<automation::Variant>& args)>;

struct MemberSpec {
  const char* name;
  DISPID dispid;
  std::vector<ParamInfo> params;
  ResultType result;
  const char* resultContract = "";  // the kind of object a member returns, for the type description
  Handler call;                     // a method, or the read of a property
  Handler put = nullptr;            // the write of a property: args are the parameters, then the value
};

class DispatchTable {
 public:
  // A table with fixed members. iid is the dual interface the object answers besides IDispatch.
  DispatchTable(std::string name, GUID iid, std::vector<MemberSpec> members);

  // The by-name table: every name is accepted and gets a dispatch identifier of its own (the same in
  // every object); a call reaches Object::GetProperty (a read without arguments), Object::Invoke (a
  // method) or Object::SetProperty (a property put) with that name.
  static const DispatchTable& Generic();

  const std::string& name() const { return name_; }
  const GUID& iid() const { return iid_; }
  const std::vector<MemberSpec>& members() const { return members_; }
  bool byName() const { return byName_; }

  // The member of a name compared without regard to case, or nullptr. For the by-name table: nullptr.
  const MemberSpec* FindByName(std::string_view name) const;
  const MemberSpec* FindById(DISPID id) const;
  // The dispatch identifier of a name, or DISPID_UNKNOWN.
  DISPID IdOfName(std::string_view name) const;

  HRESULT Invoke(const automation::ObjectRef& self, DISPID id, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excep, UINT* argErr) const;

 private:
  DispatchTable();  // the by-name table
  HRESULT InvokeByName(const automation::ObjectRef& self, DISPID id, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, UINT* argErr) const;

  std::string name_;
  GUID iid_{};
  std::vector<MemberSpec> members_;
  bool byName_ = false;
};

// Fills an exception record from an error: number in scode, wCode 0, source and description as new
// strings. A null record is left alone.
void FillExcepInfo(EXCEPINFO* excep, const automation::Error& error);

// The object of an argument as the type T (nullptr for no object). The argument was checked against
// the parameter's contract when it was decoded.
template <typename T>
std::shared_ptr<T> ArgAs(const automation::Variant& arg) {
  if (!arg.IsObject()) return nullptr;
  return std::dynamic_pointer_cast<T>(arg.ToObject());
}

}  // namespace tarnwick::server
