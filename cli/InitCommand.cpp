#include <limits>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "host/Database.h"
#include "host/DemoData.h"
#include "host/UsageError.h"
#include "suite/Schema.h"

namespace tarnwick::cli {
namespace {

constexpr OptionSpec kOptions[] = {{"demo"}, {"scale", true}, {"seed", true}};

int64_t CountRows(data::Connection& conn, const char* table) {
  auto r = conn.QueryNative(std::string("SELECT count(*) FROM ") + table, {});
  r->Next();
  return r->GetInt64(0);
}

}  // namespace

int RunInit(const Args& words, std::ostream& out, std::ostream& /*err*/) {
  const ParsedArgs args = ParseArgs("init", words, kOptions);
  RequirePositional(args, "init", 1, 1, "init DB [--demo] [--scale N] [--seed S]");
  if (!args.Has("demo") && (args.Has("scale") || args.Has("seed"))) {
    throw host::UsageError("--scale and --seed need --demo");
  }
  host::DemoSize size;
  size.scale = static_cast<int32_t>(args.Int("scale", 1, 100000, 1));
  size.seed = static_cast<uint64_t>(args.Int("seed", 0, std::numeric_limits<int64_t>::max(), 1));

  const std::string& path = args.positional[0];
  data::ConnectionRef conn = host::OpenDatabase(path, false);
  suite::CreateSchema(*conn);
  out << "schema ready in " << host::ShownName(path) << '\n';
  if (!args.Has("demo")) return 0;

  if (CountRows(*conn, "om_receipts") != 0 || CountRows(*conn, "recordoutlist") != 0) {
    throw host::UsageError(host::ShownName(path) +
                           ": already holds receipts or issue rows; --demo fills an empty database only");
  }
  host::FillDemoData(*conn, size);
  out << "demo data (scale " << size.scale << ", seed " << size.seed
      << "): " << CountRows(*conn, "om_receipts") << " receipts, " << CountRows(*conn, "recordoutlist")
      << " issue rows, " << CountRows(*conn, "Inventory") << " inventory codes\n";
  return 0;
}

}  // namespace tarnwick::cli
