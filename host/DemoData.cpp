/*
 * Builds sample outsourcing data for 2026 in memory, then writes it in one transaction. A fixed
 * hand-written set comes first and is always present; each further block of vendors, materials,
 * orders, issues and receipts is drawn from a random engine seeded by the caller's seed and the
 * block number. The blocks share one set of running counters, so ids and codes continue after the
 * fixed rows. The connection is not used until the last block is built, and the tables must exist
 * by then, as only rows are inserted.
 */
#include "host/DemoData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "frame/contracts/FieldNames.h"
#include "host/RowInserter.h"
#include "platform/data/UnitOfWork.h"

namespace tarnwick::host {
namespace {

using automation::Variant;

// Free items as the generator holds them: "" is no value (Null in the table).
using Free = frame::field::FreeItems<std::string>;

Free FreeItems(std::string first = "", std::string second = "") {
  Free f;
  f[0] = std::move(first);
  f[1] = std::move(second);
  return f;
}

// The empty text marks a missing value throughout the generator, so an open BOM date or an unused
// free item reaches the table as Null.
Variant TextOrNull(const std::string& s) {
  return s.empty() ? Variant::Null() : Variant(s);
}
Variant IdOrNull(int32_t id) {
  return id == 0 ? Variant::Null() : Variant(id);
}

// Gives the column names in the order head, free items, tail. Write builds its values in the same
// order, with AppendFree in the middle, so a column added here needs its value at the same place
// there.
std::vector<std::string> WithFree(std::vector<std::string> head, std::vector<std::string> tail) {
  for (const std::string_view name : frame::field::kFreeItemNames) head.emplace_back(name);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

void AppendFree(std::vector<Variant>& values, const Free& free) {
  for (const std::string& f : free) values.push_back(TextOrNull(f));
}

// Sets the generated dates and the periods only. The fixed rows, BOM dates and code prefixes spell
// 2026 out and would have to change with it, as would February's 28 days for a leap year.
constexpr int kYear = 2026;
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::string IsoDate(int month, int day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", kYear, month, day);
  return buffer;
}

// Day 1 is 1 January of the demo year.
std::string DayToIso(int dayOfYear) {
  // Takes off whole months until the rest fits: day 135 loses 31, 28, 31 and 30, which leaves 15
  // in the fifth month, 2026-05-15. The bound of 11 keeps the index inside the table.
  int month = 0;
  while (month < 11 && dayOfYear > kMonthDays[month]) dayOfYear -= kMonthDays[month++];
  return IsoDate(month + 1, dayOfYear);
}

std::string Code(const char* prefix, int number, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%0*d", prefix, width, number);
  return buffer;
}

struct Inventory {
  std::string code;
  std::string name;
  frame::field::FreeItems<bool> configured{};
};

struct OrderLine {
  int32_t id;
  std::string ccode, vendor, product;
  Free free;
  double quantity;
};

struct OrderMaterial {
  int32_t id, line;
  std::string material;
  Free free;
  double quantity;
  bool followsQuantity;
};

// One issue to a vendor; a negative quantity is a return. Rows may share a ccode, as fixed rows 1,
// 3 and 5 do, so only id tells them apart.
struct Issue {
  int32_t id;
  std::string vouchType, busType, ccode, date, vendor, material;
  Free free;
  double quantity;
  double settled;  // < 0: Null
  double unitCost;
  int32_t line, orderMaterial;  // 0: Null
};

// A component of a parent between two dates, where "" leaves that end open. Scrap is a fraction
// added to the need: 0.02 means 2 percent more.
struct BomLine {
  int32_t id;
  std::string parent, component;
  Free free;
  double perUnit, scrap;
  std::string from, to;
};

struct Receipt {
  int32_t id;
  std::string ccode, date, vendor;
  int32_t line;
  std::string product;
  Free free;
  double quantity;
};

struct DemoSet {
  std::vector<Inventory> inventory;
  std::vector<OrderLine> lines;
  std::vector<OrderMaterial> materials;
  std::vector<Issue> issues;
  std::vector<BomLine> boms;
  std::vector<Receipt> receipts;
};

constexpr const char* kIssue = "委外发料";
constexpr const char* kStocktake = "委外盘点补差";
constexpr const char* kBackflush = "委外倒冲";
constexpr const char* kGeneralIssue = "普通发料";

// The positions in configured count from 1, so {2} sets configured[1]; 0 would write outside the
// array.
Inventory Inv(std::string code, std::string name, std::initializer_list<int> configured) {
  Inventory inv{std::move(code), std::move(name), {}};
  for (int i : configured) inv.configured[i - 1] = true;
  return inv;
}

// Assigns the lists instead of appending to them, so it must run before any AddBlock. The highest
// ids and codes used here are the starting values in Counters.
void AddBase(DemoSet& d) {
  d.inventory = {
      Inv("P-2001", "电机外壳（铝压铸）", {1}),
      Inv("P-2002", "控制板组件", {}),
      Inv("P-2003", "散热风扇 120mm", {1}),
      Inv("M-1001", "铝锭 A356", {}),
      Inv("M-1002", "不锈钢板 304", {1}),
      Inv("M-1003", "十字螺丝 M4×10", {}),
      Inv("M-1004", "印制电路板", {1}),
      Inv("M-1005", "贴片电阻 10kΩ", {}),
      Inv("M-1006", "漆包铜线", {2}),
      Inv("M-1007", "ABS 塑料粒子", {1}),
      Inv("M-1008", "包装纸箱", {}),
  };
  d.lines = {
      {101, "OM2026-0001", "V001", "P-2001", FreeItems("银灰"), 100},
      {102, "OM2026-0002", "V002", "P-2002", FreeItems(), 200},
      {103, "OM2026-0003", "V003", "P-2003", FreeItems("黑色"), 500},
      {104, "OM2026-0004", "V001", "P-2003", FreeItems("白色"), 100},
  };
  d.materials = {
      {1001, 101, "M-1001", FreeItems(), 120, true},
      {1002, 101, "M-1002", FreeItems("1.5mm"), 50, false},
      {1003, 101, "M-1003", FreeItems(), 400, true},
      {1004, 102, "M-1004", FreeItems("V3"), 200, true},
      {1005, 102, "M-1005", FreeItems(), 2000, true},
      {1006, 102, "M-1006", FreeItems("", "0.5mm"), 30, false},
      {1007, 103, "M-1007", FreeItems("黑色"), 250, true},
      {1008, 103, "M-1003", FreeItems(), 2000, true},
      {1009, 104, "M-1007", FreeItems("白色"), 50, true},
      {1010, 104, "M-1003", FreeItems(), 400, false},
  };
  // The number after the quantity is the settled part, with -1 for Null; the last two are the
  // order line and its material row, 0 for none. Rows 1 and 2 issue 60 + 70 = 130 against a need
  // of 120.
  d.issues = {
      {1, "11", kIssue, "CK2026-0001", "2026-01-05", "V001", "M-1001", FreeItems(), 60, -1, 18.5, 101, 1001},
      {2, "11", kIssue, "CK2026-0004", "2026-01-20", "V001", "M-1001", FreeItems(), 70, -1, 18.5, 101, 1001},
      {3, "11", kIssue, "CK2026-0001", "2026-01-05", "V001", "M-1002", FreeItems("1.5mm"), 30, -1, 42, 101,
       1002},
      // A return of sheet metal.
      {4, "11", kIssue, "CK2026-0005", "2026-01-25", "V001", "M-1002", FreeItems("1.5mm"), -5, -1, 42, 101,
       1002},
      {5, "11", kIssue, "CK2026-0001", "2026-01-05", "V001", "M-1003", FreeItems(), 500, -1, 0.08, 101, 1003},
      {6, "11", kIssue, "CK2026-0009", "2026-02-20", "V001", "M-1002", FreeItems("1.5mm"), 30, -1, 42, 101,
       1002},
      {7, "11", kIssue, "CK2026-0002", "2026-01-08", "V002", "M-1004", FreeItems("V3"), 120, -1, 35.6, 102,
       1004},
      {8, "11", kIssue, "CK2026-0006", "2026-02-02", "V002", "M-1004", FreeItems("V3"), 80, -1, 35.6, 102,
       1004},
      // Partly settled before this database's journal began.
      {9, "11", kIssue, "CK2026-0002", "2026-01-08", "V002", "M-1005", FreeItems(), 2500, 300, 0.02, 102,
       1005},
      {10, "11", kIssue, "CK2026-0002", "2026-01-08", "V002", "M-1006", FreeItems("", "0.5mm"), 20, -1, 65,
       102, 1006},
      // A general issue, not an outsourcing one: never settled, so receipt 2 falls short of copper wire.
      {11, "11", kGeneralIssue, "CK2026-0007", "2026-02-05", "V002", "M-1006", FreeItems("", "0.5mm"), 15, -1,
       65, 102, 1006},
      {12, "11", kIssue, "CK2026-0003", "2026-02-01", "V003", "M-1007", FreeItems("黑色"), 200, -1, 12.3, 103,
       1007},
      {13, "11", kIssue, "CK2026-0008", "2026-02-15", "V003", "M-1007", FreeItems("黑色"), -20, -1, 12.3, 103,
       1007},
      {14, "11", kBackflush, "CK2026-0003", "2026-02-01", "V003", "M-1003", FreeItems(), 1000, -1, 0.08, 103,
       1008},
      {15, "11", kIssue, "CK2026-0010", "2026-03-01", "V003", "M-1003", FreeItems(), 500, -1, 0.08, 103,
       1008},
      {16, "11", kIssue, "CK2026-0012", "2026-03-25", "V003", "M-1007", FreeItems("黑色"), 80, -1, 12.3, 103,
       1007},
      {17, "11", kIssue, "CK2026-0013", "2026-04-02", "V003", "M-1003", FreeItems(), 600, -1, 0.08, 103,
       1008},
      // Dated after the last receipt's period: outside every list.
      {18, "11", kIssue, "CK2026-0015", "2026-05-06", "V003", "M-1007", FreeItems("黑色"), 50, -1, 12.3, 103,
       1007},
      // Issued to a vendor without an order: only the by-inventory list finds them.
      {19, "11", kIssue, "CK2026-0011", "2026-03-02", "V004", "M-1001", FreeItems(), 30, -1, 18.5, 0, 0},
      {20, "11", kIssue, "CK2026-0011", "2026-03-02", "V004", "M-1002", FreeItems("1.5mm"), 12, -1, 42, 0, 0},
      {21, "11", kIssue, "CK2026-0011", "2026-03-02", "V004", "M-1003", FreeItems(), 100, -1, 0.08, 0, 0},
      {22, "11", kIssue, "CK2026-0014", "2026-03-28", "V001", "M-1007", FreeItems("白色"), 50, -1, 12.3, 104,
       1009},
      // Issued for the order line but against no material row: found by inventory code.
      {23, "11", kIssue, "CK2026-0014", "2026-03-28", "V001", "M-1003", FreeItems(), 400, -1, 0.08, 104, 0},
      // Cartons that no receipt needs.
      {24, "11", kIssue, "CK2026-0014", "2026-03-28", "V001", "M-1008", FreeItems(), 100, -1, 3.5, 104, 0},
      // Another voucher type: ignored.
      {25, "10", kIssue, "CK2026-0016", "2026-02-10", "V001", "M-1001", FreeItems(), 40, -1, 18.5, 101, 1001},
      {26, "11", kStocktake, "CK2026-0017", "2026-03-31", "V003", "M-1007", FreeItems("黑色"), 5, -1, 12.3,
       103, 1007},
  };
  // Versions of a component meet without gap or overlap: M-1001 in P-2001 is 1.2 up to 2026-06-30
  // and 1.15 from 2026-07-01. The free item may change too, as M-1004 goes from V2 to V3.
  d.boms = {
      {1, "P-2001", "M-1001", FreeItems(), 1.2, 0.02, "2026-01-01", "2026-06-30"},
      {2, "P-2001", "M-1001", FreeItems(), 1.15, 0.02, "2026-07-01", ""},
      {3, "P-2001", "M-1002", FreeItems("1.0mm"), 0.5, 0, "2025-01-01", "2025-12-31"},
      {4, "P-2001", "M-1002", FreeItems("1.5mm"), 0.5, 0, "2026-01-01", ""},
      {5, "P-2001", "M-1003", FreeItems(), 4, 0.01, "", ""},
      {6, "P-2002", "M-1004", FreeItems("V2"), 1, 0, "2025-06-01", "2026-01-31"},
      {7, "P-2002", "M-1004", FreeItems("V3"), 1, 0, "2026-02-01", ""},
      {8, "P-2002", "M-1005", FreeItems(), 10, 0.05, "", ""},
      {9, "P-2002", "M-1006", FreeItems("", "0.5mm"), 0.15, 0, "", ""},
      {10, "P-2003", "M-1007", FreeItems("黑色"), 0.5, 0.02, "2026-01-01", ""},
      {11, "P-2003", "M-1003", FreeItems(), 4, 0, "2026-01-01", ""},
  };
  d.receipts = {
      {1, "RK2026-0001", "2026-02-10", "V001", 101, "P-2001", FreeItems("银灰"), 40},
      {2, "RK2026-0002", "2026-02-18", "V002", 102, "P-2002", FreeItems(), 200},
      {3, "RK2026-0003", "2026-03-05", "V001", 101, "P-2001", FreeItems("银灰"), 60},
      {4, "RK2026-0004", "2026-03-12", "V003", 103, "P-2003", FreeItems("黑色"), 300},
      {5, "RK2026-0005", "2026-03-20", "V004", 0, "P-2001", FreeItems("银灰"), 20},
      {6, "RK2026-0006", "2026-04-08", "V003", 103, "P-2003", FreeItems("黑色"), 200},
      {7, "RK2026-0007", "2026-04-15", "V003", 103, "P-2003", FreeItems("黑色"), -20},
      {8, "RK2026-0008", "2026-04-20", "V001", 104, "P-2003", FreeItems("白色"), 100},
  };
}

// The generated blocks draw from their own engine per block, so a block does not change when the blocks
// before it change. Numbers are mapped from the raw engine output (not through the standard
// distributions, whose results differ between libraries).
class Draw {
 public:
  // The product wraps modulo 2^64, which is well defined for unsigned numbers. Blocks of one seed
  // get neighbouring engine seeds, and the large factor keeps other small seeds far from them.
  Draw(uint64_t seed, int block) : engine_(seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(block)) {}
  int Below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2 to the power
  // -53, so the result is at least 0 and always below 1.
  double Unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  bool Chance(double p) { return Unit() < p; }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[static_cast<size_t>(Below(static_cast<int>(v.size())))];
  }

 private:
  std::mt19937_64 engine_;
};

// Rounds to two decimals, halves away from zero. The cast cuts toward zero, so the half takes the
// sign of x: -1.236 becomes -123.6, then -124.1, then -1.24.
double Round2(double x) {
  return static_cast<double>(static_cast<int64_t>(x * 100 + (x < 0 ? -0.5 : 0.5))) / 100;
}

// The last number used of each kind, raised before use, so the first generated line is 105 and the
// first vendor V005. A row added to AddBase needs its counter raised here. Materials and products
// start at 0 because their generated codes begin at M-1101 and P-3001, clear of the fixed ones.
struct Counters {
  int vendor = 4, material = 0, product = 0, line = 104, orderMaterial = 1010, issue = 26, bom = 11,
      receipt = 8, voucher = 17, order = 4, receiptCode = 8;
};

const std::vector<std::string> kMaterialNames = {"铝型材",     "冷轧钢板",   "六角螺栓",  "电解电容",
                                                 "端子连接器", "硅胶密封垫", "铜排",      "尼龙扎带",
                                                 "导热硅脂",   "弹簧垫圈",   "轴承 6204", "PVC 护套"};
const std::vector<std::string> kProductNames = {"水泵总成", "门锁组件",   "LED 灯板",
                                                "减速箱",   "传感器模块", "风机叶轮"};
const std::vector<std::string> kColours = {"黑色", "白色", "灰色"};
const std::vector<std::string> kGrades = {"一级", "二级"};
const std::vector<double> kPerUnit = {0.25, 0.5, 1, 1.2, 2, 4};

// An item that is not configured takes no draw and stays empty, so a change to the configuration
// also shifts every later draw in the block.
Free DrawFree(Draw& draw, const Inventory& inv) {
  Free f;
  if (inv.configured[0]) f[0] = draw.Pick(kColours);
  if (inv.configured[1]) f[1] = draw.Pick(kGrades);
  return f;
}

// The order of the draws decides the data: a draw added, removed or moved changes what is drawn
// after it in the block, even if the new value is not used.
void AddBlock(DemoSet& d, Counters& n, Draw& draw) {
  std::vector<std::string> vendors;
  for (int k = 0; k < 4; ++k) vendors.push_back(Code("V", ++n.vendor, 3));

  for (int k = 0; k < 4; ++k) {
    const int number = ++n.material;
    // Of ten equally likely values, 0 to 4 leave the material without free items, 5 to 7 configure
    // the first, and 8 and 9 configure both.
    const int shape = draw.Below(10);
    Inventory inv = Inv(
        Code("M-", 1100 + number, 4),
        kMaterialNames[static_cast<size_t>(number) % kMaterialNames.size()] + " #" + std::to_string(number),
        {});
    if (shape >= 5) inv.configured[0] = true;
    if (shape >= 8) inv.configured[1] = true;
    d.inventory.push_back(std::move(inv));
  }
  // A copy: the products added below grow d.inventory.
  std::vector<Inventory> pool;
  // Collects the materials of the fixed set and of the blocks so far, this one included: 11 in
  // block 1, then 4 more per block. M-1008 stays out so that it remains a material no receipt
  // needs.
  for (const Inventory& inv : d.inventory) {
    if (inv.code.rfind("M-", 0) == 0 && inv.code != "M-1008") pool.push_back(inv);
  }
  // Runs parallel to pool, so unitCost[i] belongs to pool[i]. Costs are drawn anew for each block,
  // and an older material may cost something else here.
  std::vector<double> unitCost(pool.size());
  for (size_t i = 0; i < pool.size(); ++i) unitCost[i] = Round2(0.05 + draw.Unit() * 50);

  std::vector<std::string> products;
  for (int k = 0; k < 2; ++k) {
    const int number = ++n.product;
    products.push_back(Code("P-", 3000 + number, 4));
    d.inventory.push_back(
        Inv(products.back(),
            kProductNames[static_cast<size_t>(number) % kProductNames.size()] + " #" + std::to_string(number),
            {1}));
    // Four components; the first changes its quantity at the start of the second quarter.
    std::vector<size_t> chosen;
    // Draws until four different positions are found. This ends only because the pool holds at
    // least four entries; the fixed materials alone give seven.
    while (chosen.size() < 4) {
      const auto i = static_cast<size_t>(draw.Below(static_cast<int>(pool.size())));
      if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) chosen.push_back(i);
    }
    for (size_t c = 0; c < chosen.size(); ++c) {
      const Inventory& component = pool[chosen[c]];
      const Free free = DrawFree(draw, component);
      const double per = draw.Pick(kPerUnit);
      const double scrap = draw.Below(6) / 100.0;
      // A per-unit quantity of 2 becomes 2.2 on 1 April. Both rows share free items and scrap, so
      // only the date decides between them.
      if (c == 0) {
        d.boms.push_back(
            {++n.bom, products.back(), component.code, free, per, scrap, "2026-01-01", "2026-03-31"});
        d.boms.push_back(
            {++n.bom, products.back(), component.code, free, per * 1.1, scrap, "2026-04-01", ""});
      } else {
        d.boms.push_back({++n.bom, products.back(), component.code, free, per, scrap, "", ""});
      }
    }
  }

