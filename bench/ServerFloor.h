// ServerFloor: the one-job apply of a demo on the PostgreSQL server against the least an apply that writes
// the same journal can take there.
//
// The apply: host::SettlementRun over every receipt of a fresh demo schema (as `tarnwick settle URI
// --apply` runs it), timed, with the round trips its connection made.
// The floor: the journal that apply wrote, written again on a second fresh demo schema as one round trip
// per receipt: BEGIN, the header with its rows (one multi-row INSERT), one UPDATE ... FROM (VALUES ...)
// of the issue rows, the fee, COMMIT, sent as one text. The second schema must then hold what the first
// holds (without the journal's ids and times), else std::runtime_error fails the run.
//
// REQUIRES: a server URI (BenchServerUri). Thread-safety: one thread.
#pragma once

#include <cstdint>

namespace tarnwick::bench {

struct ServerApplyFigures {
  int64_t receipts = 0;
  int64_t applied = 0;
  double apply = 0;         // seconds, the apply of one job
  double floor = 0;         // seconds, the same journal at one round trip per receipt
  uint64_t roundTrips = 0;  // of the apply's connection, from its first receipt to its end
};

ServerApplyFigures MeasureServerApplyAndFloor(int32_t scale);

}  // namespace tarnwick::bench
