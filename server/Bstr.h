// Automation strings (BSTR): allocation in the layout of the convention, and conversion between their
// UTF-16 and the UTF-8 of automation::Variant. Invalid UTF-8 or unpaired surrogates become U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "server/abi.h"

namespace tarnwick::server {

// A new string of `length` UTF-16 units copied from text (which may be null: the units are then 0).
// Returns nullptr when memory runs out.
BSTR AllocBstr(const OLECHAR* text, UINT length);
// Frees a string from AllocBstr; null is allowed.
void FreeBstr(BSTR text);
// The number of UTF-16 units, from the length prefix; 0 for null.
UINT BstrLength(BSTR text);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(const OLECHAR* text, size_t length);

// A new BSTR holding the UTF-8 text; raises Out of memory (7) when allocation fails.
BSTR BstrFromUtf8(std::string_view text);
// The text of a BSTR as UTF-8 (null reads as "").
std::string Utf8FromBstr(BSTR text);

}  // namespace tarnwick::server
