// The host's parsers and writers, without the binary.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "cli/CommandLine.h"
#include "cli/JsonLine.h"
#include "cli/Language.h"
#include "cli/SettleOptions.h"
#include "cli/TextTable.h"
#include "cli/TextWidth.h"
#include "host/UsageError.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::cli {
namespace {

// Whatever bytes a code holds, the line is UTF-8 that a strict parser takes, it holds no raw line or
// paragraph separator, and valid text reads back as it was.
TEST(JsonLine, EveryLineIsStrictUtf8AndReadsBack) {
  struct Case {
    const char* name;
    std::string in;
    std::string readBack;
  };
  const Case cases[] = {
      {"quote, backslash, controls", "a\"b\\c\n\t\r\x01\x1f", "a\"b\\c\n\t\r\x01\x1f"},
      {"NUL", std::string("nul\0x", 5), std::string("nul\0x", 5)},
      {"CJK and emoji pass", "材料M-1001：结算数量 👍", "材料M-1001：结算数量 👍"},
      {"a 0xFF byte",
       "M-\xFF"
       "1",
       "M-\xEF\xBF\xBD"
       "1"},
      {"a cut sequence", "\xE6\x9D", "\xEF\xBF\xBD"},
      {"an encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = JsonLine(Json{{"code", c.in}});
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(line.find("\xE2\x80\xA9"), std::string::npos);
    EXPECT_EQ(clitest::ParseJson(line)["code"].get<std::string>(), c.readBack);
  }
  EXPECT_NE(JsonLine(Json("\xE2\x80\xA8")).find("\\u2028"), std::string::npos);
}

TEST(JsonLine, NumbersReadBackExactly) {
  const Json numbers = {JsonNumber(0.1 + 0.2), JsonNumber(-0.0),    JsonNumber(1e300 * 1e300),
                        JsonNumber(48.0),      JsonNumber(-1250.5), JsonNumber(std::nan(""))};
  const std::string line = JsonLine(numbers);
  EXPECT_EQ(line, "[0.30000000000000004,0,null,48,-1250.5,null]");
  EXPECT_EQ(clitest::ParseJson(line)[0].get<double>(), 0.1 + 0.2);
}

TEST(TextWidth, ControlsAreShownEscapedAndWidthsAreTheTerminals) {
  struct Case {
    const char* name;
    std::string in;
    std::string shown;
    size_t width;
  };
  const Case cases[] = {
      {"ASCII", "M-1001", "M-1001", 6},
      {"East Asian wide", "铜线Ａ", "铜线Ａ", 6},
      {"combining accents", "Cafe\xCC\x81 n\xCC\x83", "Cafe\xCC\x81 n\xCC\x83", 6},
      {"emoji", "👍x", "👍x", 3},
      {"emoji joined into one", "👩\u200D👩\u200D👧", "👩\u200D👩\u200D👧", 2},
      {"flag", "🇨🇳", "🇨🇳", 2},
      {"emoji presentation selector", "\u2764\uFE0F", "\u2764\uFE0F", 2},
      {"terminal title and clear", "R\x1b]0;pwned\x07\x1b[2J", "R\\x1B]0;pwned\\x07\\x1B[2J", 24},
      {"tab and line breaks", "a\tb\r\nc", "a\\tb\\r\\nc", 9},
      {"C1 control and DEL",
       "a\xC2\x9B"
       "b\x7F",
       "a\\u{009B}b\\x7F", 14},
      {"bidirectional override", "abc\u202Edef", "abc\\u{202E}def", 14},
      {"a byte that is no UTF-8", "M\xFF", "M\\xFF", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = TerminalSafe(c.in);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(DisplayWidth(shown), c.width);
  }
}

// Columns line up on a terminal whatever the cells hold.
TEST(TextTable, ColumnsLineUpWithWideAndCombiningText) {
  TextTable t({{"code", false}, {"n", true}});
  t.Add({"铜线", "1"});
  t.Add({"Cafe\xCC\x81", "22"});
  t.Add({"👍", "333"});
  t.Add({"x\x1b[2J", "4"});
  std::ostringstream out;
  t.Write(out, "");
  std::istringstream lines(out.str());
  std::vector<size_t> widths;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    widths.push_back(DisplayWidth(line));
  }
  ASSERT_EQ(widths.size(), 5u);
  for (size_t w : widths) EXPECT_EQ(w, widths[0]) << out.str();
}

TEST(Language, OptionThenTarnwickLangThenTheLocale) {
  struct Case {
    const char* name;
    std::string option;
    std::map<std::string, std::string> env;
    Lang lang;
  };
  const Case cases[] = {
      {"nothing set", "", {}, Lang::ZhCN},
      {"LANG English", "", {{"LANG", "en_US.UTF-8"}}, Lang::EnUS},
      {"LANG Chinese", "", {{"LANG", "zh_CN.UTF-8"}}, Lang::ZhCN},
      {"LANG another region of English", "", {{"LANG", "en_GB"}}, Lang::EnUS},
      {"LC_MESSAGES before LANG", "", {{"LC_MESSAGES", "en_US"}, {"LANG", "zh_CN.UTF-8"}}, Lang::EnUS},
      {"LC_ALL before LC_MESSAGES", "", {{"LC_ALL", "zh_CN.GB18030"}, {"LC_MESSAGES", "en_US"}}, Lang::ZhCN},
      {"C locale leaves the default", "", {{"LC_ALL", "C"}, {"LANG", "en_US"}}, Lang::ZhCN},
      {"a language without texts", "", {{"LANG", "de_DE.UTF-8"}}, Lang::ZhCN},
      {"TARNWICK_LANG before the locale", "", {{"TARNWICK_LANG", "en-us"}, {"LANG", "zh_CN"}}, Lang::EnUS},
      {"--lang before everything", "EN-us", {{"TARNWICK_LANG", "zh-CN"}}, Lang::EnUS},
      {"--lang in another case", "ZH-cn", {{"LANG", "en_US"}}, Lang::ZhCN},
      {"--lang with an underscore", "en_US", {}, Lang::EnUS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Environment env = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(ResolveLang(c.option, env), c.lang);
  }
  const Environment none = [](const char*) -> const char* { return nullptr; };
  EXPECT_THROW(ResolveLang("fr-FR", none), host::UsageError);
  const Environment bad = [](const char* name) -> const char* {
    return std::string_view(name) == "TARNWICK_LANG" ? "klingon" : nullptr;
  };
  EXPECT_THROW(ResolveLang("", bad), host::UsageError);
}

TEST(NearestName, SuggestsOnlyWhatIsNear) {
  const std::vector<std::string> commands = {"init", "import", "settle", "show", "messages", "demo", "help"};
  struct Case {
    const char* word;
    const char* nearest;
  };
  const Case cases[] = {{"settel", "settle"}, {"shwo", "show"},     {"mesages", "messages"},
                        {"imprt", "import"},  {"sett", "settle"},   {"xyzzy", ""},
                        {"reverse", ""},      {"Settle", "settle"}, {"dmeo", "demo"}};
  for (const Case& c : cases) EXPECT_EQ(NearestName(c.word, commands), c.nearest) << c.word;
}

// --synchronous reaches the connection: PRAGMA synchronous reads back what the option said, and no value
// leaves the engine's default.
TEST(Synchronous, TheOptionSetsTheConnectionsCommitDurability) {
  clitest::TempDir dir;
  const auto conn = data::SqliteConnection::Open(dir.File("s.db"));
  const auto synchronous = [&] {
    auto r = conn->QueryNative("PRAGMA synchronous", {});
    return r->Next() ? r->GetInt64(0) : -1;
  };
  const std::pair<const char*, int64_t> cases[] = {{"", 1}, {"full", 2}, {"", 2}, {"normal", 1}};
  for (const auto& [value, expected] : cases) {
    ApplySynchronous(*conn, value);
    EXPECT_EQ(synchronous(), expected) << "after '" << value << "'";
  }
}

}  // namespace
}  // namespace tarnwick::cli
