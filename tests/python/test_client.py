"""The Python client driving the automation server by name: the whole road of one receipt, the
conversion of values both ways, errors, by-reference arguments and the life of objects.

The receipt: order line 1 of vendor V1 for 10 units of P1 with materials M1 (20 for the line) and M2 (5),
both rescaled with the line; 5 units received, so M1 needs 10 and M2 2.50. Open issue rows of V1 in list
order: AutoID 1 (M1, 6 at 2.00), 3 (M2, 3 at 1.50), 2 (M1, 8 at 2.50); row 4 belongs to V2. M1 takes 6
from row 1 and 4 from row 2, M2 2.50 from row 3: the material fee is 25.75."""

import datetime
import gc

import pytest

import tarnwick
from tarnwick import _abi
from tarnwick._abi import ffi
from tarnwick._dispatch import from_variant, to_variant

WORLD = [
    "insert into Inventory (cinvcode, cinvname) values ('P1', 'Product'), ('M1', 'Steel'), ('M2', 'Paint')",
    "insert into om_order_lines (iomodid, ccode, cvencode, cinvcode, iquantity) values (1, 'OM001', 'V1', 'P1', 10)",
    "insert into om_order_materials (momaterialsid, iomodid, cinvcode, iquantity, bFVQty) values "
    "(1, 1, 'M1', 20, 1), (2, 1, 'M2', 5, 1)",
    "insert into recordoutlist (AutoID, cvouchtype, cbustype, ccode, ddate, cvencode, cinvcode, iquantity, "
    "isquantity, iunitcost, iomodid, iomomid) values "
    "(1, '11', '委外发料', 'MO1', '2026-01-05', 'V1', 'M1', 6, NULL, 2.0, 1, 1), "
    "(2, '11', '委外发料', 'MO2', '2026-01-10', 'V1', 'M1', 8, 0, 2.5, 1, 1), "
    "(3, '11', '委外发料', 'MO3', '2026-01-07', 'V1', 'M2', 3, NULL, 1.5, 1, 2), "
    "(4, '11', '委外发料', 'MO4', '2026-01-08', 'V2', 'M1', 5, NULL, 2.0, 9, 9)",
]


class Login(tarnwick.HostObject):
    """The host's login context: the server reads ContextKey by name."""

    ContextKey = "python-host@tarnwick"


class HostInfo(tarnwick.HostObject):
    """The host's own system information, counting how often the mode numbers are read."""

    def __init__(self):
        self.reads = 0

    QuantityDecimals = tarnwick.Integer(2)
    CurrentPeriod = 1
    MaxOMOutRows = 0

    def PeriodEndDate(self, period):
        if period != 1:
            raise tarnwick.AutomationError(0, 5, "HostInfo", f"no end date for period {period}")
        return "2026-01-31"

    @property
    def iSettleMaterialMode(self):
        self.reads += 1
        return 1

    @property
    def iSettleAttachMode(self):
        self.reads += 1
        return 2


def twisted(name):
    """The name with every other letter's case turned: lookups must not depend on case."""
    return "".join(c.swapcase() if i % 2 else c for i, c in enumerate(name))


def call(obj, name, *args):
    return getattr(obj, twisted(name))(*args)


@pytest.fixture
def conn():
    c = tarnwick.Dispatch("Tarnwick.Connection")
    c.Open(":memory:")
    c.CreateSchema()
    for sql in WORLD:
        c.ExecuteNative(sql)
    yield c
    c.Close()


@pytest.fixture
def info():
    i = tarnwick.Dispatch("tarnwick.systeminfo")
    i.SetPeriodEnd(1, "2026-01-31")
    i.iSettleMaterialMode = 1
    i.iSettleAttachMode = 2
    return i


