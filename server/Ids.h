// The identifiers of the binary interface: the standard interface ids of the convention, the class,
// interface and type library ids of the public classes, and the ids this library gives to its own
// outside objects (fixed; docs/typelib.md lists them).
#pragma once

#include <cstring>
#include <string>

#include "platform/automation/Guid.h"
#include "server/abi.h"

namespace tarnwick::server {

// A GUID from its text form without braces, at compile time. REQUIRES: well-formed text.
constexpr GUID MakeGuid(const char (&text)[37]) {
  // Maps one digit to its value, for example 'D' to 'D' - 'A' + 10 = 13. A character outside 0-9
  // and a-f is computed as an upper-case digit without a check, which is why the text must be well
  // formed.
  auto hex = [](char c) -> uint32_t {
    return c >= '0' && c <= '9'   ? static_cast<uint32_t>(c - '0')
           : c >= 'a' && c <= 'f' ? static_cast<uint32_t>(c - 'a' + 10)
                                  : static_cast<uint32_t>(c - 'A' + 10);
  };
  // Builds the number from the left, 16 times the value so far plus the next digit: "D5" gives 13
  // * 16 + 5 = 213. Eight digits, the longest group read, just fill the 32 bits.
  auto read = [&](int pos, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) v = v * 16 + hex(text[pos + i]);
    return v;
  };
  GUID g{};
  // The start positions step over the dashes at 8, 13 and 18. For kLIBID_Tarnwick the three fields
  // become 0xD5A2B3A1, 0xD187 and 0x4772.
  g.Data1 = read(0, 8);
  g.Data2 = static_cast<uint16_t>(read(9, 4));
  g.Data3 = static_cast<uint16_t>(read(14, 4));
  // Data4 is read byte by byte in text order. The jump from 21 to 24 skips the dash at 23, so the
  // same id gives AE, D6, then A9, 34 and so on.
  constexpr int kPositions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(read(kPositions[i], 2));
  return g;
}

// COM fixes the values of this id and the next two. Clients compare them byte by byte, so they
// must not be changed.
inline constexpr IID kIID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID kIID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID kIID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Passed to GetIDsOfNames and Invoke, whose interface id parameter is reserved and must be this
// null id.
inline constexpr IID kIID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

inline constexpr GUID kLIBID_Tarnwick = MakeGuid("D5A2B3A1-D187-4772-AED6-A934367FCD2D");
// The public classes and their default dual interfaces.
inline constexpr CLSID kCLSID_clsSettleStrategy = MakeGuid("1F2C2E89-6411-4280-977D-997411A4F83C");
inline constexpr IID kIID__clsSettleStrategy = MakeGuid("C21DB346-ABFC-4096-95FF-6F573E43D794");
inline constexpr CLSID kCLSID_clsStrategyManager = MakeGuid("9C833891-3F37-467E-ABE8-3E475C7C83FB");
inline constexpr IID kIID__clsStrategyManager = MakeGuid("C3BED553-EEE8-4498-B03F-AE38E1F6003E");
inline constexpr CLSID kCLSID_ISettleMaterials = MakeGuid("A9767515-8AB3-4B22-BF82-FF5E040AD613");
inline constexpr IID kIID__ISettleMaterials = MakeGuid("ECB804A8-01A4-4076-B2CC-3F697D4A4AC9");
inline constexpr CLSID kCLSID_IAttachMode = MakeGuid("E2852C26-EFE3-4831-A3C3-36209298C279");
inline constexpr IID kIID__IAttachMode = MakeGuid("E0CC434C-714F-486B-BA0F-ED93B0A33F2A");

// This library's own outside objects (creatable, late-bound only) and the objects they hand out.
inline constexpr CLSID kCLSID_Connection = MakeGuid("95B9BA6F-44E6-43C4-9412-BB7C4B9203D8");
inline constexpr IID kIID__Connection = MakeGuid("4F257438-BEF7-4D69-833D-7FEF5C65E90C");
inline constexpr CLSID kCLSID_Recordset = MakeGuid("5A690D33-2D44-4261-9378-CDE754234BCF");
inline constexpr IID kIID__Recordset = MakeGuid("E06AF643-9827-4DE1-9D23-5164F6E7107C");
inline constexpr CLSID kCLSID_VoucherVO = MakeGuid("9583014E-1F34-42B0-91F2-DB3C8C105A41");
inline constexpr IID kIID__VoucherVO = MakeGuid("93209891-0662-45F7-9801-8208B08EC473");
inline constexpr CLSID kCLSID_ErrorList = MakeGuid("74684E14-7BE3-423D-8C91-17BA344649BF");
inline constexpr IID kIID__ErrorList = MakeGuid("73A3F469-A44F-49A1-911D-4BCDCB73155A");
inline constexpr CLSID kCLSID_SystemInfo = MakeGuid("3C0F8E52-6A1D-4B7E-8F25-C4D19A7E0B63");
inline constexpr IID kIID__SystemInfo = MakeGuid("B87A2D14-5E93-4C06-A1F8-7D2E6C9B3F40");
// The two item interfaces have no class id, so a client cannot create these objects by class and
// gets them from another object.
inline constexpr IID kIID__MaterialItem = MakeGuid("D939035F-6D3F-4507-91A6-62EAEF2638DF");
inline constexpr IID kIID__MaterialItemList = MakeGuid("BA8E9F06-2461-4182-A3A0-D103A7491EEE");

inline constexpr const char* kTypeLibName = "Tarnwick";
inline constexpr const char* kTypeLibVersion = "3.0";

inline bool SameGuid(const GUID& a, const GUID& b) {
  // Comparing raw bytes is valid because the structure has no padding: 4 + 2 + 2 + 8 = 16 bytes.
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// Copies field by field, so the two types need not share a memory layout. FromGuid is the exact
// inverse.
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

inline std::string GuidText(const GUID& g) {
  return ToGuid(g).ToString();
}

}  // namespace tarnwick::server
