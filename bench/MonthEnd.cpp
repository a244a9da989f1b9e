/*
 * Applies the demo's receipts to an SQLite file and then, when a server URI is set, to a fresh
 * PostgreSQL schema, and compares what the two runs wrote. The file side runs first; its written
 * text and wall time stay in memory for the server side's last line and the comparison. Without a
 * server nothing is compared and the run counts as a success.
 */
#include "bench/MonthEnd.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Appliers.h"
#include "bench/ApplyReplay.h"
#include "bench/BenchData.h"
#include "host/Database.h"
#include "host/DatabaseSchema.h"
#include "host/DemoData.h"
#include "host/ParallelRun.h"
#include "host/Receipts.h"
#include "platform/data/OpenConnection.h"
#include "suite/Schema.h"

namespace tarnwick::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// Exceptions derived from std::exception end here as a message and the result 2, so a mismatch of
// the engines reaches the caller as a return value.
int RunMonthEnd(std::ostream& out, int32_t scale, int jobs) {
  try {
    out << "month end: the demo at scale " << scale << ", applied with " << jobs << " jobs\n";
    const std::filesystem::path dir = BenchDirectory::Instance().Path();
    Clock::time_point start = Clock::now();
    const std::filesystem::path file = dir / ("month-" + std::to_string(scale) + ".db");
    // copy_file throws when its target exists, so a copy left by a run that broke off has to go
    // first.
    RemoveDatabase(file);
    // The jobs write to this copy, which keeps the demo file as it was made.
    std::filesystem::copy_file(DemoDatabase(dir, scale), file);
    out << "  SQLite: demo ready in " << Since(start) << " s" << std::endl;
    const auto openFile = [&] { return host::OpenDatabase(file.string(), true); };
    const AppliedRun onFile = ApplyWith(openFile, jobs);
    // Has to be read before the file is removed below.
    const std::string fileWritten = Written(*openFile());
    out << "  SQLite: " << onFile.receipts << " receipts, " << onFile.applied << " applied in " << onFile.wall
        << " s" << std::endl;
    RemoveDatabase(file);
    if (BenchServerUri().empty()) {
      out << "  PostgreSQL: not measured (TARNWICK_BENCH_PG_URI names no server)\n";
      return 0;
    }
    start = Clock::now();
    const std::string uri = FreshServerSchema("bench_month");
    {
      // The block lets go of this connection handle before the jobs open their own through
      // openServer.
      const data::ConnectionRef conn = data::OpenConnection(uri, suite::SchemaNames());
      host::CreateDatabaseSchema(*conn);
      host::FillDemoData(*conn, host::DemoSize{scale, 1});
    }
    out << "  PostgreSQL: demo ready in " << Since(start) << " s" << std::endl;
    const auto openServer = [&] { return host::OpenDatabase(uri, true); };
    const AppliedRun onServer = ApplyWith(openServer, jobs);
    const std::string serverWritten = Written(*openServer());
    out << "  PostgreSQL: " << onServer.receipts << " receipts, " << onServer.applied << " applied in "
        << onServer.wall << " s (SQLite " << onFile.wall << " s)" << std::endl;
    // Dropping comes before the comparison, so a mismatch leaves no schema behind. An earlier
    // exception skips it, and FreshServerSchema then starts anew on the next run.
    DropServerSchema("bench_month");
    if (serverWritten != fileWritten) throw std::runtime_error("the two engines wrote different journals");
    return 0;
  } catch (const std::exception& e) {
    out << "the month-end run failed: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace tarnwick::bench