def receipt():
    rs = tarnwick.Dispatch("Tarnwick.Recordset")
    for name, kind in [("iomodid", "int"), ("iquantity", "float"), ("cinvcode", "text"), ("cvencode", "text"),
                       ("iMaterialFee", "float")]:
        rs.AppendField(name, kind)
    rs.OpenFabricated()
    rs.AddNew()
    for name, value in [("iomodid", 1), ("iquantity", 5.0), ("cinvcode", "P1"), ("cvencode", "V1"),
                        ("iMaterialFee", 0.0)]:
        rs.SetValue(name, value)
    rs.Update()
    return rs


def rows(rs):
    """Each issue row of the list in order: AutoID, settled quantity, settled amount, ticked."""
    rs.SetFilter("")
    rs.MoveFirst()
    out = []
    while not rs.EOF():
        out.append((rs.Value("AutoID"), rs.Value("imsquantity"), rs.Value("imsprice"), rs.Value("bselected")))
        rs.MoveNext()
    return out


def test_the_whole_road_by_name(conn, info):
    strategy = tarnwick.Dispatch("Tarnwick.clsSettleStrategy")
    om_in = receipt()
    om_out = tarnwick.Dispatch("Tarnwick.Recordset")
    vo = tarnwick.Dispatch("Tarnwick.VoucherVO")
    errs = tarnwick.Dispatch("Tarnwick.ErrorList")

    assert call(strategy, "InitStrategy", info, Login(), conn) is True
    assert call(strategy, "GetStandardMaterialsForSettle", conn, om_in, vo) is True
    assert vo.ItemCount() == 2
    assert [vo.ItemValue(i, "iquantity") for i in (1, 2)] == [10, 2.5]
    # sWhere left out.
    assert call(strategy, "GetOMOutListForSettle", conn, om_in, om_out, 1) is True
    assert om_out.RecordCount() == 3
    assert call(strategy, "SpreadUsedMaterialsForOMIn", vo, om_in, om_out, 1, errs) is True
    assert rows(om_out) == [(1, 6, 12, 1), (3, 2.5, 3.75, 1), (2, 4, 10, 1)]
    assert om_in.Value("iMaterialFee") == pytest.approx(25.75)
    item = vo.Item(1)
    assert item.Value("cinvcode") == "M1" and item.Value("isquantity") == 10

    # The user unticks the second M1 row: saving now would fall short, which AllowSettle records.
    om_out.SetFilter("AutoID = 2")
    om_out.SetValue("bselected", 0)
    assert call(strategy, "CheckOMOut", vo, om_in, om_out, 1, errs, "BSelected") is True
    assert vo.ItemValue(1, "isquantity") == 6
    assert om_in.Value("iMaterialFee") == pytest.approx(15.75)
    assert call(strategy, "AllowSettle", conn, vo, om_in, om_out, 1, errs) is True
    assert errs.Count() == 1 and errs.Item(1) != ""
    errs.Clear()

    om_out.Value["bselected"] = 1
    assert call(strategy, "CheckOMOut", vo, om_in, om_out, 1, errs, "bselected") is True
    assert call(strategy, "AllowSettle", conn, vo, om_in, om_out, 1, errs) is True
    assert errs.Count() == 0
    assert om_in.Value("iMaterialFee") == pytest.approx(25.75)

    # The strategy manager hands out the strategies as objects of their own.
    manager = tarnwick.Dispatch("Tarnwick.clsStrategyManager")
    attach = manager.GetAttachMode(info, Login(), conn)
    listed = tarnwick.Dispatch("Tarnwick.Recordset")
    assert attach.GetOMOutList(conn, om_in, listed, 1, "recordoutlist.AutoID <> 3") is True
    assert listed.RecordCount() == 2


