// BenchData: the generated vendor of the benchmarks, an embedded database file with the suite's tables
// holding one vendor's open issue rows, its materials and one receipt whose bill of materials needs more
// of every material than was issued, so that spreading ticks every listed row.
//
// The rows. M materials M00001..M<M> in Inventory; every fifth has free item 1 configured (half of those
// with a colour on the BOM line and on every issue row of the material, half with none, Null on both
// sides), the others carry a lot number in cfree2 on some rows, which the by-inventory mode ignores. N
// issue rows of vendor V001, spread over the materials at random, dated through periods 1 to 11, with two
// decimals of quantity (a fiftieth of them negative stock-taking differences, a fifth partly settled
// already) and four decimals of unit cost; N / 4 rows of another vendor that the list must leave out.
// The receipt IN00001 of product P0001 from V001, dated 2026-12-15, for 100 units.
//
// Everything is drawn from one seed, so equal specs give equal files.
// Thread-safety: none needed; the benchmarks run on one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarnwick::bench {

struct BenchShape {
  int32_t materials = 200;
  int32_t rows = 20000;
  uint64_t seed = 20260101;
};

// The received product, its vendor and the receipt's key in om_receipts.
inline constexpr const char* kVendor = "V001";
inline constexpr const char* kProduct = "P0001";
inline constexpr int32_t kReceiptId = 1;

// Writes the database of shape into a new file at path (an existing file is replaced).
void GenerateBenchDatabase(const BenchShape& shape, const std::filesystem::path& path);

// The URI of the PostgreSQL database the benchmarks compare the file with, from TARNWICK_BENCH_PG_URI;
// "" when none is given.
std::string BenchServerUri();

// A schema of that name on the server of BenchServerUri, made anew and empty; returns the URI that
// selects it. REQUIRES: a server URI.
std::string FreshServerSchema(const std::string& schema);
// Drops that schema from the server, when it is there.
void DropServerSchema(const std::string& schema);

// The same rows as GenerateBenchDatabase writes, in a schema of their own on the server (made anew once
// per process); returns the URI that selects that schema.
std::string GenerateServerBenchDatabase(const BenchShape& shape);

// A directory of its own under the system's temporary directory, removed with everything in it when the
// object goes. Databases are generated into it on first request and kept for the process. When the
// environment variable TARNWICK_BENCH_DIR names a directory, that one is used and kept, with the databases
// generated into it, so that repeated runs (under a profiler, say) generate each size once.
class BenchDirectory {
 public:
  BenchDirectory();
  ~BenchDirectory();
  BenchDirectory(const BenchDirectory&) = delete;
  BenchDirectory& operator=(const BenchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The file of shape, generated when this directory has none yet.
  std::filesystem::path Database(const BenchShape& shape);

  // The one directory of the process.
  static BenchDirectory& Instance();

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace tarnwick::bench
