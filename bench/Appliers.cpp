#include "bench/Appliers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <latch>
#include <stdexcept>
#include <thread>
#include <utility>

#include "bench/ApplyReplay.h"
#include "bench/BenchData.h"
#include "host/Database.h"
#include "host/DatabaseSchema.h"
#include "host/DemoData.h"
#include "host/ParallelRun.h"
#include "host/Receipts.h"
#include "host/SettlementRun.h"
#include "platform/data/OpenConnection.h"
#include "suite/Schema.h"

namespace tarnwick::bench {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::string Written(data::Connection& conn) {
  std::string s;
  for (const char* sql :
       {"SELECT AutoID, isquantity FROM recordoutlist ORDER BY AutoID",
        "SELECT id, iMaterialFee FROM om_receipts ORDER BY id",
        "SELECT receipt_id, mode, material_fee, fee_before, row_count FROM settlement_headers ORDER BY "
        "receipt_id, id",
        "SELECT receipt_id, AutoID, quantity, amount, isquantity_before FROM settlements "
        "ORDER BY receipt_id, AutoID, id",
        "SELECT m.receipt_id, m.itemindex, m.cinvcode, m.cfree1, m.cfree2, m.cfree3, m.cfree4, m.cfree5, "
        "m.cfree6, m.cfree7, m.cfree8, m.cfree9, m.cfree10, m.standard, m.settled, m.amount FROM "
        "settlement_materials m JOIN settlement_headers h ON h.id = m.header_id "
        "ORDER BY m.receipt_id, h.id, m.itemindex"}) {
    auto r = conn.QueryNative(sql, {});
    const int columns = static_cast<int>(r->Columns().size());
    while (r->Next()) {
      for (int c = 0; c < columns; ++c) {
        // Numbers as their doubles: an engine may give an integer column's value as either.
        if (r->IsNull(c)) {
          s += "-";
        } else if (r->StorageOf(c) == data::ResultReader::Storage::Text) {
          s += r->GetText(c);
        } else {
          char number[32];
          std::snprintf(number, sizeof number, "%.17g", r->GetDouble(c));
          s += number;
        }
        s += ",";
      }
      s += "\n";
    }
  }
  return s;
}

AppliedRun ApplyWith(const host::ConnectionOpener& open, int jobs) {
  AppliedRun run;
  const Clock::time_point start = Clock::now();
  const data::ConnectionRef conn = open();
  const std::vector<host::ReceiptRow> receipts = host::SelectReceipts(*conn, {}, "", false);
  run.receipts = static_cast<int64_t>(receipts.size());
  if (jobs == 1) {
    host::SettlementRun one(conn, BenchApplyRequest(), receipts.size());
    for (const host::ReceiptRow& receipt : receipts) run.applied += one.Settle(receipt).applied ? 1 : 0;
    one.Finish();
  } else {
    host::ParallelRun parallel(open, BenchApplyRequest(), receipts, jobs);
    const host::ParallelOutcome outcome = parallel.Run(
        [&](size_t, host::ReceiptResult& r) { run.applied += r.applied ? 1 : 0; }, [](size_t) {});
    if (outcome.stopped)
      throw std::runtime_error("the run of " + std::to_string(jobs) + " jobs stopped: " + outcome.message);
  }
  run.wall = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

namespace {

// Runs one job, then each of jobs, samples times in turn, each on a database made fresh by fresh();
// checks every run against the first.
AppliersFigures Measure(const std::function<host::ConnectionOpener()>& fresh, const std::vector<int>& jobs,
                        int samples) {
  AppliersFigures f;
  std::string expected;
  std::vector<int> order{1};
  order.insert(order.end(), jobs.begin(), jobs.end());
  for (int sample = 0; sample < samples; ++sample) {
    for (const int k : order) {
      const host::ConnectionOpener open = fresh();
      const AppliedRun run = ApplyWith(open, k);
      const std::string written = Written(*open());
      if (expected.empty()) {
        expected = written;
        f.receipts = run.receipts;
        f.applied = run.applied;
        if (f.applied == 0) throw std::runtime_error("the apply wrote no settlement");
      } else if (written != expected || run.applied != f.applied) {
        throw std::runtime_error("the apply by " + std::to_string(k) +
                                 " jobs wrote another journal than one job");
      }
      double& best = k == 1 ? f.one : f.byJobs[k];
      best = best == 0 ? run.wall : std::min(best, run.wall);
    }
  }
  return f;
}

}  // namespace

AppliersFigures MeasureAppliersOnFile(const std::filesystem::path& directory, int32_t scale,
                                      const std::vector<int>& jobs, int samples) {
  const std::filesystem::path demo = DemoDatabase(directory, scale);
  const std::filesystem::path copy = directory / "appliers.db";
  AppliersFigures f = Measure(
      [&]() -> host::ConnectionOpener {
        RemoveDatabase(copy);
        std::filesystem::copy_file(demo, copy);
        return [path = copy.string()] { return host::OpenDatabase(path, true); };
      },
      jobs, samples);
  RemoveDatabase(copy);
  return f;
}

AppliersFigures MeasureAppliersOnServer(int32_t scale, const std::vector<int>& jobs, int samples) {
  constexpr const char* kSchema = "bench_appliers";
  AppliersFigures f = Measure(
      [&]() -> host::ConnectionOpener {
        return [uri = FillServerDemo(kSchema, scale)] { return host::OpenDatabase(uri, true); };
      },
      jobs, samples);
  DropServerSchema(kSchema);
  return f;
}

std::string FillServerDemo(const std::string& schema, int32_t scale) {
  const std::string uri = FreshServerSchema(schema);
  const data::ConnectionRef conn = data::OpenConnection(uri, suite::SchemaNames());
  host::CreateDatabaseSchema(*conn);
  host::FillDemoData(*conn, host::DemoSize{scale, 1});
  return uri;
}

double MeasureSeparateAppliersOnServer(int32_t scale, int count, int samples) {
  const auto schema = [](int i) { return "bench_separate_" + std::to_string(i); };
  // Runs body(i) for every i on a thread of its own, once all have started; raises the first error.
  const auto together = [count](const std::function<void(int)>& body) {
    std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
    std::latch started(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        started.arrive_and_wait();
        try {
          body(i);
        } catch (...) {
          errors[static_cast<size_t>(i)] = std::current_exception();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors)
      if (e) std::rethrow_exception(e);
  };
  double best = 0;
  std::string expected;
  for (int sample = 0; sample < samples; ++sample) {
    std::vector<std::string> uris(static_cast<size_t>(count));
    together([&](int i) { uris[static_cast<size_t>(i)] = FillServerDemo(schema(i), scale); });
    std::vector<double> walls(static_cast<size_t>(count));
    together([&](int i) {
      const std::string& uri = uris[static_cast<size_t>(i)];
      walls[static_cast<size_t>(i)] = ApplyWith([&uri] { return host::OpenDatabase(uri, true); }, 1).wall;
    });
    for (const std::string& uri : uris) {
      const std::string written = Written(*data::OpenConnection(uri, suite::SchemaNames()));
      if (expected.empty()) expected = written;
      if (written != expected) throw std::runtime_error("two separate applies of the same demo differ");
    }
    const double slowest = *std::max_element(walls.begin(), walls.end());
    best = sample == 0 ? slowest : std::min(best, slowest);
  }
  for (int i = 0; i < count; ++i) DropServerSchema(schema(i));
  return best;
}

}  // namespace tarnwick::bench
