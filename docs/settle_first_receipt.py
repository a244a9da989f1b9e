#!/usr/bin/env python3
"""Settles the first receipt of the demo database through the automation server, from Python.

    tarnwick init shop.db --demo                    # the demo database
    python3 docs/settle_first_receipt.py shop.db    # previews receipt 1, writes nothing

It does what a scripting host does: it registers the server once (in $TARNWICK_REGISTRY, else
~/.tarnwick/registry), creates the objects by program identifier and calls them by name. The receipt
goes through the four calls of the road, and the script prints the materials, the issue rows settled
and the material fee. It persists nothing: that is the host's job (`tarnwick settle --apply`)."""

import sys

import tarnwick


class Login(tarnwick.HostObject):
    """The host's login context: the component reads ContextKey by name."""

    ContextKey = "python-example"


def rows(conn, sql):
    """The rows of a query as dictionaries, through a Tarnwick.Recordset."""
    rs = tarnwick.Dispatch("Tarnwick.Recordset")
    rs.Open(sql, conn)
    names = [rs.FieldName(i) for i in range(rs.FieldCount())]
    out = []
    while rs.RecordCount() > 0 and not rs.EOF():
        out.append({name: rs.Value(name) for name in names})
        rs.MoveNext()
    return out


def main(path):
    tarnwick.RegisterServer()
    conn = tarnwick.Dispatch("Tarnwick.Connection")
    conn.Open(path)

    # The system information: the calendar of the table periods; the current period holds the newest
    # receipt; materials by order (1), issue rows attached by order (1).
    info = tarnwick.Dispatch("Tarnwick.SystemInfo")
    for period in rows(conn, "select iperiod, dend from periods"):
        info.SetPeriodEnd(period["iperiod"], str(period["dend"])[:10])
    newest = rows(conn, "select max(ddate) as newest from om_receipts")[0]["newest"]
    current = rows(conn, f"select iperiod from periods where dbegin <= '{newest}' and dend >= '{newest}'")
    info.CurrentPeriod = current[0]["iperiod"]
    info.iSettleMaterialMode = 1
    info.iSettleAttachMode = 1

    strategy = tarnwick.Dispatch("Tarnwick.clsSettleStrategy")
    strategy.InitStrategy(info, Login(), conn)

    # The receipt row set: the first receipt as the table holds it; the component writes its material
    # fee into it.
    receipt = tarnwick.Dispatch("Tarnwick.Recordset")
    receipt.Open("select * from om_receipts where id = 1", conn)
    materials = tarnwick.Dispatch("Tarnwick.VoucherVO")
    issues = tarnwick.Dispatch("Tarnwick.Recordset")
    errs = tarnwick.Dispatch("Tarnwick.ErrorList")
    settle = 1

    steps = [
        ("GetStandardMaterialsForSettle", lambda: strategy.GetStandardMaterialsForSettle(conn, receipt, materials)),
        ("GetOMOutListForSettle", lambda: strategy.GetOMOutListForSettle(conn, receipt, issues, settle)),
        ("SpreadUsedMaterialsForOMIn",
         lambda: strategy.SpreadUsedMaterialsForOMIn(materials, receipt, issues, settle, errs)),
        ("AllowSettle", lambda: strategy.AllowSettle(conn, materials, receipt, issues, settle, errs)),
    ]
    for name, step in steps:
        try:
            ok = step()
        except tarnwick.AutomationError as e:
            print(f"{name} raised {e.number} ({e.source}): {e.description}")
            return 1
        print(f"{name}: {'ok' if ok else 'failed'}")

    print(f"\nReceipt {receipt.Value('ccode')}: {receipt.Value('cinvcode')} x {receipt.Value('iquantity')}")
    for i in range(1, materials.ItemCount() + 1):
        item = materials.Item(i)
        print(f"  material {item.Value('cinvcode'):<8} needs {item.Value('iquantity'):>8.2f}"
              f"  settled {item.Value('isquantity'):>8.2f}  amount {item.Value('ismoney'):>9.2f}")
    issues.SetFilter("bselected = 1")
    while issues.RecordCount() > 0 and not issues.EOF():
        print(f"  issue row {issues.Value('AutoID'):>4}  {issues.Value('cinvcode'):<8}"
              f" {issues.Value('imsquantity'):>8.2f}  amount {issues.Value('imsprice'):>9.2f}")
        issues.MoveNext()
    print(f"  material fee {receipt.Value('iMaterialFee'):.2f}")
    for i in range(1, errs.Count() + 1):
        print(f"  note: {errs.Item(i)}")
    print("admissible" if errs.Count() == 0 else "not admissible")
    conn.Close()
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