  // Gives each issue its own id and voucher code, unlike the fixed rows, where several share a
  // code. The calls below all leave vouchType at "11".
  auto addIssue = [&](const std::string& busType, int day, const std::string& vendor,
                      const std::string& material, const Free& free, double quantity, double settled,
                      double cost, int32_t line, int32_t orderMaterial, const char* vouchType = "11") {
    d.issues.push_back({++n.issue, vouchType, busType, Code("CK2026-", ++n.voucher, 4), DayToIso(day), vendor,
                        material, free, quantity, settled, cost, line, orderMaterial});
  };

  // With 4 vendors and 2 products, each vendor gets two lines for the same product: k = 0 and k =
  // 4 both pair the first vendor with the first product.
  for (int k = 0; k < 8; ++k) {
    const std::string& vendor = vendors[static_cast<size_t>(k % 4)];
    const std::string& product = products[static_cast<size_t>(k % 2)];
    const double lineQuantity = 100.0 * draw.Between(1, 10);
    const int32_t lineId = ++n.line;
    d.lines.push_back({lineId, Code("OM2026-", ++n.order, 4), vendor, product, FreeItems(draw.Pick(kColours)),
                       lineQuantity});

    // Picks from the whole pool and not from the product's BOM, so the order's materials and the
    // BOM's may differ. The second condition ends the loop if the pool has fewer than five
    // entries.
    std::vector<size_t> chosen;
    while (chosen.size() < 5 && chosen.size() < pool.size()) {
      const auto i = static_cast<size_t>(draw.Below(static_cast<int>(pool.size())));
      if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) chosen.push_back(i);
    }
    for (size_t i : chosen) {
      const Inventory& material = pool[i];
      const Free free = DrawFree(draw, material);
      const double need = lineQuantity * draw.Pick(kPerUnit);
      const int32_t materialId = ++n.orderMaterial;
      d.materials.push_back({materialId, lineId, material.code, free, need, draw.Below(3) != 0});

      // Eight issues on distinct days from January to mid-May sharing the issued quantity, one material in
      // thirty short of its need, then one return and one row that no list takes.
      const double issued = need * (draw.Chance(1.0 / 30) ? 0.8 : 1.08 + draw.Unit() * 0.25);
      std::vector<int> days;
      while (days.size() < 8) {
        const int day = draw.Between(5, 135);
        if (std::find(days.begin(), days.end(), day) == days.end()) days.push_back(day);
      }
      // Sorting makes days.front() the oldest issue, which both the settled quantity and the date
      // of the return below rely on.
      std::sort(days.begin(), days.end());
      std::vector<double> weights(days.size());
      double total = 0;
      for (double& w : weights) total += (w = 0.5 + draw.Unit());
      // One material in ten is issued against the order line but no material row, like fixed issue
      // 23. Drawn once, so its issues all agree.
      const int32_t target = draw.Chance(0.1) ? 0 : materialId;
      double left = issued;
      for (size_t s = 0; s < days.size(); ++s) {
        // A part is its weight's share: 240 issued with weight 1.2 out of 8 gives 36. The last
        // part takes what is left, so the rounding of the earlier ones does not add up.
        const double part = s + 1 == days.size() ? Round2(left) : Round2(issued * weights[s] / total);
        left -= part;
        // Settled in part before the journal began: only ever the oldest issue, as an older settlement
        // would have taken it first.
        const double settled = s == 0 && draw.Chance(0.2) ? Round2(part / 4) : -1;
        addIssue(draw.Chance(0.15) ? kBackflush : kIssue, days[s], vendor, material.code, free, part, settled,
                 unitCost[i], lineId, target);
      }
      const double back = -std::max(1.0, Round2(need * 0.03));
      // A return starts the day after the oldest issue, so goods have gone out before any come
      // back. The range cannot be empty: with 8 different days up to 135, the first is at most
      // 128.
      addIssue(kIssue, draw.Between(days.front() + 1, 140), vendor, material.code, free, back, -1,
               unitCost[i], lineId, target);
      // The row that no list takes is either a general issue or one dated 1 to 26 December, long
      // after the last receipt.
      if (draw.Chance(0.5)) {
        addIssue(kGeneralIssue, draw.Between(5, 135), vendor, material.code, free, Round2(need / 10), -1,
                 unitCost[i], lineId, target);
      } else {
        addIssue(kIssue, draw.Between(335, 360), vendor, material.code, free, Round2(need / 10), -1,
                 unitCost[i], lineId, target);
      }
    }

