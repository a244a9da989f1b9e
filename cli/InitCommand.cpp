#include "cli/Commands.h"
#include "cli/Progress.h"
#include "cli/SettleCommand.h"
#include "cli/SettleOptions.h"
#include "host/Database.h"
#include "host/DatabaseSchema.h"
#include "host/DemoData.h"
#include "host/UsageError.h"

namespace tarnwick::cli {
namespace {

int64_t CountRows(data::Connection& conn, const char* table) {
  auto r = conn.QueryNative(std::string("SELECT count(*) FROM ") + table, {});
  r->Next();
  return r->GetInt64(0);
}

}  // namespace

int RunInit(const InitOptions& o, std::ostream& out, std::ostream& err) {
  if (o.scale < 1 || o.scale > kLargestDemoScale) {
    throw host::UsageError("--scale: " + std::to_string(o.scale) + " is outside 1 to " +
                           std::to_string(kLargestDemoScale) + ", the largest demo data set (about " +
                           std::to_string(kLargestDemoScale * 400 / 1000) +
                           " thousand issue rows); import real data with tarnwick import");
  }
  host::DemoSize size;
  size.scale = o.scale;
  size.seed = static_cast<uint64_t>(o.seed);

  const std::string& path = o.db;
  data::ConnectionRef conn = host::OpenDatabase(path, false);
  ApplySynchronous(*conn, o.synchronous);
  host::CreateDatabaseSchema(*conn);
  out << "schema ready in " << host::ShownName(path) << '\n';
  if (!o.demo) return 0;

  if (CountRows(*conn, "om_receipts") != 0 || CountRows(*conn, "recordoutlist") != 0) {
    throw host::UsageError(host::ShownName(path) +
                           ": already holds receipts or issue rows; --demo fills an empty database only");
  }
  {
    Progress progress(err, size.scale, "demo blocks");
    host::FillDemoData(*conn, size, [&](int32_t done) { progress.Show(done); });
  }
  out << "demo data (scale " << size.scale << ", seed " << size.seed
      << "): " << CountOf(static_cast<size_t>(CountRows(*conn, "om_receipts")), "receipt") << ", "
      << CountOf(static_cast<size_t>(CountRows(*conn, "recordoutlist")), "issue row") << ", "
      << CountOf(static_cast<size_t>(CountRows(*conn, "Inventory")), "inventory code") << "\n";
  return 0;
}

}  // namespace tarnwick::cli
