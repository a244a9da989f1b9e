/*
 * Checks the Chinese and English message texts against a fixed list of keys, then how arguments
 * are put into them. A text can be reached through the free functions MessageText and
 * FormatMessageText, through StringResource and MessageFormatter objects, or through the
 * AllMessages listing, and these routes have to agree. Most tests name the language in the call.
 * The last one changes the shared setting instead, so it holds a LanguageGuard.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/automation/Error.h"
#include "suite/MessageCatalog.h"

namespace tarnwick::suite {
namespace {

using automation::Variant;

// The keys the component looks up.
std::vector<std::string> ComponentKeys() {
  // The order matters, because the first test compares this list with the AllMessages keys element
  // by element. A new message needs its number added here in its place.
  std::vector<std::string> keys;
  for (int n : {1, 2, 3, 6, 7, 8, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}) {
    char key[32];
    // Pads to five digits: 3 gives Borvan.OM.Tarnwick.00003, 24 characters and a terminator, which
    // fits the buffer of 32.
    std::snprintf(key, sizeof key, "Borvan.OM.Tarnwick.%05d", n);
    keys.push_back(key);
  }
  return keys;
}

// Puts the language back in its destructor, so a test that ends early, by a failed ASSERT or an
// exception, does not pass its setting on to the next one.
class LanguageGuard {
 public:
  LanguageGuard() : saved_(CurrentLanguage()) {}
  ~LanguageGuard() { SetLanguage(saved_); }

 private:
  std::string saved_;
};

TEST(MessageCatalog, EveryKeyHasItsOwnTextInBothLanguages) {
  const std::vector<std::string> keys = ComponentKeys();
  for (const char* language : {kLanguageChinese, kLanguageEnglish}) {
    SCOPED_TRACE(language);
    std::set<std::string> texts;
    std::vector<std::string> listed;
    for (const auto& [key, text] : AllMessages(language)) {
      listed.push_back(key);
      EXPECT_EQ(MessageText(key, language), text);
    }
    EXPECT_EQ(listed, keys);
    for (const std::string& key : keys) {
      SCOPED_TRACE(key);
      const std::string text = MessageText(key, language);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(text.find("Borvan.OM.Tarnwick"), std::string::npos) << "not the unknown-key text: " << text;
      texts.insert(text);
      // Every text takes the three arguments of the admissibility checks without a format error.
      EXPECT_NO_THROW(FormatMessageText(key, {Variant("M"), Variant("1"), Variant("2")}, language));
    }
    // The set drops duplicates, so two keys sharing one text would leave it smaller than the key
    // list.
    EXPECT_EQ(texts.size(), keys.size()) << "one text per key";
  }
}

TEST(MessageCatalog, ThreeArgumentsInBothLanguages) {
  // The second argument is the standard quantity and the third the settled one. The texts name the
  // third first, so filling them in plain order would swap 1,250.00 and 8.00.
  const std::vector<Variant> args = {Variant("M-01"), Variant("1,250.00"), Variant("8.00")};
  struct Case {
    const char* key;
    const char* language;
    const char* expected;
  };
  const Case cases[] = {
      {"Borvan.OM.Tarnwick.00003", kLanguageEnglish,
       "Material M-01: the settled quantity 8.00 falls short of the standard quantity 1,250.00."},
      {"Borvan.OM.Tarnwick.00003", kLanguageChinese, "材料M-01：结算数量8.00不足标准用量1,250.00。"},
      {"Borvan.OM.Tarnwick.00008", kLanguageEnglish,
       "Material M-01: in a reversal the settled quantity 8.00 falls short of the standard quantity "
       "1,250.00."},
      {"Borvan.OM.Tarnwick.00008", kLanguageChinese, "材料M-01：取消结算的数量8.00未达到标准用量1,250.00。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.language);
    EXPECT_EQ(FormatMessageText(c.key, args, c.language), c.expected);
    EXPECT_EQ(MessageFormatter(c.language).FormatMessage(c.key, args), c.expected);
  }
}

TEST(MessageCatalog, ArgumentsAreInsertedAsText) {
  // Braces inside an argument must come out untouched instead of being read as placeholders. Null
  // becomes empty text and -10.0 prints as -10.
  const std::vector<Variant> args = {Variant("{1}{:>99999}"), Variant::Null(), Variant(-10.0)};
  EXPECT_EQ(FormatMessageText("Borvan.OM.Tarnwick.00003", args, kLanguageEnglish),
            "Material {1}{:>99999}: the settled quantity -10 falls short of the standard quantity .");
  try {
    // Too few arguments raise an error that names the key, not a half-filled text.
    FormatMessageText("Borvan.OM.Tarnwick.00003", {Variant("M-01")}, kLanguageEnglish);
    FAIL() << "no error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::errc::kInvalidArgument);
    EXPECT_NE(e.description().find("Borvan.OM.Tarnwick.00003"), std::string::npos);
  }
}

TEST(MessageCatalog, UnknownKeyNamesTheKey) {
  for (const char* language : {kLanguageChinese, kLanguageEnglish}) {
    SCOPED_TRACE(language);
    // Number 4 is a gap in the key list, so the lookup falls back to a text containing the key.
    EXPECT_NE(MessageText("Borvan.OM.Tarnwick.00004", language).find("Borvan.OM.Tarnwick.00004"),
              std::string::npos);
    EXPECT_NE(StringResource(language).GetString("").size(), 0u);
    const std::string formatted = FormatMessageText("No.Such.Key", {Variant("a"), Variant("b")}, language);
    EXPECT_NE(formatted.find("No.Such.Key"), std::string::npos);
    EXPECT_NE(formatted.find("a, b"), std::string::npos);
  }
}

TEST(MessageCatalog, TheSettingChoosesTheLanguage) {
  LanguageGuard guard;
  // The resource and the formatter are made before the language changes, which shows that they
  // look up the setting at each call.
  const frame::StringResourceRef resource = LanguageService().GetStringResource();
  MessageFormatter formatter;
  SetLanguage("en-us");
  EXPECT_EQ(CurrentLanguage(), kLanguageEnglish);
  EXPECT_EQ(resource->GetString("Borvan.OM.Tarnwick.00022"),
            "The current accounting period must be 1 or more.");
  EXPECT_EQ(formatter.FormatMessage("Borvan.OM.Tarnwick.00022", {}),
            "The current accounting period must be 1 or more.");
  SetLanguage(kLanguageChinese);
  EXPECT_EQ(resource->GetString("Borvan.OM.Tarnwick.00022"), "当前会计期间必须大于或等于1。");
  EXPECT_EQ(StringResource(kLanguageEnglish).GetString("Borvan.OM.Tarnwick.00022"),
            "The current accounting period must be 1 or more.")
      << "a resource made for a language keeps it";

  for (const char* bad : {"", "fr-FR", "zh"}) {
    SCOPED_TRACE(bad);
    try {
      SetLanguage(bad);
      ADD_FAILURE() << "no error";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number(), automation::errc::kInvalidArgument);
    }
  }
  // The rejected values, including the bare "zh", left the last good setting in place.
  EXPECT_EQ(CurrentLanguage(), kLanguageChinese);
}

}  // namespace
}  // namespace tarnwick::suite