    // Two or three receipts over May and June share the line's quantity.
    const int parts = draw.Between(2, 3);
    double received = 0;
    std::vector<int> days;
    while (days.size() < static_cast<size_t>(parts)) {
      const int day = draw.Between(121, 181);
      if (std::find(days.begin(), days.end(), day) == days.end()) days.push_back(day);
    }
    std::sort(days.begin(), days.end());
    for (int p = 0; p < parts; ++p) {
      // The last receipt takes the rest, so the sum is exactly the line's quantity: 1000 in three
      // parts gives 333, 333 and 334.
      const double q = p + 1 == parts ? lineQuantity - received : std::round(lineQuantity / parts);
      received += q;
      d.receipts.push_back({++n.receipt, Code("RK2026-", ++n.receiptCode, 4),
                            DayToIso(days[static_cast<size_t>(p)]), vendor, lineId, product,
                            d.lines.back().free, q});
    }
    if (k == 0) {
      d.receipts.push_back({++n.receipt, Code("RK2026-", ++n.receiptCode, 4), DayToIso(days.back() + 1),
                            vendor, lineId, product, d.lines.back().free, -10});
    }
  }

  // A receipt not made from an order, with issues to its vendor outside any order.
  const std::string& vendor = vendors[3];
  const std::string& product = products[0];
  const double quantity = 50;
  for (const BomLine& bom : d.boms) {
    // Keeps the product's open-ended rows. For the component with two versions that is the one
    // from April, which is in force when the receipt below is made in May or June.
    if (bom.parent != product || !bom.to.empty()) continue;
    const auto it =
        std::find_if(pool.begin(), pool.end(), [&](const Inventory& p) { return p.code == bom.component; });
    // The search always succeeds, because this product's components were chosen from the same
    // pool.
    const double cost = unitCost[static_cast<size_t>(it - pool.begin())];
    // Issues 10 percent more than the need with scrap: 2 per unit for 50 pieces at 0.05 scrap is
    // 105, so 115.5 goes out. The days fall between 10 and 30 April, and the receipt is 5 May at
    // the earliest.
    addIssue(kIssue, draw.Between(100, 120), vendor, bom.component, bom.free,
             Round2(bom.perUnit * quantity * (1 + bom.scrap) * 1.1), -1, cost, 0, 0);
  }
  d.receipts.push_back({++n.receipt, Code("RK2026-", ++n.receiptCode, 4), DayToIso(draw.Between(125, 180)),
                        vendor, 0, product, FreeItems(draw.Pick(kColours)), quantity});
}

