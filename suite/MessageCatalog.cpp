/*
 * Turns message keys into Chinese or English text and places arguments into it. Each lookup first
 * resolves the language, from the one given or else the process-wide setting, then searches the
 * fixed table; an unknown key yields a substitute text instead of an error. The service classes
 * hold just a language string and pass it to the free functions at every call. The setting is the
 * one piece of shared mutable state, kept in an atomic.
 */
#include "suite/MessageCatalog.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "platform/automation/Error.h"
#include "platform/automation/Object.h"

namespace tarnwick::suite {
namespace {

constexpr const char* kSource = "MessageCatalog";

// The values index Message::text, so their order must match the order of the texts in each table
// entry.
enum Language : int { kChinese = 0, kEnglish = 1 };

struct Message {
  const char* key;
  const char* text[2];  // by Language
};

// In the quantity checks "standard quantity" is what the receipt should have consumed of the material
// and "settled quantity" what the ticked issue rows give it; an issue row is "red" (a return) when its
// issued quantity is negative ("red" in the Chinese texts, "blue" for positive). {0} material code, {1}
// standard quantity, {2} settled quantity.
constexpr Message kMessages[] = {
    {"Borvan.OM.Tarnwick.00001",
     {"材料的结算数量不能小于零。", "The settled quantity of a material may not be negative."}},
    {"Borvan.OM.Tarnwick.00002",
     {"材料的结算金额不能小于零。", "The settled amount of a material may not be negative."}},
    {"Borvan.OM.Tarnwick.00003",
     {"材料{0}：结算数量{2}不足标准用量{1}。",
      "Material {0}: the settled quantity {2} falls short of the standard quantity {1}."}},
    {"Borvan.OM.Tarnwick.00006",
     {"取消结算时，材料的结算数量不能大于零。",
      "In a reversal the settled quantity of a material may not be positive."}},
    {"Borvan.OM.Tarnwick.00007",
     {"取消结算时，材料的结算金额不能大于零。",
      "In a reversal the settled amount of a material may not be positive."}},
    {"Borvan.OM.Tarnwick.00008",
     {"材料{0}：取消结算的数量{2}未达到标准用量{1}。",
      "Material {0}: in a reversal the settled quantity {2} falls short of the standard quantity {1}."}},
    {"Borvan.OM.Tarnwick.00013",
     {"红字发料行的结算数量必须小于零。",
      "The settled quantity of a return row (negative issue) must be below zero."}},
    {"Borvan.OM.Tarnwick.00014",
     {"红字发料行的结算数量不能超过其未结算数量。",
      "The settled quantity of a return row (negative issue) may not go beyond the row's open quantity."}},
    {"Borvan.OM.Tarnwick.00015",
     {"蓝字发料行的结算数量必须大于零。", "The settled quantity of an issue row must be above zero."}},
    {"Borvan.OM.Tarnwick.00016",
     {"蓝字发料行的结算数量不能超过其未结算数量。",
      "The settled quantity of an issue row may not go beyond the row's open quantity."}},
    {"Borvan.OM.Tarnwick.00017",
     {"取消结算时，红字发料行的数量必须大于零。",
      "In a reversal the quantity of a return row (negative issue) must be above zero."}},
    {"Borvan.OM.Tarnwick.00018",
     {"取消结算时，红字发料行的数量不能超过其可取消的结算数量。",
      "In a reversal the quantity of a return row (negative issue) may not go beyond the row's settled "
      "quantity "
      "that can be released."}},
    {"Borvan.OM.Tarnwick.00019",
     {"取消结算时，蓝字发料行的数量必须小于零。",
      "In a reversal the quantity of an issue row must be below zero."}},
    {"Borvan.OM.Tarnwick.00020",
     {"取消结算时，蓝字发料行的数量不能超过其可取消的结算数量。",
      "In a reversal the quantity of an issue row may not go beyond the row's settled quantity that can be "
      "released."}},
    {"Borvan.OM.Tarnwick.00021",
     {"未找到与该发料行对应的材料。", "No material item of the receipt was found for this issue row."}},
    {"Borvan.OM.Tarnwick.00022",
     {"当前会计期间必须大于或等于1。", "The current accounting period must be 1 or more."}},
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return automation::NameEquals(a, b);
}

Language FromEnvironment() {
  const char* value = std::getenv("TARNWICK_LANG");
  // An empty value fails on its first character, so the second is not read past the terminator.
  // The casts are needed because tolower is undefined for negative char values.
  if (value != nullptr && std::tolower(static_cast<unsigned char>(value[0])) == 'e' &&
      std::tolower(static_cast<unsigned char>(value[1])) == 'n') {
    return kEnglish;
  }
  return kChinese;
}

std::atomic<int>& Setting() {
  // Initialised once, at the first call, so a later change of the environment variable has no
  // effect. SetLanguage also comes through here, and its store then replaces the environment's
  // choice.
  static std::atomic<int> language{FromEnvironment()};
  return language;
}

Language Parse(std::string_view language) {
  if (EqualsNoCase(language, kLanguageChinese)) return kChinese;
  if (EqualsNoCase(language, kLanguageEnglish)) return kEnglish;
  automation::Raise(automation::errc::kInvalidArgument, kSource,
                    "Unknown language '" + std::string(language) + "' (zh-CN or en-US)");
}

// An empty language is the current setting.
Language Resolve(std::string_view language) {
  // Relaxed order is enough: the number stands alone and no other data is published through it.
  if (language.empty()) return static_cast<Language>(Setting().load(std::memory_order_relaxed));
  return Parse(language);
}

// Keys are compared exactly, case included, unlike language names. The linear scan puts no demand
// on the table's order.
const Message* Find(std::string_view key) {
  for (const Message& m : kMessages) {
    if (key == m.key) return &m;
  }
  return nullptr;
}

std::string UnknownKeyText(std::string_view key, Language language) {
  if (language == kEnglish) return "No text for the message key " + std::string(key);
  return "消息键 " + std::string(key) + " 没有对应的文本";
}

std::string ArgumentText(const automation::Variant& value) {
  // Null and objects become empty text, as does a value whose conversion raises, so an odd
  // argument does not cost the user the whole message.
  if (value.IsNull() || value.IsObject()) return "";
  try {
    return value.ToString();
  } catch (const automation::Error&) {
    return "";
  }
}

}  // namespace

void SetLanguage(std::string_view language) {
  // Parsing comes first, so an unknown language raises and leaves the setting as it was.
  const Language chosen = Parse(language);
  Setting().store(chosen, std::memory_order_relaxed);
}

std::string CurrentLanguage() {
  return Resolve({}) == kEnglish ? kLanguageEnglish : kLanguageChinese;
}

std::string MessageText(std::string_view key, std::string_view language) {
  const Language lang = Resolve(language);
  const Message* message = Find(key);
  return message ? message->text[lang] : UnknownKeyText(key, lang);
}

std::string FormatMessageText(std::string_view key, const std::vector<automation::Variant>& args,
                              std::string_view language) {
  // The language is resolved before the key is looked up, so a bad language raises even when the
  // key is unknown too.
  const Language lang = Resolve(language);
  const Message* message = Find(key);
  if (message == nullptr) {
    std::string text = UnknownKeyText(key, lang);
    // The arguments are appended so that their values are not lost: A and 5 for an unknown key K
    // give "No text for the message key K [A, 5]".
    for (size_t i = 0; i < args.size(); ++i) text += (i == 0 ? " [" : ", ") + ArgumentText(args[i]);
    if (!args.empty()) text += "]";
    return text;
  }
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  // The store copies each string, so the temporaries may end here. With all arguments as text, a
  // placeholder needs no number format: A, 5 and 3 for key 00003 give "Material A: the settled
  // quantity 3 falls short of the standard quantity 5."
  for (const automation::Variant& arg : args) store.push_back(ArgumentText(arg));
  // A placeholder without an argument makes fmt throw, which is turned into the suite's own error;
  // surplus arguments are ignored.
  try {
    return fmt::vformat(message->text[lang], store);
  } catch (const fmt::format_error& e) {
    automation::Raise(automation::errc::kInvalidArgument, kSource,
                      "The text of " + std::string(key) + " takes more arguments than the " +
                          std::to_string(args.size()) + " given (" + e.what() + ")");
  }
}

std::vector<std::pair<std::string, std::string>> AllMessages(std::string_view language) {
  // Parse, unlike Resolve, does not take an empty language as the current setting, so a caller has
  // to name one.
  const Language lang = Parse(language);
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(std::size(kMessages));
  for (const Message& m : kMessages) out.emplace_back(m.key, m.text[lang]);
  return out;
}

StringResource::StringResource(std::string language) : language_(std::move(language)) {
  // Called for its check alone: an unknown language raises at construction rather than at the
  // first lookup. An empty one stays empty, which makes each later call follow the setting.
  if (!language_.empty()) Resolve(language_);
}

std::string StringResource::GetString(std::string_view key) {
  return MessageText(key, language_);
}

frame::StringResourceRef LanguageService::GetStringResource() {
  // Built without a language, so a resource already handed out changes its texts after
  // SetLanguage.
  return std::make_shared<StringResource>();
}

MessageFormatter::MessageFormatter(std::string language) : language_(std::move(language)) {
  // The same early check as in StringResource.
  if (!language_.empty()) Resolve(language_);
}

std::string MessageFormatter::FormatMessage(std::string_view key,
                                            const std::vector<automation::Variant>& args) {
  return FormatMessageText(key, args, language_);
}

}  // namespace tarnwick::suite
