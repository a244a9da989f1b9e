/*
 * Tests the services that fill a value object with materials, against a real SQLite database in
 * memory. MaterialListService copies the stored materials of one order line; the expander made by
 * BomServiceFactory computes them from a product's bill of materials, a start date and a quantity.
 * Tests insert rows, call a service with the recording value object and read back what it wrote.
 * The last tests cover the factory's choice of mode and the registration of both classes in the
 * process-wide registry.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frame/contracts/ProgIds.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/Error.h"
#include "platform/data/SqliteConnection.h"
#include "suite/BomService.h"
#include "suite/MaterialListService.h"
#include "suite/MaterialServicesRegistration.h"
#include "suite/Schema.h"

namespace tarnwick::suite {
namespace {

using automation::Variant;
using automation::VarType;

// The smallest value object that shows what a service wrote: header values and rows of named fields.
class RecordingItem : public frame::MaterialItem {
 public:
  explicit RecordingItem(int32_t index) : index_(index) {}
  // A field that was never written reads as Empty, not Null. The tests use this to tell a column
  // the service left out from one it copied as Null.
  Variant Value(std::string_view name) const override {
    auto it = fields_.find(std::string(name));
    return it == fields_.end() ? Variant() : it->second;
  }
  // Names are matched exactly, case included, so a service has to write a field under the very
  // spelling the test reads.
  void SetValue(std::string_view name, const Variant& value) override { fields_[std::string(name)] = value; }
  int32_t Index() const override { return index_; }

 private:
  int32_t index_;
  std::map<std::string, Variant> fields_;
};

// Keeps header values apart from the items and numbers the items from 1. Items are shared
// references, so a service fills the one AddItem returned and the tests see the change through
// Item().
class RecordingVO : public frame::VoucherVO {
 public:
  int32_t ItemCount() const override { return static_cast<int32_t>(items_.size()); }
  // Positions count from 1. Position 0 wraps to a huge unsigned index, so at() throws for it as it
  // does for one past the end.
  frame::MaterialItemRef Item(int32_t position) override {
    return items_.at(static_cast<size_t>(position - 1));
  }
  Variant ItemValue(int32_t position, std::string_view name) const override {
    return items_.at(static_cast<size_t>(position - 1))->Value(name);
  }
  Variant HeadValue(std::string_view name) const override {
    auto it = head_.find(std::string(name));
    return it == head_.end() ? Variant() : it->second;
  }
  void SetHeadValue(std::string_view name, const Variant& value) override {
    head_[std::string(name)] = value;
  }
  frame::MaterialItemRef AddItem() override {
    // The count is taken before the item is appended, so the first item gets index 1 and index and
    // position agree.
    items_.push_back(std::make_shared<RecordingItem>(ItemCount() + 1));
    return items_.back();
  }
  frame::MaterialItemListRef SelectItems(std::string_view) override {
    // Raising makes a test fail if a service starts to depend on selections, which this object
    // does not model.
    automation::Raise(automation::errc::kNoSuchMember, "RecordingVO");
  }
  // Header and items go together; numbering then restarts at 1, because AddItem derives the index
  // from the count.
  void Clear() override {
    items_.clear();
    head_.clear();
  }

 private:
  std::vector<frame::MaterialItemRef> items_;
  std::map<std::string, Variant> head_;
};

class MaterialServices : public ::testing::Test {
 protected:
  void SetUp() override {
    // An in-memory SQLite database belongs to its connection, so each test starts with empty
    // tables and has to pass this same connection to the service.
    conn_ = data::SqliteConnection::Open(":memory:");
    CreateSchema(*conn_);
  }
  void Exec(const std::string& sql) { conn_->ExecuteNative(sql, {}); }

  std::shared_ptr<data::SqliteConnection> conn_;
  std::shared_ptr<RecordingVO> vo_ = std::make_shared<RecordingVO>();
};

TEST_F(MaterialServices, LoadMaterialsReplacesTheContentByTheLinesMaterialList) {
  Exec("INSERT INTO om_order_lines (iomodid, ccode, cinvcode, iquantity) VALUES (101, 'OM-1', 'P-1', 100)");
  Exec("INSERT INTO om_order_lines (iomodid, ccode, cinvcode, iquantity) VALUES (102, 'OM-2', 'P-2', 5)");
  // Inserted out of id order: the list comes in momaterialsid order.
  Exec(
      "INSERT INTO om_order_materials (momaterialsid, iomodid, cinvcode, cfree1, cfree10, iquantity, bFVQty) "
      "VALUES (12, 101, 'M-2', NULL, 'x', 40, 0)");
  Exec(
      "INSERT INTO om_order_materials (momaterialsid, iomodid, cinvcode, cfree1, iquantity, bFVQty) "
      "VALUES (11, 101, 'M-1', '黑色', 120.5, 1)");
  Exec(
      "INSERT INTO om_order_materials (momaterialsid, iomodid, cinvcode, iquantity, bFVQty) "
      "VALUES (13, 101, 'M-3', 7, NULL)");
  Exec(
      "INSERT INTO om_order_materials (momaterialsid, iomodid, cinvcode, iquantity, bFVQty) "
      "VALUES (14, 102, 'M-9', 1, 1)");

  // What an earlier receipt left behind must go.
  vo_->SetHeadValue("cinvcode", Variant("old"));
  vo_->AddItem()->SetValue("cinvcode", Variant("old"));

  MaterialListService service;
  // The connection given here is kept by the service as the fallback for calls that pass none.
  ASSERT_TRUE(service.Init("OM02", nullptr, conn_, nullptr));
  ASSERT_TRUE(service.LoadMaterials(vo_, conn_, 101, 0, 0));

  EXPECT_EQ(vo_->HeadValue("iquantity"), Variant(100.0));
  // The line row does hold 'P-1', yet the header's cinvcode ends up Empty: the old value is
  // cleared and the line's code is not copied.
  EXPECT_TRUE(vo_->HeadValue("cinvcode").IsEmpty());
  ASSERT_EQ(vo_->ItemCount(), 3);
  struct Row {
    int32_t id;
    const char* code;
    Variant cfree1, cfree10;
    double quantity;
    Variant flag;
  };
  // The flag column becomes a Boolean: 1 gives true and 0 gives false, while NULL stays Null and
  // does not turn into false.
  const Row expected[] = {{11, "M-1", Variant("黑色"), Variant::Null(), 120.5, Variant(true)},
                          {12, "M-2", Variant::Null(), Variant("x"), 40, Variant(false)},
                          {13, "M-3", Variant::Null(), Variant::Null(), 7, Variant::Null()}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto item = vo_->Item(i + 1);
    EXPECT_EQ(item->Value("momaterialsid"), Variant(expected[i].id));
    // SQLite integers can be 64 bits wide; the id has to arrive as Int32.
    EXPECT_EQ(item->Value("momaterialsid").type(), VarType::Int32);
    EXPECT_EQ(item->Value("cinvcode"), Variant(expected[i].code));
    EXPECT_EQ(item->Value("cfree1"), expected[i].cfree1);
    // No insert names cfree5. Null instead of Empty shows that the service writes the field even
    // when the column holds nothing.
    EXPECT_TRUE(item->Value("cfree5").IsNull());
    EXPECT_EQ(item->Value("cfree10"), expected[i].cfree10);
    EXPECT_EQ(item->Value("iquantity"), Variant(expected[i].quantity));
    EXPECT_EQ(item->Value("bFVQty"), expected[i].flag);
  }

  // A second line replaces the first.
  ASSERT_TRUE(service.LoadMaterials(vo_, conn_, 102, 0, 0));
  EXPECT_EQ(vo_->HeadValue("iquantity"), Variant(5.0));
  ASSERT_EQ(vo_->ItemCount(), 1);
  EXPECT_EQ(vo_->Item(1)->Value("cinvcode"), Variant("M-9"));
}

// A line that exists but has no materials is a success with an empty list, in contrast to a
// missing line. The service also works without Init() when the call brings a connection.
TEST_F(MaterialServices, LoadMaterialsOfALineWithoutMaterialsGivesAnEmptyList) {
  Exec("INSERT INTO om_order_lines (iomodid, iquantity) VALUES (101, 30)");
  vo_->AddItem();
  MaterialListService service;
  ASSERT_TRUE(service.LoadMaterials(vo_, conn_, 101, 0, 0));
  EXPECT_EQ(vo_->ItemCount(), 0);
  EXPECT_EQ(vo_->HeadValue("iquantity"), Variant(30.0));
}

TEST_F(MaterialServices, LoadMaterialsOfAMissingLineIsFalseAndLeavesTheValueObject) {
  Exec(
      "INSERT INTO om_order_materials (momaterialsid, iomodid, cinvcode, iquantity) VALUES (1, 7, 'M-1', 1)");
  vo_->SetHeadValue("iquantity", Variant(9.0));
  vo_->AddItem()->SetValue("cinvcode", Variant("kept"));
  MaterialListService service;
  service.Init("OM02", nullptr, conn_, nullptr);
  // Line 7 has material rows but no line row: it does not exist.
  for (int32_t line : {7, 999, -5}) {
    SCOPED_TRACE(line);
    // The service has to find the line before it clears anything; clearing first would lose the
    // kept header and item on this failure.
    EXPECT_FALSE(service.LoadMaterials(vo_, conn_, line, 0, 0));
    EXPECT_EQ(vo_->HeadValue("iquantity"), Variant(9.0));
    ASSERT_EQ(vo_->ItemCount(), 1);
    EXPECT_EQ(vo_->Item(1)->Value("cinvcode"), Variant("kept"));
  }
}

TEST_F(MaterialServices, LoadMaterialsOfLineZeroLeavesAnEmptyValueObject) {
  vo_->SetHeadValue("iquantity", Variant(9.0));
  vo_->AddItem();
  MaterialListService service;
  // No connection is needed for line 0.
  EXPECT_TRUE(service.LoadMaterials(vo_, nullptr, 0, 0, 0));
  EXPECT_EQ(vo_->ItemCount(), 0);
  EXPECT_TRUE(vo_->HeadValue("iquantity").IsEmpty());
  // The cleared object can be filled by hand: the new item is number 1 again.
  vo_->SetHeadValue("cinvcode", Variant("P-1"));
  EXPECT_EQ(vo_->AddItem()->Index(), 1);
}

TEST_F(MaterialServices, LoadMaterialsUsesTheKeptConnectionWhenGivenNone) {
  Exec("INSERT INTO om_order_lines (iomodid, iquantity) VALUES (1, 2)");
  MaterialListService service;
  service.Init("OM02", nullptr, conn_, nullptr);
  EXPECT_TRUE(service.LoadMaterials(vo_, nullptr, 1, 0, 0));
  EXPECT_EQ(vo_->HeadValue("iquantity"), Variant(2.0));
}

// Adds a bill of materials whose lines differ in validity and scrap, and an expander made through
// the factory. Tests add products of their own where they need other dates.
class BomExpansion : public MaterialServices {
 protected:
  void SetUp() override {
    // The base has to run first, since it opens the connection and creates the tables for the
    // inserts below.
    MaterialServices::SetUp();
    // P-1: M-A changes version on 1 April; M-B is open-ended from February with 10 % scrap; M-C has no
    // dates at all; P-2's line must never appear.
    Exec(
        "INSERT INTO bom_lines (bomlineid, parent_cinvcode, cinvcode, cfree1, qty_per, scrap_rate, "
        "dvalid_from, "
        "dvalid_to) VALUES (1, 'P-1', 'M-A', 'v1', 2, 0, '2026-01-01', '2026-03-31')");
    Exec(
        "INSERT INTO bom_lines (bomlineid, parent_cinvcode, cinvcode, cfree1, qty_per, scrap_rate, "
        "dvalid_from, "
        "dvalid_to) VALUES (2, 'P-1', 'M-A', 'v2', 2.5, 0, '2026-04-01', '2026-06-30')");
    Exec(
        "INSERT INTO bom_lines (bomlineid, parent_cinvcode, cinvcode, cfree2, qty_per, scrap_rate, "
        "dvalid_from) "
        "VALUES (3, 'P-1', 'M-B', 'g', 0.5, 0.1, '2026-02-01')");
    // Neither dates nor a scrap rate are given, so the line is valid on all the dates tested and
    // adds no scrap: 10 pieces need exactly 30.
    Exec("INSERT INTO bom_lines (bomlineid, parent_cinvcode, cinvcode, qty_per) VALUES (4, 'P-1', 'M-C', 3)");
    Exec("INSERT INTO bom_lines (bomlineid, parent_cinvcode, cinvcode, qty_per) VALUES (5, 'P-2', 'M-X', 1)");
    expander_ = BomServiceFactory().Create("", nullptr, nullptr, "BYBOM");
  }

  // Expands P-1 on an emptied value object and renders each item as code/cfree1=quantity, with "-"
  // for a Null cfree1. M-B thus shows "-": its free item is in cfree2.
  std::vector<std::string> Expand(const Variant& date, double quantity, bool* result = nullptr) {
    vo_->Clear();
    vo_->SetHeadValue("cinvcode", Variant("P-1"));
    vo_->SetHeadValue("dStartDate", date);
    const bool ok = expander_->Expand(vo_, conn_, 0, quantity);
    if (result) *result = ok;
    std::vector<std::string> rows;
    for (int32_t i = 1; i <= vo_->ItemCount(); ++i) {
      const auto item = vo_->Item(i);
      const Variant free1 = item->Value("cfree1");
      rows.push_back(item->Value("cinvcode").ToString() + "/" + (free1.IsNull() ? "-" : free1.ToString()) +
                     "=" + automation::FormatNumber(item->Value("iquantity").ToDouble()));
    }
    return rows;
  }

  frame::BomExpanderRef expander_;
};

TEST_F(BomExpansion, LinesValidOnTheStartDateWithScrap) {
  struct Case {
    const char* name;
    Variant date;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"before M-B starts", Variant("2026-01-15"), {"M-A/v1=20", "M-C/-=30"}},
      {"first day of M-B", Variant("2026-02-01"), {"M-A/v1=20", "M-B/-=5.5", "M-C/-=30"}},
      {"last day of v1", Variant("2026-03-31"), {"M-A/v1=20", "M-B/-=5.5", "M-C/-=30"}},
      {"first day of v2", Variant("2026-04-01"), {"M-A/v2=25", "M-B/-=5.5", "M-C/-=30"}},
      {"after v2 ended: open-ended lines only", Variant("2026-07-01"), {"M-B/-=5.5", "M-C/-=30"}},
      {"a date value", Variant::DateFromText("2026-04-01"), {"M-A/v2=25", "M-B/-=5.5", "M-C/-=30"}},
      {"a text with a time", Variant("2026-03-31 18:00:00"), {"M-A/v1=20", "M-B/-=5.5", "M-C/-=30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    EXPECT_EQ(Expand(c.date, 10, &ok), c.rows);
    EXPECT_TRUE(ok);
  }
  // The component's own free items are written, the parent's are not consulted.
  Expand(Variant("2026-02-01"), 1);
  // Item 2 is M-B, as items come in the order M-A, M-B, M-C.
  EXPECT_EQ(vo_->Item(2)->Value("cfree2"), Variant("g"));
  EXPECT_TRUE(vo_->Item(2)->Value("cfree1").IsNull());
  EXPECT_EQ(vo_->Item(2)->Value("iquantity").type(), VarType::Double);
}

// The sign carries through, scrap included: -4 * 0.5 * 1.1 = -2.2. Quantity 0 still writes one
// item per valid line, so a zero quantity differs from having no valid line.
TEST_F(BomExpansion, QuantityScalesEveryComponentAndZeroGivesZero) {
  EXPECT_EQ(Expand(Variant("2026-02-01"), -4),
            (std::vector<std::string>{"M-A/v1=-8", "M-B/-=-2.2", "M-C/-=-12"}));
  EXPECT_EQ(Expand(Variant("2026-02-01"), 0), (std::vector<std::string>{"M-A/v1=0", "M-B/-=0", "M-C/-=0"}));
}

// Calls the expander directly, because the Expand helper clears the value object and would remove
// the item that shows nothing was touched.
TEST_F(BomExpansion, NoValidLineIsFalseAndWritesNothing) {
  Exec(
      "INSERT INTO bom_lines (bomlineid, parent_cinvcode, cinvcode, qty_per, dvalid_from, dvalid_to) "
      "VALUES (6, 'P-3', 'M-Z', 1, '2026-05-01', '2026-05-31')");
  struct Case {
    const char* name;
    const char* product;
    Variant date;
  };
  const Case cases[] = {{"before the only line", "P-3", Variant("2026-04-30")},
                        {"after the only line", "P-3", Variant("2026-06-01")},
                        {"no bill of materials", "P-404", Variant("2026-05-10")},
                        {"no start date", "P-3", Variant::Null()},
                        {"no product", "", Variant("2026-05-10")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vo_->Clear();
    vo_->AddItem()->SetValue("cinvcode", Variant("before"));
    // An empty product in the table stands for a Null header value, not for an empty text.
    vo_->SetHeadValue("cinvcode", c.product[0] ? Variant(c.product) : Variant::Null());
    vo_->SetHeadValue("dStartDate", c.date);
    EXPECT_FALSE(expander_->Expand(vo_, conn_, 0, 10));
    EXPECT_EQ(vo_->ItemCount(), 1);
  }
}

// The doubled quote in the insert stores P'Q. Pasted into a query text, that quote would end the
// literal early; the lookup has to treat it as part of the code.
TEST_F(BomExpansion, ACodeWithAQuoteIsAValueNotSql) {
  Exec("INSERT INTO bom_lines (bomlineid, parent_cinvcode, cinvcode, qty_per) VALUES (7, 'P''Q', 'M-Q', 1)");
  vo_->Clear();
  vo_->SetHeadValue("cinvcode", Variant("P'Q"));
  vo_->SetHeadValue("dStartDate", Variant("2026-01-01"));
  ASSERT_TRUE(expander_->Expand(vo_, conn_, 0, 2));
  ASSERT_EQ(vo_->ItemCount(), 1);
  EXPECT_EQ(vo_->Item(1)->Value("cinvcode"), Variant("M-Q"));
}

// A text that cannot be read as a date raises a type mismatch, whereas a Null start date merely
// gives false.
TEST_F(BomExpansion, AStartDateThatIsNoDateRaises) {
  vo_->SetHeadValue("cinvcode", Variant("P-1"));
  vo_->SetHeadValue("dStartDate", Variant("next tuesday"));
  try {
    expander_->Expand(vo_, conn_, 0, 1);
    FAIL() << "no error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::errc::kTypeMismatch);
  }
}

// The mode is compared without regard to case. An unknown mode raises instead of returning null,
// and the message names the refused mode.
TEST(BomServiceFactory, OnlyTheBomModeIsKnown) {
  BomServiceFactory factory;
  EXPECT_NE(factory.Create("", nullptr, nullptr, "BYBOM"), nullptr);
  EXPECT_NE(factory.Create("", nullptr, nullptr, "bybom"), nullptr);
  try {
    factory.Create("", nullptr, nullptr, "BYROUTE");
    FAIL() << "no error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::errc::kInvalidArgument);
    EXPECT_NE(e.description().find("BYROUTE"), std::string::npos);
  }
}

TEST(MaterialServicesRegistration, RegistersBothAndKeepsAHostsClass) {
  auto& registry = automation::ClassRegistry::Instance();
  // Register returns the factory it replaces. Registering nullptr empties both slots, so the
  // outcome does not depend on what ran earlier in the process.
  const auto previousList = registry.Register(frame::progid::kMaterialListService, nullptr);
  const auto previousBom = registry.Register(frame::progid::kBomServiceFactory, nullptr);

  class HostFactory : public frame::BomServiceFactory {
   public:
    frame::BomExpanderRef Create(std::string_view, const frame::SystemInfoRef&, const frame::LoginContextRef&,
                                 std::string_view) override {
      // Null is enough here: the test checks the type of the registered factory and never asks it
      // for an expander.
      return nullptr;
    }
  };
  registry.Register(frame::progid::kBomServiceFactory,
                    [] { return automation::ObjectRef(std::make_shared<HostFactory>()); });
  // Registration has to be repeatable and fill only empty slots: the list service is added, while
  // the host's factory survives both calls.
  RegisterMaterialServices();
  RegisterMaterialServices();
  EXPECT_NE(
      std::dynamic_pointer_cast<MaterialListService>(registry.Create(frame::progid::kMaterialListService)),
      nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<HostFactory>(registry.Create(frame::progid::kBomServiceFactory)),
            nullptr);

  // Puts the earlier classes back for other tests in this process. The checks above are EXPECT,
  // not ASSERT, so a failed one does not skip this.
  registry.Register(frame::progid::kMaterialListService, previousList);
  registry.Register(frame::progid::kBomServiceFactory, previousBom);
}

}  // namespace
}  // namespace tarnwick::suite
