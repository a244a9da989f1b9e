/*
 * Generates the databases the benchmarks run on, from a shape of material count, row count and
 * seed, so that equal shapes give equal rows. One filler writes schema, materials, issue rows,
 * BOM, a single receipt and twelve periods over whatever connection it is handed; the entry points
 * differ in preparing an SQLite file or a PostgreSQL schema for it. All randomness comes from one
 * generator passed by reference, so adding, dropping or reordering a draw changes every later row.
 * The directory object keeps SQLite files by shape and generates one when its file is absent.
 */
#include "bench/BenchData.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "host/DatabaseSchema.h"
#include "platform/automation/Variant.h"
#include "platform/data/OpenConnection.h"
#include "platform/data/SqliteConnection.h"
#include "suite/Schema.h"

namespace tarnwick::bench {
namespace {

using automation::Variant;

// splitmix64: small, fast and the same on every platform, unlike the standard distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // The state steps by an odd constant, so it passes through all 64-bit values before repeating,
  // and the shifts and multiplications scramble a copy, never the state itself.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint64_t>(n)); }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t state_;
};

// Zero-pads to width but never cuts a longer number: ("M", 5, 1) gives M00001. Prefix and digits
// must fit in 31 characters.
std::string Numbered(const char* prefix, int32_t width, int32_t number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, number);
  return buf;
}

constexpr int32_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The ISO text of day `day` (0-based) of 2026.
std::string DayOf2026(int32_t day) {
  // Takes whole months off until the rest falls inside one: day 31 becomes month 1, day 0, printed
  // 2026-02-01. The day must lie in 0 to 364, since the loop has no bound of its own.
  int month = 0;
  while (day >= kMonthDays[month]) day -= kMonthDays[month++];
  char buf[32];
  std::snprintf(buf, sizeof buf, "2026-%02d-%02d", month + 1, day + 1);
  return buf;
}

double Cents(double x) {
  return std::round(x * 100) / 100;
}

struct Material {
  std::string code;
  bool configured = false;  // free item 1 configured in Inventory
  Variant colour;           // free item 1 on the BOM line and on the issue rows: a text, or Null
  double openSum = 0;       // the vendor's open quantity of the material
};

constexpr const char* kInsertIssue =
    "insert into recordoutlist (AutoID, cvouchtype, cbustype, ccode, ddate, cvencode, cinvcode, cfree1, "
    "cfree2, "
    "iquantity, isquantity, iunitcost, iomodid, iomomid) values (?, '11', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?)";