// Fills one table after another; each value list must follow its inserter's columns in number and
// order. It opens no transaction and relies on the caller's.
void Write(data::Connection& conn, const DemoSet& d) {
  {
    std::vector<std::string> columns = {"cinvcode", "cinvname"};
    for (size_t i = 1; i <= frame::field::kFreeItemCount; ++i)
      columns.push_back("bConfigFree" + std::to_string(i));
    RowInserter insert(conn, "Inventory", columns);
    for (const Inventory& inv : d.inventory) {
      std::vector<Variant> v = {Variant(inv.code), Variant(inv.name)};
      for (bool b : inv.configured) v.push_back(Variant(int32_t{b ? 1 : 0}));
      insert.Insert(v);
    }
  }
  {
    RowInserter insert(conn, "om_order_lines",
                       WithFree({"iomodid", "ccode", "cvencode", "cinvcode"}, {"iquantity"}));
    for (const OrderLine& l : d.lines) {
      std::vector<Variant> v = {Variant(l.id), Variant(l.ccode), Variant(l.vendor), Variant(l.product)};
      AppendFree(v, l.free);
      v.push_back(Variant(l.quantity));
      insert.Insert(v);
    }
  }
  {
    RowInserter insert(conn, "om_order_materials",
                       WithFree({"momaterialsid", "iomodid", "cinvcode"}, {"iquantity", "bFVQty"}));
    for (const OrderMaterial& m : d.materials) {
      std::vector<Variant> v = {Variant(m.id), Variant(m.line), Variant(m.material)};
      AppendFree(v, m.free);
      v.push_back(Variant(m.quantity));
      v.push_back(Variant(int32_t{m.followsQuantity ? 1 : 0}));
      insert.Insert(v);
    }
  }
  {
    RowInserter insert(
        conn, "recordoutlist",
        WithFree({"AutoID", "cvouchtype", "cbustype", "ccode", "ddate", "cvencode", "cinvcode"},
                 {"iquantity", "isquantity", "iunitcost", "iomodid", "iomomid"}));
    for (const Issue& i : d.issues) {
      std::vector<Variant> v = {Variant(i.id),   Variant(i.vouchType), Variant(i.busType), Variant(i.ccode),
                                Variant(i.date), Variant(i.vendor),    Variant(i.material)};
      AppendFree(v, i.free);
      v.push_back(Variant(i.quantity));
      // Any negative number becomes Null, while 0 would be stored as a settled quantity of 0.
      v.push_back(i.settled < 0 ? Variant::Null() : Variant(i.settled));
      v.push_back(Variant(i.unitCost));
      v.push_back(IdOrNull(i.line));
      v.push_back(IdOrNull(i.orderMaterial));
      insert.Insert(v);
    }
  }
  {
    RowInserter insert(conn, "bom_lines",
                       WithFree({"bomlineid", "parent_cinvcode", "cinvcode"},
                                {"qty_per", "scrap_rate", "dvalid_from", "dvalid_to"}));
    for (const BomLine& b : d.boms) {
      std::vector<Variant> v = {Variant(b.id), Variant(b.parent), Variant(b.component)};
      AppendFree(v, b.free);
      v.insert(v.end(), {Variant(b.perUnit), Variant(b.scrap), TextOrNull(b.from), TextOrNull(b.to)});
      insert.Insert(v);
    }
  }
  {
    RowInserter insert(
        conn, "om_receipts",
        WithFree({"id", "ccode", "ddate", "cvencode", "iomodid", "cinvcode"}, {"iquantity", "iMaterialFee"}));
    for (const Receipt& r : d.receipts) {
      std::vector<Variant> v = {Variant(r.id),     Variant(r.ccode), Variant(r.date),
                                Variant(r.vendor), IdOrNull(r.line), Variant(r.product)};
      AppendFree(v, r.free);
      v.push_back(Variant(r.quantity));
      v.push_back(Variant::Null());
      insert.Insert(v);
    }
  }
  {
    RowInserter insert(conn, "periods", {"iperiod", "dbegin", "dend"});
    // The periods are the calendar months: period 2 runs from 2026-02-01 to 2026-02-28.
    for (int m = 1; m <= 12; ++m) {
      insert.Insert({Variant(int32_t{m}), Variant(IsoDate(m, 1)), Variant(IsoDate(m, kMonthDays[m - 1]))});
    }
  }
}

}  // namespace

// The scale counts the fixed set as the first block: 1 or less gives only that, and 3 adds two
// generated blocks. If progress is set, it is called after each generated block, before anything
// is written.
void FillDemoData(data::Connection& conn, const DemoSize& size,
                  const std::function<void(int32_t)>& progress) {
  DemoSet d;
  AddBase(d);
  Counters counters;
  for (int block = 1; block < size.scale; ++block) {
    Draw draw(size.seed, block);
    AddBlock(d, counters, draw);
    if (progress) progress(block);
  }
  // Opened only once the rows are ready, so no write transaction is held while blocks are
  // generated. An exception from Write skips the commit.
  data::UnitOfWork unit(conn, data::TransactionMode::kWrite);
  Write(conn, d);
  unit.Commit();
}

}  // namespace tarnwick::host
