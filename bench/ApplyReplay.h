// ApplyReplay: the host's whole apply against the raw writes of the same journal, the figure "apply /
// raw writes" of the ratios run.
//
// The apply. A demo database of the host (host::FillDemoData at the given scale, seed 1) is generated
// once and copied twice. On the first copy the host's apply runs over every receipt, in this process,
// as `tarnwick settle DB --apply` runs it: host::OpenDatabase, host::SelectReceipts, host::SettlementRun
// with the command's default settings (by order, by order line, the newest receipt's period, two
// decimals), one write unit per receipt. Timed: wall and user CPU (getrusage), from opening the
// database to the last receipt's commit.
//
// The raw writes. From the applied copy's journal the benchmark reads what the apply wrote: each
// header, its rows in settlements, the settled quantity each row was left with and the fee of the
// receipt (the next journal row's "before" value, or the table's final value after the last). On the
// untouched copy it then writes exactly that with the sqlite3 C API and statements prepared once: per
// applied receipt, in one BEGIN IMMEDIATE ... COMMIT, the header's INSERT, one INSERT per journal row,
// one UPDATE of recordoutlist per row and one of om_receipts, on a connection with the apply's journal
// mode and synchronous setting. Timed the same way, from opening the connection to the last commit.
//
// The check. Afterwards both copies must hold the same settlement_headers, settlements, recordoutlist
// (AutoID, isquantity) and om_receipts (id, iMaterialFee); a difference raises std::runtime_error,
// which fails the ratios run.
//
// Thread-safety: one thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/data/Connection.h"

namespace tarnwick::bench {

struct ApplyFigures {
  int64_t receipts = 0;                                  // chosen
  int64_t applied = 0;                                   // journal headers written
  int64_t rows = 0;                                      // journal rows written
  double applyWall = 0, applyUser = 0, applySystem = 0;  // seconds
  double rawWall = 0, rawUser = 0, rawSystem = 0;
  int synchronous = -1;  // PRAGMA synchronous of the apply's connection (1 NORMAL, 2 FULL)
};

// Generates (or, under a kept TARNWICK_BENCH_DIR, reuses) the demo of scale in directory, copies it,
// applies it with the connection's commits at durability, replays the journal raw, checks both copies
// alike; samples times in turn, on fresh copies each time. Each time is the best of its samples (noise
// only ever adds time). Raises std::runtime_error when anything fails or the copies differ.
// The demo of scale (seed 1) in directory: generated once, then the same file (kept with the directory
// under TARNWICK_BENCH_DIR).
std::filesystem::path DemoDatabase(const std::filesystem::path& directory, int32_t scale);
// Removes an SQLite file and its log, when there.
void RemoveDatabase(const std::filesystem::path& path);

ApplyFigures MeasureApplyAgainstRawWrites(const std::filesystem::path& directory, int32_t scale,
                                          data::CommitDurability durability, int samples = 1);

}  // namespace tarnwick::bench
