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
// The apply's statements run raw. On a third copy the apply runs again, untimed, and its connection
// records every statement SQLite runs for it (SqliteConnection::ObserveStatements): the text with its
// `?` and the values bound, from the opening of the database to its closing, the component's list and
// materials, the host's checks and reads, the writes, each transaction's begin and end. On a fourth copy
// those statements then run in the same order with the sqlite3 C API, each text compiled once, every
// column of every row read. Timed the same way. What SQLite alone takes for what the apply asks of it:
// the apply's own cost is the difference, and no apply that asks the same can take less.
//
// The check. Afterwards the raw writes' copy must hold the same settlement_headers, settlements,
// recordoutlist (AutoID, isquantity) and om_receipts (id, iMaterialFee) as the applied one, and the
// statements' copy the same as the one they were recorded on; a difference raises std::runtime_error,
// which fails the ratios run.
//
// Thread-safety: one thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "host/SettlementRun.h"
#include "platform/data/Connection.h"

namespace tarnwick::bench {

struct ApplyFigures {
  int64_t receipts = 0;                                  // chosen
  int64_t applied = 0;                                   // journal headers written
  int64_t rows = 0;                                      // journal rows written
  double applyWall = 0, applyUser = 0, applySystem = 0;  // seconds
  double rawWall = 0, rawUser = 0, rawSystem = 0;
  int64_t statements = 0, statementTexts = 0;  // the statements the apply ran, and their distinct texts
  double statementsWall = 0, statementsUser = 0, statementsSystem = 0;
  int synchronous = -1;  // PRAGMA synchronous of the apply's connection (1 NORMAL, 2 FULL)
};

// Generates (or, under a kept TARNWICK_BENCH_DIR, reuses) the demo of scale in directory, copies it,
// applies it with the connection's commits at durability, replays the journal raw, checks both copies
// alike; samples times in turn, on fresh copies each time. Each wall time is the best of its samples
// (noise only ever adds time), each CPU time the median (the kernel's user and system split is noise). Raises
// std::runtime_error when anything fails or the copies differ. The demo of scale (seed 1) in directory:
// generated once, then the same file (kept with the directory under TARNWICK_BENCH_DIR).
std::filesystem::path DemoDatabase(const std::filesystem::path& directory, int32_t scale);
// Removes an SQLite file and its log, when there.
void RemoveDatabase(const std::filesystem::path& path);
// The request of the benchmarks' applies: the command's default settings, apply, messages in English.
host::RunRequest BenchApplyRequest();

ApplyFigures MeasureApplyAgainstRawWrites(const std::filesystem::path& directory, int32_t scale,
                                          data::CommitDurability durability, int samples = 1);

}  // namespace tarnwick::bench
