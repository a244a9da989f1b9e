// The user's language: --lang when given, else TARNWICK_LANG, else the first of LC_ALL, LC_MESSAGES and
// LANG that is set (as the C library reads a locale), else zh-CN. Tags are compared without regard to
// case, with "-" or "_" between language and region, and a locale's encoding and modifier ignored:
// "EN-us", "en_US.UTF-8", "zh_CN.GB18030@pinyin" are all understood.
// - From --lang and TARNWICK_LANG only the two languages of the catalog are accepted; a UsageError lists
//   them.
// - A locale of the environment that names another language, or C / POSIX, leaves the default.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/HostTexts.h"

namespace tarnwick::cli {

using host::Lang;

// The language a tag or locale names: zh, zh-<region> and zh_<region>.<encoding> are zh-CN, en and its
// regions en-US; nothing otherwise.
std::optional<Lang> LangOfTag(std::string_view tag);

using Environment = std::function<const char*(const char*)>;

// The language to use; option is the value of --lang ("" when not given), env the environment
// (std::getenv when empty). Raises UsageError for a --lang or TARNWICK_LANG that names neither language.
Lang ResolveLang(std::string_view option, const Environment& env = {});

}  // namespace tarnwick::cli