// Issue rows of one vendor, in documents of twenty rows that share a date.
void InsertIssues(data::Connection& conn, Random& random, std::vector<Material>& materials,
                  const char* vendor, int32_t count, int32_t& autoId, bool countOpen) {
  std::string date;
  std::string document;
  // Order numbers are drawn from 1 to lines and order line numbers from 1 to ten times that: 200
  // rows share 4 orders and 40 order lines.
  const int32_t lines = std::max(1, count / 50);
  for (int32_t i = 0; i < count; ++i) {
    // The date and document persist across iterations, so twenty rows share them. The document
    // takes the autoId of its first row, which keeps documents of different calls apart.
    if (i % 20 == 0) {
      date = DayOf2026(random.Below(334));  // periods 1 to 11
      document = Numbered("OUT", 7, autoId);
    }
    Material& material = materials[static_cast<size_t>(random.Below(static_cast<int32_t>(materials.size())))];
    const bool negative = random.Below(50) == 0;
    double quantity = 0;
    Variant settled = Variant::Null();
    if (negative) {
      quantity = -Cents(0.01 + random.Unit() * 10);
    } else {
      quantity = Cents(0.01 + random.Unit() * 100);
      // Of the positive rows about two in ten are partly settled, four hold 0 and four stay Null,
      // so both spellings of "nothing settled" occur.
      const int32_t kind = random.Below(10);
      // From 0.1 upwards the smallest share, a tenth, is still 0.01 after rounding, so a partly
      // settled row never rounds to zero. Smaller quantities fall through to the 0.0 branch.
      if (kind < 2 && quantity >= 0.1) {
        settled = Cents(quantity * (0.1 + 0.8 * random.Unit()));
      } else if (kind < 6) {
        settled = 0.0;
      }
    }
    const double open = quantity - (settled.IsNull() ? 0.0 : settled.AsDouble());
    // Negative rows add their size instead of cancelling positive ones, so the sum is never below
    // the net open quantity.
    if (countOpen) material.openSum += std::fabs(open);
    Variant cfree1 = material.configured ? material.colour : Variant::Null();
    Variant cfree2 = !material.configured && random.Below(10) < 3
                         ? Variant(Numbered("L", 4, random.Below(500)))
                         : Variant::Null();
    const double unitCost = std::round((0.5 + random.Unit() * 50) * 10000) / 10000;
    // The braces evaluate left to right, which fixes the order of the draws inside them. A
    // negative row skips the draw for its type, so the number of draws per row varies.
    conn.ExecuteNative(kInsertIssue,
                       {Variant(autoId),
                        Variant(negative                ? "委外盘点补差"
                                : random.Below(10) == 0 ? "委外倒冲"
                                                        : "委外发料"),
                        Variant(document), Variant(date), Variant(vendor), Variant(material.code), cfree1,
                        cfree2, Variant(quantity), settled, Variant(unitCost),
                        Variant(1 + random.Below(lines)), Variant(1 + random.Below(lines * 10))});
    // The caller's counter moves on, so the next vendor's rows continue the numbering without
    // repeating an id.
    ++autoId;
  }
}

void FillBenchDatabase(const BenchShape& shape, const data::ConnectionRef& conn);

}  // namespace

void GenerateBenchDatabase(const BenchShape& shape, const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  FillBenchDatabase(shape, data::SqliteConnection::Open(path.string()));
}

std::string BenchServerUri() {
  const char* uri = std::getenv("TARNWICK_BENCH_PG_URI");
  return uri != nullptr ? uri : "";
}

// The name is joined into the SQL unquoted, so it must be a plain identifier. CASCADE takes the
// schema's tables with it.
void DropServerSchema(const std::string& schema) {
  data::OpenConnection(BenchServerUri())->ExecuteNative("DROP SCHEMA IF EXISTS " + schema + " CASCADE", {});
}

std::string FreshServerSchema(const std::string& schema) {
  const std::string base = BenchServerUri();
  DropServerSchema(schema);
  data::OpenConnection(base)->ExecuteNative("CREATE SCHEMA " + schema, {});
  // The session option sets the search path, so unqualified table names resolve in this schema.
  // Its equals sign is written %3D because it stands inside a URI parameter's value.
  return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}

std::string GenerateServerBenchDatabase(const BenchShape& shape) {
  // 50 materials, 2000 rows and seed 1 give bench_m50_n2000_s1. Each call drops and refills that
  // schema, unlike the SQLite files, which are reused.
  const std::string uri = FreshServerSchema("bench_m" + std::to_string(shape.materials) + "_n" +
                                            std::to_string(shape.rows) + "_s" + std::to_string(shape.seed));
  FillBenchDatabase(shape, data::OpenConnection(uri, suite::SchemaNames()));
  return uri;
}

