#include "cli/Language.h"

#include <cctype>
#include <cstdlib>

#include "host/UsageError.h"

namespace tarnwick::cli {

std::optional<Lang> LangOfTag(std::string_view tag) {
  // The language subtag: up to the region, the encoding or the modifier.
  const size_t end = tag.find_first_of("-_.@");
  std::string language(tag.substr(0, end));
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (language == "zh") return Lang::ZhCN;
  if (language == "en") return Lang::EnUS;
  return std::nullopt;
}

Lang ResolveLang(std::string_view option, const Environment& env) {
  const auto get = [&](const char* name) -> std::string_view {
    const char* value = env ? env(name) : std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
  };
  auto chosen = [](std::string_view where, std::string_view tag) {
    if (const auto lang = LangOfTag(tag)) return *lang;
    throw host::UsageError(std::string(where) + ": '" + std::string(tag) +
                           "' is not one of zh-CN, en-US (case does not matter)");
  };
  if (!option.empty()) return chosen("--lang", option);
  if (const std::string_view tag = get("TARNWICK_LANG"); !tag.empty()) return chosen("TARNWICK_LANG", tag);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string_view locale = get(name);
    if (locale.empty()) continue;
    // The first one set decides, as for the C library; one we have no texts for leaves the default.
    return LangOfTag(locale).value_or(Lang::ZhCN);
  }
  return Lang::ZhCN;
}

}  // namespace tarnwick::cli
