#include <fstream>
#include <sstream>

#include "cli/Commands.h"
#include "host/CsvImport.h"
#include "host/Database.h"
#include "host/UsageError.h"

namespace tarnwick::cli {

int RunImport(const ImportOptions& o, std::ostream& out, std::ostream& /*err*/) {
  const std::string& path = o.db;
  const std::string& table = o.table;
  const std::string& file = o.file;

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