def test_by_reference_arguments_come_back(conn, info):
    strategy = tarnwick.Dispatch("Tarnwick.clsSettleStrategy")
    strategy.InitStrategy(info, Login(), conn)
    # An in/out Long the member leaves alone keeps its value and its width.
    count = tarnwick.ByRef(tarnwick.Long(7))
    assert strategy.BatchMaterialSettle(conn, "", count, 1, tarnwick.Dispatch("Tarnwick.ErrorList")) == 0
    assert count.value == 7 and isinstance(count.value, tarnwick.Long)

    # Objects passed by reference that the member keeps come back as the same objects.
    om_in, om_out = tarnwick.ByRef(receipt()), tarnwick.ByRef(tarnwick.Dispatch("Tarnwick.Recordset"))
    before = (om_in.value, om_out.value)
    assert strategy.GetOMOutListForSettle(conn, om_in, om_out, 1, "") is True
    assert (om_in.value, om_out.value) == before
    assert om_out.value.RecordCount() == 3


def test_what_a_member_writes_through_a_reference_is_read_back():
    from tarnwick._dispatch import _Arguments

    server = _abi.Server.at(tarnwick.automation_library_path())
    text, long_, short = tarnwick.ByRef("before"), tarnwick.ByRef(tarnwick.Long(1)), tarnwick.ByRef(tarnwick.Integer(2))
    arguments = _Arguments((text, long_, short), server)
    try:
        slots = arguments.rgvarg
        # Last-first: rgvarg[2] is the first argument.
        assert [slots[i].vt for i in (2, 1, 0)] == [_abi.VT_BYREF | _abi.VT_VARIANT, _abi.VT_BYREF | _abi.VT_I4,
                                                  _abi.VT_BYREF | _abi.VT_I2]
        # What a callee does with them: the string replaced (and the old one freed), the numbers set.
        server.clear(slots[2].pvarVal)
        to_variant("after", slots[2].pvarVal[0], server)
        slots[1].plVal[0] = -5
        slots[0].piVal[0] = 300
        arguments.write_back()
    finally:
        arguments.close()
    assert (text.value, long_.value, short.value) == ("after", -5, 300)
    assert type(long_.value) is tarnwick.Long and type(short.value) is tarnwick.Integer


CONVERSIONS = [
    # (Python value, variant type, payload as the variant holds it)
    (None, _abi.VT_EMPTY, None),
    (tarnwick.Null, _abi.VT_NULL, None),
    (True, _abi.VT_BOOL, -1),
    (False, _abi.VT_BOOL, 0),
    (tarnwick.Integer(-32768), _abi.VT_I2, -32768),
    (tarnwick.Integer(7), _abi.VT_I2, 7),
    (42, _abi.VT_I4, 42),
    (-(2**31), _abi.VT_I4, -(2**31)),
    (2.675, _abi.VT_R8, 2.675),
    ("", _abi.VT_BSTR, ""),
    ("委外发料 é \U0001F600", _abi.VT_BSTR, "委外发料 é \U0001F600"),
    (datetime.datetime(1899, 12, 30), _abi.VT_DATE, 0.0),
    (datetime.datetime(2026, 1, 31, 18, 0), _abi.VT_DATE, 46053.75),
    (datetime.datetime(1899, 12, 29, 6, 0), _abi.VT_DATE, -1.25),
    (datetime.datetime(2026, 12, 18, 20, 35, 1, 125000), _abi.VT_DATE, None),
    (tarnwick.Missing, _abi.VT_ERROR, _abi.DISP_E_PARAMNOTFOUND),
]


def payload(v):
    vt = v.vt
    if vt == _abi.VT_BOOL:
        return v.boolVal
    if vt == _abi.VT_I2:
        return v.iVal
    if vt == _abi.VT_I4:
        return v.lVal
    if vt == _abi.VT_R8:
        return v.dblVal
    if vt == _abi.VT_DATE:
        return v.date
    if vt == _abi.VT_ERROR:
        return v.scode
    return None


