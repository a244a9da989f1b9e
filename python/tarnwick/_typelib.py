"""The members of each interface of the type library Tarnwick (docs/typelib.md), for dir() and help:
the server serves no type information of its own (GetTypeInfoCount answers 0). tests/python checks
this table against docs/typelib.md and against what the server resolves."""

from typing import Dict, Tuple

MEMBERS: Dict[str, Tuple[Tuple[str, int], ...]] = {
    "_clsSettleStrategy": (
        ("AllowSettle", 0x60030002),
        ("BatchMaterialSettle", 0x60030003),
        ("CheckOMOut", 0x60030004),
        ("GetOMOutListForSettle", 0x60030005),
        ("GetStandardMaterialsForSettle", 0x60030006),
        ("InitStrategy", 0x60030007),
        ("SpreadUsedMaterialsForOMIn", 0x60030008),
    ),
    "_clsStrategyManager": (
        ("GetSettleMaterials", 0x60030000),
        ("GetAttachMode", 0x60030001),
    ),
    "_ISettleMaterials": (
        ("GetStandardMaterials", 0x60030000),
        ("InitSettleMaterials", 0x60030001),
    ),
    "_IAttachMode": (
        ("GetOMOutList", 0x60030000),
        ("GetMaterialItemByOMOutItem", 0x60030001),
        ("GetOMOutListByMaterialItem", 0x60030002),
        ("InitAttachMode", 0x60030003),
    ),
    "_Connection": (
        ("Open", 0x60030000),
        ("Close", 0x60030001),
        ("State", 0x60030002),
        ("Execute", 0x60030003),
        ("ExecuteNative", 0x60030004),
        ("CreateSchema", 0x60030005),
        ("BeginTrans", 0x60030006),
        ("CommitTrans", 0x60030007),
        ("RollbackTrans", 0x60030008),
    ),
    "_Recordset": (
        ("State", 0x60030000),
        ("CursorLocation", 0x60030001),
        ("Open", 0x60030002),
        ("OpenFabricated", 0x60030003),
        ("AppendField", 0x60030004),
        ("Close", 0x60030005),
        ("Detach", 0x60030006),
        ("FieldCount", 0x60030007),
        ("FieldName", 0x60030008),
        ("FieldType", 0x60030009),
        ("FindField", 0x6003000A),
        ("Value", 0x6003000B),
        ("SetValue", 0x6003000C),
        ("OriginalValue", 0x6003000D),
        ("BOF", 0x6003000E),
        ("EOF", 0x6003000F),
        ("MoveFirst", 0x60030010),
        ("MoveLast", 0x60030011),
        ("MoveNext", 0x60030012),
        ("MovePrevious", 0x60030013),
        ("RecordCount", 0x60030014),
        ("Filter", 0x60030015),
        ("SetFilter", 0x60030016),
        ("AddNew", 0x60030017),
        ("Update", 0x60030018),
        ("UpdateBatch", 0x60030019),
        ("CancelBatch", 0x6003001A),
    ),
    "_VoucherVO": (
        ("ItemCount", 0x60030000),
        ("Item", 0x60030001),
        ("ItemValue", 0x60030002),
        ("HeadValue", 0x60030003),
        ("SetHeadValue", 0x60030004),
        ("AddItem", 0x60030005),
        ("SelectItems", 0x60030006),
        ("Clear", 0x60030007),
    ),
    "_MaterialItem": (
        ("Value", 0x60030000),
        ("SetValue", 0x60030001),
        ("Index", 0x60030002),
    ),
    "_MaterialItemList": (
        ("Count", 0x60030000),
        ("Item", 0x60030001),
    ),
    "_ErrorList": (
        ("Ensure", 0x60030000),
        ("AddError", 0x60030001),
        ("AddEntry", 0x60030002),
        ("AddRuntimeError", 0x60030003),
        ("Count", 0x60030004),
        ("Item", 0x60030005),
        ("Number", 0x60030006),
        ("Clear", 0x60030007),
    ),
    "_SystemInfo": (
        ("QuantityDecimals", 0x60030000),
        ("CurrentPeriod", 0x60030001),
        ("PeriodEndDate", 0x60030002),
        ("MaxOMOutRows", 0x60030003),
        ("SetPeriodEnd", 0x60030004),
        ("iSettleMaterialMode", 0x60030005),
        ("iSettleAttachMode", 0x60030006),
    ),
}

# Every member name of the library, each once, in the order first met.
ALL_NAMES: Tuple[str, ...] = tuple(dict.fromkeys(name for members in MEMBERS.values() for name, _ in members))
