// The settlement sessions of one benchmark process, one per generated database, opened on first use and
// kept, so that each size is generated and opened once however many benchmarks use it.
#pragma once

#include <cstdint>

#include "bench/BenchData.h"
#include "bench/SettlementSession.h"

namespace tarnwick::bench {

// The session on the database of shape (generated when needed). Sessions of other `instance` numbers on the
// same database are sessions of their own, with their own list.
SettlementSession& SessionFor(const BenchShape& shape, int32_t instance = 0);

// The session on the same rows in the PostgreSQL database of TARNWICK_BENCH_PG_URI (BenchServerUri).
SettlementSession& ServerSessionFor(const BenchShape& shape, int32_t instance = 0);

// Fetches the list and spreads it, raising when either reports failure or a row is left unticked.
void FetchAndSpread(SettlementSession& session);

}  // namespace tarnwick::bench