@pytest.mark.parametrize("value,vt,held", CONVERSIONS, ids=repr)
def test_a_value_converts_both_ways(value, vt, held):
    server = _abi.Server.loaded()[0] if _abi.Server.loaded() else _abi.Server.at(tarnwick.automation_library_path())
    v = ffi.new("VARIANT*")
    to_variant(value, v[0], server)
    try:
        assert v.vt == vt
        if vt == _abi.VT_BSTR:
            assert server.text(v.bstrVal) == held
        elif held is not None:
            assert payload(v[0]) == held
        back = from_variant(v[0], server)
    finally:
        server.clear(v)
    assert back == value and type(back) is type(value)


@pytest.mark.parametrize("value", [v for v, vt, _ in CONVERSIONS if vt != _abi.VT_ERROR], ids=repr)
def test_a_value_crosses_the_server_unchanged(value):
    # The mode numbers of the suite's SystemInfo keep a value as it was given.
    info = tarnwick.Dispatch("Tarnwick.SystemInfo")
    info.iSettleMaterialMode = value
    back = info.iSettleMaterialMode()
    assert back == value and type(back) is type(value)


@pytest.mark.parametrize("value,error", [
    (2**60, OverflowError),
    (object(), TypeError),
    (datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc), ValueError),
], ids=repr)
def test_a_value_without_an_automation_type_is_refused(value, error):
    info = tarnwick.Dispatch("Tarnwick.SystemInfo")
    with pytest.raises(error):
        info.iSettleMaterialMode = value
    assert info.iSettleMaterialMode() == 1


def test_an_integer_beyond_32_bits_travels_as_a_double():
    info = tarnwick.Dispatch("Tarnwick.SystemInfo")
    info.iSettleMaterialMode = 2**31
    assert info.iSettleMaterialMode() == 2.0**31 and isinstance(info.iSettleMaterialMode(), float)


def test_the_server_calls_a_host_object_by_name(conn):
    strategy = tarnwick.Dispatch("Tarnwick.clsSettleStrategy")
    host = HostInfo()
    info = tarnwick.ByRef(host)
    assert strategy.InitStrategy(info, Login(), conn) is True
    assert info.value is host  # it travels through the component and comes back as itself
    om_in, om_out = receipt(), tarnwick.Dispatch("Tarnwick.Recordset")
    vo, errs = tarnwick.Dispatch("Tarnwick.VoucherVO"), tarnwick.Dispatch("Tarnwick.ErrorList")
    assert strategy.GetStandardMaterialsForSettle(conn, om_in, vo) is True
    assert strategy.GetOMOutListForSettle(conn, om_in, om_out, 1) is True
    assert host.reads > 0
    assert strategy.SpreadUsedMaterialsForOMIn(vo, om_in, om_out, 1, errs) is True
    assert om_in.Value("iMaterialFee") == pytest.approx(25.75)
    del strategy, om_in, om_out, vo, errs, info
    gc.collect()
    assert tarnwick.HostObject._tw_from_pointer(host._tw_interface) is host
    assert host._tw_refs == 0  # the server let go of it


def test_a_16_bit_integer_is_range_checked():
    with pytest.raises(OverflowError):
        tarnwick.Integer(32768)
    with pytest.raises(OverflowError):
        tarnwick.Long(2**31)


def test_an_exception_record_becomes_a_python_exception(conn):
    strategy = tarnwick.Dispatch("Tarnwick.clsSettleStrategy")
    vo = tarnwick.Dispatch("Tarnwick.VoucherVO")
    with pytest.raises(tarnwick.AutomationError) as raised:
        strategy.GetStandardMaterialsForSettle(conn, receipt(), vo)
    e = raised.value
    assert e.hresult == _abi.DISP_E_EXCEPTION
    assert e.number != 0 and e.source != "" and e.description != ""
    assert vo.ItemCount() == 0

    info = tarnwick.Dispatch("Tarnwick.SystemInfo")
    with pytest.raises(tarnwick.AutomationError) as raised:
        info.PeriodEndDate(3)
    assert (raised.value.number, raised.value.source) == (5, "SystemInfo")
    assert "3" in raised.value.description

    closed = tarnwick.Dispatch("Tarnwick.Connection")
    with pytest.raises(tarnwick.AutomationError) as raised:
        closed.Execute("select 1")
    assert raised.value.number == 3704


