#include "cli/Commands.h"
#include "cli/Language.h"
#include "cli/JsonLine.h"
#include "cli/Options.h"
#include "cli/TextTable.h"
#include "host/HostTexts.h"
#include "suite/MessageCatalog.h"

namespace tarnwick::cli {
namespace {

constexpr OptionSpec kOptions[] = {{"lang", true}, {"format", true}};

}  // namespace

int RunMessages(const Args& words, std::ostream& out, std::ostream& /*err*/) {
  static constexpr std::string_view kFormats[] = {"table", "json"};
  const ParsedArgs args = ParseArgs("messages", words, kOptions);
  RequirePositional(args, "messages", 0, 0, "messages [--lang zh-CN|en-US] [--format table|json]");
  const host::Lang lang = ResolveLang(args.Value("lang"));
  const bool json = args.Choice("format", kFormats, "table") == "json";

  const auto messages = suite::AllMessages(host::LangName(lang));
  if (json) {
    for (const auto& [key, text] : messages) {
      out << JsonLine(Json{{"key", key}, {"text", text}}) << '\n';
    }
    return 0;
  }
  TextTable t({{"key", false}, {"text", false}});
  for (const auto& [key, text] : messages) t.Add({key, text});
  t.Write(out, "");
  return 0;
}

}  // namespace tarnwick::cli
