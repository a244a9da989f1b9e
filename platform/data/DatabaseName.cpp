/*
 * Finds the passwords inside a PostgreSQL connection URI and masks them, either in the URI itself
 * or in a message that may quote them. Both maskers take their byte ranges from PasswordSpans,
 * which gives none for a name without a known scheme, so such a name or its message comes back
 * unchanged. No state is kept between calls.
 */
#include "platform/data/DatabaseName.h"

#include <vector>

namespace tarnwick::data {
namespace {

constexpr std::string_view kMask = "***";

// Only `s` is folded to lower case, so `prefix` must be given in lower case or it never matches.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

size_t SchemeLength(std::string_view name) {
  if (StartsWithNoCase(name, "postgresql://")) return 13;
  if (StartsWithNoCase(name, "postgres://")) return 11;
  return 0;
}

struct Span {
  size_t begin;
  size_t end;
};

// Where the passwords of a URI are written: after "user:" in the part before '@', and as the value of
// every password= parameter after '?'.
std::vector<Span> PasswordSpans(std::string_view uri) {
  std::vector<Span> spans;
  const size_t scheme = SchemeLength(uri);
  if (scheme == 0) return spans;
  const size_t query = uri.find('?', scheme);
  const std::string_view authority =
      uri.substr(scheme, (query == std::string_view::npos ? uri.size() : query) - scheme);
  const size_t slash = authority.find('/');
  const std::string_view hostPart = authority.substr(0, slash);
  // The last '@' ends the password and the first ':' starts it, so a password holding either
  // character is still covered whole.
  const size_t at = hostPart.rfind('@');
  if (at != std::string_view::npos) {
    const size_t colon = hostPart.substr(0, at).find(':');
    if (colon != std::string_view::npos) spans.push_back({scheme + colon + 1, scheme + at});
  }
  if (query != std::string_view::npos) {
    size_t i = query + 1;
    // A trailing '&' leaves i equal to the size, where substr still gives an empty parameter; the
    // next step passes the end.
    while (i <= uri.size()) {
      size_t amp = uri.find('&', i);
      if (amp == std::string_view::npos) amp = uri.size();
      const std::string_view param = uri.substr(i, amp - i);
      if (StartsWithNoCase(param, "password=")) spans.push_back({i + 9, amp});
      i = amp + 1;
    }
  }
  return spans;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it is kept as it stands; p%40x becomes p@x.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view what) {
  if (what.empty()) return;
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), kMask);
    // Stepping past the mask keeps a password such as "*" from matching inside it forever.
    at += kMask.size();
  }
}

}  // namespace

bool IsServerUri(std::string_view name) {
  return SchemeLength(name) != 0;
}

std::string RedactedUri(std::string_view name) {
  std::string out(name);
  const std::vector<Span> spans = PasswordSpans(name);
  // The spans ascend, so replacing from the last backwards leaves the earlier offsets valid.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) out.replace(it->begin, it->end - it->begin, kMask);
  return out;
}

std::string WithoutPassword(std::string_view message, std::string_view name) {
  std::string out(message);
  for (const Span& span : PasswordSpans(name)) {
    const std::string_view raw = name.substr(span.begin, span.end - span.begin);
    // The longer form first, so that a decoded password inside the raw one leaves no piece of it.
    const std::string decoded = PercentDecoded(raw);
    if (raw.size() >= decoded.size()) {
      ReplaceAll(out, raw);
      ReplaceAll(out, decoded);
    } else {
      ReplaceAll(out, decoded);
      ReplaceAll(out, raw);
    }
  }
  return out;
}

}  // namespace tarnwick::data
