#include <fstream>
#include <sstream>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "host/CsvImport.h"
#include "host/Database.h"
#include "host/UsageError.h"

namespace tarnwick::cli {

int RunImport(const Args& words, std::ostream& out, std::ostream& /*err*/) {
  const ParsedArgs args = ParseArgs("import", words, {});
  RequirePositional(args, "import", 3, 3, "import DB TABLE FILE.csv");
  const std::string& path = args.positional[0];
  const std::string& table = args.positional[1];
  const std::string& file = args.positional[2];

  std::ifstream in(file, std::ios::binary);
  if (!in) throw host::UsageError(file + ": cannot read the file");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw host::UsageError(file + ": cannot read the file");

  data::ConnectionRef conn = host::OpenDatabase(path, true);
  const int64_t rows = host::ImportCsv(*conn, table, file, text.str());
  out << "imported " << rows << " rows into " << table << " from " << file << '\n';
  return 0;
}

}  // namespace tarnwick::cli
