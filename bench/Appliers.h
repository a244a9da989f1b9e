// Appliers: the host's apply of a demo database by K jobs at once (host::ParallelRun, as `tarnwick
// settle DB --apply --jobs K` runs it) against one job (host::SettlementRun), the figures "K appliers /
// one" of the ratios run.
//
// On the file: the demo of ApplyReplay (host::FillDemoData at the scale, seed 1, in the directory),
// copied fresh for every run. On the server: the same demo filled into a schema of its own for every
// run (TARNWICK_BENCH_PG_URI). The runs go in turn, one job then each K, samples times; each figure is
// the best wall time of its runs. Every run must leave the tables a settlement writes as the first run
// of one job left them (without the journal's ids and times); a difference raises std::runtime_error,
// which fails the ratios run.
//
// Thread-safety: one thread (the jobs' threads are the runs' own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/ParallelRun.h"
#include "platform/data/Connection.h"

namespace tarnwick::bench {

struct AppliersFigures {
  int64_t receipts = 0;
  int64_t applied = 0;
  double one = 0;                // seconds, one job
  std::map<int, double> byJobs;  // seconds, by the number of jobs
};

// One apply of every receipt of a database, and what it took.
struct AppliedRun {
  double wall = 0;  // seconds
  int64_t receipts = 0;
  int64_t applied = 0;
};
// The apply of every receipt of the database by jobs jobs (one: host::SettlementRun; more:
// host::ParallelRun); open gives each job's connection. Raises std::runtime_error when the run stops.
AppliedRun ApplyWith(const host::ConnectionOpener& open, int jobs);

// What a run left in the tables a settlement writes, without the journal's ids and times.
std::string Written(data::Connection& conn);

AppliersFigures MeasureAppliersOnFile(const std::filesystem::path& directory, int32_t scale,
                                      const std::vector<int>& jobs, int samples);
// REQUIRES: a server URI (BenchServerUri).
AppliersFigures MeasureAppliersOnServer(int32_t scale, const std::vector<int>& jobs, int samples);

// What the machine gives count jobs that share nothing: count one-job applies at once, each of the demo
// at the scale in a schema of its own. The wall time of the slowest, the best of samples rounds; every
// run must write what the first wrote. REQUIRES: a server URI; count >= 1.
double MeasureSeparateAppliersOnServer(int32_t scale, int count, int samples);

// The demo at the scale (seed 1) filled into a fresh schema of the server; its URI. REQUIRES: a server URI.
std::string FillServerDemo(const std::string& schema, int32_t scale);

}  // namespace tarnwick::bench
