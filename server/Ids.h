// The identifiers of the binary interface: the standard interface ids of the convention, the class,
// interface and type library ids of the public classes, and the ids this library gives to its own
// outside objects (fixed; docs/typelib.md lists them).
#pragma once

#include <cstring>
#include <string>

#include "platform/automation/Guid.h"
#include "server/abi.h"

namespace tarnwick::server {

inline constexpr IID kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID kIID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID kIID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID kIID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Answered only by this library's own dispatch objects: QueryInterface for it yields the object itself
// (DispatchObject*), so that an argument that is one of ours is unwrapped to its C++ object.
inline constexpr IID kIID_TarnwickObject = {
    0x7A3E5C10, 0x2B4D, 0x4F61, {0x9C, 0x8A, 0x51, 0x3D, 0x0E, 0x6B, 0x72, 0xA4}};

inline constexpr GUID kLIBID_Tarnwick = {
    0xD5A2B3A1, 0xD187, 0x4772, {0xAE, 0xD6, 0xA9, 0x34, 0x36, 0x7F, 0xCD, 0x2D}};
inline constexpr const char* kTypeLibName = "Tarnwick";
inline constexpr const char* kTypeLibVersion = "3.0";

inline bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

inline automation::Guid ToGuid(const GUID& g) {
  automation::Guid out;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  for (int i = 0; i < 8; ++i) out.data4[static_cast<size_t>(i)] = g.Data4[i];
  return out;
}

inline GUID FromGuid(const automation::Guid& g) {
  GUID out{};
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.data4[static_cast<size_t>(i)];
  return out;
}

inline std::string GuidText(const GUID& g) { return ToGuid(g).ToString(); }

}  // namespace tarnwick::server
