#include "cli/Commands.h"
#include "cli/JsonLine.h"
#include "cli/Language.h"
#include "cli/TextTable.h"
#include "host/CsvText.h"
#include "host/HostTexts.h"
#include "suite/MessageCatalog.h"

namespace tarnwick::cli {

int RunMessages(const MessagesOptions& o, std::ostream& out, std::ostream& /*err*/) {
  const host::Lang lang = ResolveLang(o.lang);
  const auto messages = suite::AllMessages(host::LangName(lang));
  if (o.format == "json") {
    for (const auto& [key, text] : messages) out << JsonLine(Json{{"key", key}, {"text", text}}) << '\n';
    return 0;
  }
  if (o.format == "csv") {
    if (o.bom) out << "\xEF\xBB\xBF";
    host::WriteCsvRecord(out, {"key", "text"});
    for (const auto& [key, text] : messages)
      host::WriteCsvRecord(out, {key, o.csvRaw ? text : host::GuardFormula(text)});
    return 0;
  }
  TextTable t({{host::HostText(lang, host::Text::kKey), false},
               {host::HostText(lang, host::Text::kTextColumn), false}});
  for (const auto& [key, text] : messages) t.Add({key, text});
  t.Write(out, "");
  return 0;
}

}  // namespace tarnwick::cli