namespace {

void FillBenchDatabase(const BenchShape& shape, const data::ConnectionRef& conn) {
  host::CreateDatabaseSchema(*conn);
  Random random(shape.seed);

  std::vector<Material> materials(static_cast<size_t>(shape.materials));
  for (int32_t m = 0; m < shape.materials; ++m) {
    Material& material = materials[static_cast<size_t>(m)];
    material.code = Numbered("M", 5, m + 1);
    // Every fifth material is configured, and every second one of those has a colour: m = 0 gets
    // C01, m = 5 is configured with a Null colour, m = 10 gets C11.
    material.configured = m % 5 == 0;
    material.colour =
        material.configured && (m / 5) % 2 == 0 ? Variant(Numbered("C", 2, 1 + m % 12)) : Variant::Null();
  }

  conn->BeginTrans();
  try {
    for (const Material& material : materials) {
      conn->ExecuteNative("insert into Inventory (cinvcode, cinvname, bConfigFree1) values (?, ?, ?)",
                          {Variant(material.code), Variant("material " + material.code),
                           material.configured ? Variant(int32_t{1}) : Variant::Null()});
    }
    int32_t autoId = 1;
    // Must run before the BOM lines are written, as it fills the openSum they are computed from.
    // The second vendor's rows are left out of that sum.
    InsertIssues(*conn, random, materials, kVendor, shape.rows, autoId, true);
    InsertIssues(*conn, random, materials, "V002", shape.rows / 4, autoId, false);

    // Per unit of the product, half again more than was issued to the vendor: every row is needed.
    const double receiptQuantity = 100;
    int32_t line = 1;
    for (const Material& material : materials) {
      // An open sum of 1000 gives ceil(15) + 1 = 16 per unit, or 1600 for the receipt of 100. The
      // added 1 keeps the quantity positive for a material that was never issued.
      conn->ExecuteNative(
          "insert into bom_lines (bomlineid, parent_cinvcode, cinvcode, cfree1, qty_per, scrap_rate, "
          "dvalid_from) "
          "values (?, ?, ?, ?, ?, 0, '2025-01-01')",
          {Variant(line++), Variant(kProduct), Variant(material.code), material.colour,
           Variant(std::ceil(material.openSum * 1.5 / receiptQuantity) + 1)});
    }
    // The date falls in period 12, after every issue row, whose dates end with November. Order id
    // 0 matches no issue row, since theirs start at 1.
    conn->ExecuteNative(
        "insert into om_receipts (id, ccode, ddate, cvencode, iomodid, cinvcode, iquantity) "
        "values (?, 'IN00001', '2026-12-15', ?, 0, ?, ?)",
        {Variant(kReceiptId), Variant(kVendor), Variant(kProduct), Variant(receiptQuantity)});
    // The step adds the length of month p before p is incremented; the other order would skip
    // January's 31 days and misplace each later period.
    for (int32_t p = 1, first = 0; p <= 12; first += kMonthDays[p - 1], ++p) {
      conn->ExecuteNative(
          "insert into periods (iperiod, dbegin, dend) values (?, ?, ?)",
          {Variant(p), Variant(DayOf2026(first)), Variant(DayOf2026(first + kMonthDays[p - 1] - 1))});
    }
    conn->CommitTrans();
  } catch (...) {
    // Undoes the rows of a partial fill, then passes the original exception on.
    conn->RollbackTrans();
    throw;
  }
}

}  // namespace

BenchDirectory::BenchDirectory() {
  if (const char* kept = std::getenv("TARNWICK_BENCH_DIR"); kept != nullptr && *kept != '\0') {
    path_ = kept;
    keep_ = true;
  } else {
    // The process id keeps benchmarks running at the same time out of each other's directory.
    path_ = std::filesystem::temp_directory_path() / ("tarnwick-bench-" + std::to_string(::getpid()));
  }
  std::filesystem::create_directories(path_);
}

BenchDirectory::~BenchDirectory() {
  // A directory named by the environment outlives the process, so later runs can reuse its files.
  if (keep_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path BenchDirectory::Database(const BenchShape& shape) {
  const std::filesystem::path file =
      path_ / ("m" + std::to_string(shape.materials) + "-n" + std::to_string(shape.rows) + "-s" +
               std::to_string(shape.seed) + ".db");
  if (!std::filesystem::exists(file)) GenerateBenchDatabase(shape, file);
  return file;
}

BenchDirectory& BenchDirectory::Instance() {
  // Built on first use and destroyed at normal program exit, so paths handed out stay usable until
  // then.
  static BenchDirectory directory;
  return directory;
}

}  // namespace tarnwick::bench
