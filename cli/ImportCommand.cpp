#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/Commands.h"
#include "cli/SettleOptions.h"
#include "host/CsvImport.h"
#include "host/Database.h"
#include "host/UsageError.h"

namespace tarnwick::cli {

int RunImport(const ImportOptions& o, std::ostream& out, std::ostream& /*err*/) {
  const std::string& path = o.db;
  const std::string& table = o.table;
  const std::string& file = o.file;

  // "-" is standard input, as for other tools; messages name it "stdin".
  const bool fromStdin = file == "-";
  std::ostringstream text;
  if (fromStdin) {
    text << std::cin.rdbuf();
    if (std::cin.bad()) throw host::UsageError("stdin: cannot read it");
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw host::UsageError(file + ": cannot read the file");
    text << in.rdbuf();
    if (in.bad()) throw host::UsageError(file + ": cannot read the file");
  }
  const std::string name = fromStdin ? "stdin" : file;

  data::ConnectionRef conn = host::OpenDatabase(path, true);
  ApplySynchronous(*conn, o.synchronous);
  const int64_t rows = host::ImportCsv(*conn, table, name, text.str());
  out << "imported " << rows << " rows into " << table << " from " << name << '\n';
  return 0;
}

}  // namespace tarnwick::cli
