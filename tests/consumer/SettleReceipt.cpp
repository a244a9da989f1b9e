// Settles one receipt through the installed library, as a host does: its own database with the suite's
// tables, the public settlement object, and the four calls of the road. Exits 0 when the allocation is
// the expected one.
//
// Order line 1 for 10 units of P1 takes M1 (20 for the line) and M2 (5); 5 units are received, so M1
// needs 10 and M2 2.50. Open issue rows: 1 (M1, 6 at 2.00), 2 (M1, 8 at 2.50), 3 (M2, 3 at 1.50).
// M1 takes 6 from row 1 and 4 from row 2, M2 2.50 from row 3: the material fee is 25.75.
#include <tarnwick/platform/data/SqliteConnection.h>
#include <tarnwick/settle/clsSettleStrategy.h>
#include <tarnwick/suite/ErrorList.h>
#include <tarnwick/suite/LoginContext.h>
#include <tarnwick/suite/Schema.h>
#include <tarnwick/suite/SystemInfo.h>
#include <tarnwick/suite/VoucherVO.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace tarnwick;
using automation::Variant;

namespace {

int failures = 0;

void Expect(bool ok, const char* what, double value) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s (%g)\n", what, value);
    ++failures;
  }
}

bool Near(double a, double b) {
  return std::fabs(a - b) < 1e-9;
}

}  // namespace

int main() {
  try {
    data::ConnectionRef conn = data::SqliteConnection::Open(":memory:");
    suite::CreateSchema(*conn);
    conn->ExecuteNative(
        "insert into Inventory (cinvcode, cinvname) values ('P1', 'Product'), ('M1', 'Steel'), ('M2', "
        "'Paint')",
        {});
    conn->ExecuteNative(
        "insert into om_order_lines (iomodid, ccode, cvencode, cinvcode, iquantity) values (1, 'OM001', "
        "'V1', 'P1', 10)",
        {});
    conn->ExecuteNative(
        "insert into om_order_materials (momaterialsid, iomodid, cinvcode, iquantity, bFVQty) values "
        "(1, 1, 'M1', 20, 1), (2, 1, 'M2', 5, 1)",
        {});
    conn->ExecuteNative(
        "insert into recordoutlist (AutoID, cvouchtype, cbustype, ccode, ddate, cvencode, cinvcode, "
        "iquantity, "
        "isquantity, iunitcost, iomodid, iomomid) values "
        "(1, '11', '委外发料', 'MO1', '2026-01-05', 'V1', 'M1', 6, NULL, 2.0, 1, 1), "
        "(2, '11', '委外发料', 'MO2', '2026-01-10', 'V1', 'M1', 8, 0, 2.5, 1, 1), "
        "(3, '11', '委外发料', 'MO3', '2026-01-07', 'V1', 'M2', 3, NULL, 1.5, 1, 2)",
        {});

    auto info = std::make_shared<suite::SystemInfo>();
    info->SetPeriodEnd(1, "2026-01-31");
    automation::ObjectRef infoRef = info;
    frame::LoginContextRef login = std::make_shared<suite::LoginContext>("consumer");
    auto strategy = std::make_shared<settle::clsSettleStrategy>();
    if (!strategy->InitStrategy(infoRef, login, conn)) {
      std::fprintf(stderr, "InitStrategy failed\n");
      return 1;
    }

    data::RecordsetRef omInRS = data::NewRecordset();
    omInRS->AppendField("iomodid", data::FieldType::Integer);
    omInRS->AppendField("iquantity", data::FieldType::Double);
    omInRS->AppendField("cinvcode", data::FieldType::Text);
    omInRS->AppendField("cvencode", data::FieldType::Text);
    omInRS->AppendField("iMaterialFee", data::FieldType::Double);
    omInRS->OpenFabricated();
    omInRS->AddNew();
    omInRS->SetValue("iomodid", Variant(int32_t{1}));
    omInRS->SetValue("iquantity", Variant(5.0));
    omInRS->SetValue("cinvcode", Variant("P1"));
    omInRS->SetValue("cvencode", Variant("V1"));
    omInRS->SetValue("iMaterialFee", Variant(0.0));
    omInRS->Update();

    data::RecordsetRef omOutRS = data::NewRecordset();
    frame::VoucherVORef vo = std::make_shared<suite::VoucherVO>();
    frame::ErrorListRef errs = std::make_shared<suite::ErrorList>();
    Expect(strategy->GetStandardMaterialsForSettle(conn, omInRS, vo), "GetStandardMaterialsForSettle", 0);
    Expect(strategy->GetOMOutListForSettle(conn, omInRS, omOutRS, 1), "GetOMOutListForSettle", 0);
    Expect(strategy->SpreadUsedMaterialsForOMIn(vo, omInRS, omOutRS, 1, errs), "SpreadUsedMaterialsForOMIn",
           0);
    Expect(strategy->AllowSettle(conn, vo, omInRS, omOutRS, 1, errs), "AllowSettle", 0);

    const double fee = omInRS->Value("iMaterialFee").ToDouble();
    Expect(vo->ItemCount() == 2, "two materials", vo->ItemCount());
    Expect(Near(vo->Item(1)->Value("isquantity").ToDouble(), 10), "M1 settles 10",
           vo->Item(1)->Value("isquantity").ToDouble());
    Expect(Near(vo->Item(2)->Value("isquantity").ToDouble(), 2.5), "M2 settles 2.5",
           vo->Item(2)->Value("isquantity").ToDouble());
    Expect(Near(fee, 25.75), "material fee 25.75", fee);
    if (failures == 0) std::printf("receipt settled: material fee %.2f\n", fee);
  } catch (const automation::Error& e) {
    std::fprintf(stderr, "error %d from %s: %s\n", e.number(), e.source().c_str(), e.description().c_str());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
