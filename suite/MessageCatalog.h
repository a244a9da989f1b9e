// The suite's text services as this project ships them: the message catalog of the component's keys in
// Simplified Chinese ("zh-CN") and English ("en-US"), a StringResource that looks texts up, a
// MessageFormatter that places arguments into them, and the LanguageService that hands out the resource.
//
// Language. A process-wide setting: SetLanguage, or else the environment variable TARNWICK_LANG when the
// setting is first read ("en..." chooses English, anything else Chinese), or else zh-CN. Services
// created without a language follow the setting at every call; one created with a language keeps it.
//
// Texts. Every key has a text in both languages; an unknown key gives a text that names the key, never an
// empty one. Arguments are placed at {0}, {1}, {2}, ... as text (Null and Empty as ""); the catalog texts
// are the only format strings, and argument values never are.
// Thread-safety: the catalog and the setting may be used from any thread; the service objects are
// apartment-bound.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/contracts/ITextServices.h"

namespace tarnwick::suite {

inline constexpr const char* kLanguageChinese = "zh-CN";
inline constexpr const char* kLanguageEnglish = "en-US";

// REQUIRES: "zh-CN" or "en-US" (any case); raises Invalid argument (5) otherwise.
void SetLanguage(std::string_view language);
// "zh-CN" or "en-US".
std::string CurrentLanguage();

// The text of a key in a language (the current one when language is empty). Raises 5 for an unknown
// language.
std::string MessageText(std::string_view key, std::string_view language = {});
// The text of a key with the arguments placed into it. Raises 5 for an unknown language, or when the
// text asks for more arguments than given.
std::string FormatMessageText(std::string_view key, const std::vector<automation::Variant>& args,
                              std::string_view language = {});
// Every key of the catalog with its text in the language, in key order (for a host's listing).
std::vector<std::pair<std::string, std::string>> AllMessages(std::string_view language);

class StringResource final : public frame::StringResource {
 public:
  // An empty language follows the process-wide setting.
  explicit StringResource(std::string language = {});
  std::string ClassName() const override { return "StringResource"; }
  std::string GetString(std::string_view key) override;

 private:
  std::string language_;
};

class LanguageService final : public frame::LanguageService {
 public:
  std::string ClassName() const override { return "LanguageService"; }
  // A resource that follows the process-wide language setting.
  frame::StringResourceRef GetStringResource() override;
};

class MessageFormatter final : public frame::MessageFormatter {
 public:
  explicit MessageFormatter(std::string language = {});
  std::string ClassName() const override { return "MessageFormatter"; }
  std::string FormatMessage(std::string_view key, const std::vector<automation::Variant>& args) override;

 private:
  std::string language_;
};

}  // namespace tarnwick::suite