@pytest.mark.parametrize("args,hresult,argument", [
    ((), _abi.DISP_E_BADPARAMCOUNT, None),
    ((1, "2026-01-31", 2, 3), _abi.DISP_E_BADPARAMCOUNT, None),
    # One argument more than the member takes is its result slot, which must be passed by reference.
    ((1, "2026-01-31", 2), _abi.DISP_E_TYPEMISMATCH, 2),
    (("not a number", "2026-01-31"), _abi.DISP_E_TYPEMISMATCH, 0),
    ((2**31, "2026-01-31"), _abi.DISP_E_OVERFLOW, 0),
    ((1, tarnwick.Missing), _abi.DISP_E_PARAMNOTFOUND, 1),
], ids=repr)
def test_a_wrong_call_gives_its_code(args, hresult, argument):
    info = tarnwick.Dispatch("Tarnwick.SystemInfo")
    with pytest.raises(tarnwick.AutomationError) as raised:
        info.SetPeriodEnd(*args)
    assert raised.value.hresult == hresult
    assert raised.value.argument == argument


def test_an_unknown_name_is_an_attribute_error():
    info = tarnwick.Dispatch("Tarnwick.SystemInfo")
    assert not hasattr(info, "NoSuchMember")
    with pytest.raises(AttributeError):
        info.NoSuchMember = 1


def test_an_unregistered_prog_id_says_where_it_looked():
    with pytest.raises(tarnwick.AutomationError) as raised:
        tarnwick.Dispatch("Tarnwick.NoSuchClass")
    assert raised.value.hresult == _abi.CLASS_E_CLASSNOTAVAILABLE
    assert tarnwick.RegistryPath() in raised.value.description


def test_objects_are_released_when_python_drops_them():
    gc.disable()  # released by their reference count, not by a collection
    try:
        assert tarnwick.CanUnloadNow()
        vo = tarnwick.Dispatch("Tarnwick.VoucherVO")
        item = vo.AddItem()
        same = vo.Item(1)
        del vo, same
        assert not tarnwick.CanUnloadNow()  # the item is still held
        del item
        assert tarnwick.CanUnloadNow()
        errs = tarnwick.Dispatch("Tarnwick.ErrorList")
        errs.AddEntry("kept")
        assert not tarnwick.CanUnloadNow()
        del errs
        assert tarnwick.CanUnloadNow()
    finally:
        gc.enable()
    assert tarnwick.FreeUnusedLibraries() == 0


def test_the_example_in_docs_settles_the_demo_receipt_as_the_program_does(tmp_path):
    import json
    import os
    import pathlib
    import subprocess
    import sys

    program = os.environ.get("TARNWICK_PROGRAM")
    if not program:
        pytest.skip("TARNWICK_PROGRAM names no tarnwick program")
    db = tmp_path / "demo.db"
    subprocess.run([program, "init", str(db), "--demo"], check=True, capture_output=True)
    example = pathlib.Path(__file__).parents[2] / "docs" / "settle_first_receipt.py"
    run = subprocess.run([sys.executable, str(example), str(db)], capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    preview = subprocess.run([program, "settle", str(db), "--receipt", "1", "--format", "json"],
                             check=True, capture_output=True, text=True)
    expected = json.loads(preview.stdout.splitlines()[0])
    assert f"material fee {expected['material_fee']:.2f}" in run.stdout
    for material in expected["materials"]:
        assert f"settled {material['isquantity']:>8.2f}  amount {material['ismoney']:>9.2f}" in run.stdout
    assert run.stdout.strip().endswith("admissible") and "not admissible" not in run.stdout
