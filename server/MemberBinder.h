// Member: a dispatch member built from the C++ member function it calls. Its parameter list (ParamInfo)
// is the one description of the member: it is the dispatch table's, docs/typelib.md is checked against
// it, and the binding of the arguments follows it. The binding reads each argument as the type of the
// C++ parameter at its position, calls the function, and writes back every parameter that the function
// takes by non-const reference; the result becomes the member's result.
//
// The parameter list and the C++ signature must agree: as many parameters, each object parameter an
// object reference, each Long an int32_t, each String a std::string, and in/out exactly where the
// function takes a non-const reference. A table that disagrees raises std::logic_error, naming the
// member, when it is built (the first use of the table), so a signature changed in one place only
// cannot be served.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/contracts/ISystemInfo.h"
#include "server/DispatchTables.h"

namespace tarnwick::server {
namespace binding {

// How an argument of the C++ type T is read from its decoded argument and written back into it.
template <typename T>
struct Arg;

template <typename T>
struct Arg<std::shared_ptr<T>> {
  static constexpr ParamType kType = ParamType::Object;
  static std::shared_ptr<T> Read(const automation::Variant& arg, const char* /*source*/) {
    return ArgAs<T>(arg);
  }
  static void Write(automation::Variant& slot, const std::shared_ptr<T>& value) { Back(slot, value); }
};

// A system-information parameter takes any object that has the interface; another object is a type
// mismatch raised under the interface's name.
template <>
struct Arg<frame::SystemInfoRef> {
  static constexpr ParamType kType = ParamType::Object;
  static frame::SystemInfoRef Read(const automation::Variant& arg, const char* source) {
    const automation::ObjectRef object = arg.IsObject() ? arg.ToObject() : nullptr;
    return object ? automation::RequireInterface<frame::SystemInfo>(object, source) : nullptr;
  }
  static void Write(automation::Variant& slot, const frame::SystemInfoRef& value) { Back(slot, value); }
};

template <>
struct Arg<int32_t> {
  static constexpr ParamType kType = ParamType::Int32;
  static int32_t Read(const automation::Variant& arg, const char* /*source*/) { return arg.AsInt32(); }
  static void Write(automation::Variant& slot, int32_t value) { slot = automation::Variant(value); }
};

template <>
struct Arg<std::string> {
  static constexpr ParamType kType = ParamType::String;
  static std::string Read(const automation::Variant& arg, const char* /*source*/) { return arg.AsString(); }
  static void Write(automation::Variant& slot, const std::string& value) {
    slot = automation::Variant(value);
  }
};

// The member's result as a Variant.
inline automation::Variant ResultOf(bool value) {
  return automation::Variant(value);
}
inline automation::Variant ResultOf(int32_t value) {
  return automation::Variant(value);
}
template <typename T>
automation::Variant ResultOf(const std::shared_ptr<T>& value) {
  return automation::Variant(automation::ObjectRef(value));
}

template <typename P>
inline constexpr bool kInOut = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

template <typename P>
using Value = std::remove_cvref_t<P>;

template <typename Method>
struct Signature;

template <typename C, typename R, typename... P>
struct Signature<R (C::*)(P...)> {
  using Class = C;
  static constexpr size_t kArity = sizeof...(P);

  // Whether params describe the C++ parameters; otherwise the text of the first disagreement.
  static std::string Mismatch(const std::vector<ParamInfo>& params) {
    if (params.size() != kArity) {
      return std::to_string(params.size()) + " parameters described, " + std::to_string(kArity) + " taken";
    }
    const ParamType types[] = {Arg<Value<P>>::kType...};
    const bool inOut[] = {kInOut<P>...};
    for (size_t i = 0; i < kArity; ++i) {
      if (params[i].type != types[i]) return std::string("parameter ") + params[i].name + " has another type";
      if (params[i].byRef != inOut[i]) {
        return std::string("parameter ") + params[i].name + (inOut[i] ? " is in/out" : " is not in/out");
      }
    }
    return "";
  }

  template <auto Function, size_t... I>
  static automation::Variant Call(C& object, std::vector<automation::Variant>& args, const char* source,
                                  std::index_sequence<I...>) {
    // Read left to right, as a braced list is evaluated.
    std::tuple<Value<P>...> values{Arg<Value<P>>::Read(args[I], source)...};
    const R result = (object.*Function)(std::get<I>(values)...);
    (WriteBack<P>(args[I], std::get<I>(values)), ...);
    return ResultOf(result);
  }

  template <typename Q>
  static void WriteBack(automation::Variant& slot, const Value<Q>& value) {
    if constexpr (kInOut<Q>) Arg<Value<Q>>::Write(slot, value);
  }
};

}  // namespace binding

// The member `name` with its dispatch identifier and parameter list, calling Function on the object.
// source names the interface in the errors of an argument's conversion. Raises std::logic_error when
// params do not describe Function's parameters.
template <auto Function>
MemberSpec Member(const char* name, DISPID dispid, std::vector<ParamInfo> params, ResultType result,
                  const char* resultContract, const char* source) {
  using S = binding::Signature<decltype(Function)>;
  if (const std::string mismatch = S::Mismatch(params); !mismatch.empty()) {
    throw std::logic_error(std::string("dispatch member ") + name + ": " + mismatch);
  }
  Handler call = [source](const automation::ObjectRef& self, std::vector<automation::Variant>& args) {
    return S::template Call<Function>(Self<typename S::Class>(self), args, source,
                                      std::make_index_sequence<S::kArity>());
  };
  return MemberSpec{name, dispid, std::move(params), result, resultContract, std::move(call)};
}

}  // namespace tarnwick::server
