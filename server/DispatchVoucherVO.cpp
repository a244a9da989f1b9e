// _VoucherVO, _MaterialItem, _MaterialItemList: the dispatch interfaces of the standard-materials value
// object, its rows and its search results. A header value and a row field are read as HeadValue(name) /
// Value(name) and written as a property put or through SetHeadValue / SetValue.
#include "frame/contracts/IVoucherVO.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;
using automation::Variant;
using frame::MaterialItem;
using frame::MaterialItemList;
using frame::VoucherVO;
using Args = std::vector<Variant>;

// A String parameter converts other values to text, but a Null name is refused as a type mismatch
// before the object is reached.
constexpr ParamInfo kName{"name", ParamType::String};
// Decoding only ensures an Int32; the range of positions is left to the object that receives it.
constexpr ParamInfo kPosition{"position", ParamType::Int32};
// The Variant type keeps the kind of value the caller passed instead of forcing it to text or a
// number.
constexpr ParamInfo kValue{"value", ParamType::Variant};

// Binds a lambda to the class it works on. The cast in Self runs before the lambda, so the lambdas
// below can use their reference without checking it.
template <typename T, typename F>
Handler On(F f) {
  return [f](const ObjectRef& self, Args& a) -> Variant { return f(Self<T>(self), a); };
}

}  // namespace

// Names are looked up without regard to case and identifiers by first match, so both must stay
// unique in the table. HeadValue is the only entry with a put handler; a put on another member
// gives DISP_E_MEMBERNOTFOUND.
const DispatchTable& VoucherVOTable() {
  static const DispatchTable table(
      "_VoucherVO", kIID__VoucherVO,
      {
          {"ItemCount", 0x60030000, {}, ResultType::Int32, "", On<VoucherVO>([](VoucherVO& vo, Args&) {
             return Variant(vo.ItemCount());
           })},
          {"Item",
           0x60030001,
           {kPosition},
           ResultType::Object,
           "_MaterialItem",
           On<VoucherVO>([](VoucherVO& vo, Args& a) { return Variant(ObjectRef(vo.Item(a[0].AsInt32()))); })},
          {"ItemValue",
           0x60030002,
           {kPosition, kName},
           ResultType::Variant,
           "",
           On<VoucherVO>(
               [](VoucherVO& vo, Args& a) { return vo.ItemValue(a[0].AsInt32(), a[1].AsString()); })},
          {"HeadValue",
           0x60030003,
           {kName},
           ResultType::Variant,
           "",
           On<VoucherVO>([](VoucherVO& vo, Args& a) { return vo.HeadValue(a[0].AsString()); }),
           On<VoucherVO>([](VoucherVO& vo, Args& a) {
             // Parameters come first and the put value last. For HeadValue("x") = 5 the caller's
             // rgvarg[0] is 5 and rgvarg[1] is "x", and decoding turns them into a[0] = "x" and
             // a[1] = 5.
             vo.SetHeadValue(a[0].AsString(), a[1]);
             return Variant();
           })},
          {"SetHeadValue",
           0x60030004,
           {kName, kValue},
           ResultType::None,
           "",
           On<VoucherVO>([](VoucherVO& vo, Args& a) {
             // Here the value is a declared parameter, though it lands in the same a[1]. Unlike
             // the value of a put, it goes through the missing-argument check, so leaving it
             // marked as missing gives DISP_E_PARAMNOTFOUND.
             vo.SetHeadValue(a[0].AsString(), a[1]);
             return Variant();
           })},
          {"AddItem",
           0x60030005,
           {},
           ResultType::Object,
           "_MaterialItem",
           On<VoucherVO>([](VoucherVO& vo, Args&) { return Variant(ObjectRef(vo.AddItem())); })},
          {"SelectItems",
           0x60030006,
           {{"xpath", ParamType::String}},
           ResultType::Object,
           "_MaterialItemList",
           On<VoucherVO>(
               [](VoucherVO& vo, Args& a) { return Variant(ObjectRef(vo.SelectItems(a[0].AsString()))); })},
          {"Clear", 0x60030007, {}, ResultType::None, "", On<VoucherVO>([](VoucherVO& vo, Args&) {
             vo.Clear();
             return Variant();
           })},
      });
  return table;
}

// Describes the rows that Item and AddItem of the voucher table return, and also Item of the list
// table. Index has no put handler and can only be read, while Value accepts a put for a named
// field.
const DispatchTable& MaterialItemTable() {
  static const DispatchTable table(
      "_MaterialItem", kIID__MaterialItem,
      {
          {"Value",
           0x60030000,
           {kName},
           ResultType::Variant,
           "",
           On<MaterialItem>([](MaterialItem& item, Args& a) { return item.Value(a[0].AsString()); }),
           On<MaterialItem>([](MaterialItem& item, Args& a) {
             // The field name is the parameter and the new value follows it, because
             // DecodeArguments appends the value of a put after all parameters.
             item.SetValue(a[0].AsString(), a[1]);
             return Variant();
           })},
          {"SetValue",
           0x60030001,
           {kName, kValue},
           ResultType::None,
           "",
           On<MaterialItem>([](MaterialItem& item, Args& a) {
             item.SetValue(a[0].AsString(), a[1]);
             return Variant();
           })},
          {"Index", 0x60030002, {}, ResultType::Int32, "", On<MaterialItem>([](MaterialItem& item, Args&) {
             return Variant(item.Index());
           })},
      });
  return table;
}

// Both members are read-only. Item is called with one position, so a call with two arguments
// treats rgvarg[0] as the result slot and rgvarg[1] as the position.
const DispatchTable& MaterialItemListTable() {
  static const DispatchTable table(
      "_MaterialItemList", kIID__MaterialItemList,
      {
          {"Count",
           0x60030000,
           {},
           ResultType::Int32,
           "",
           On<MaterialItemList>([](MaterialItemList& list, Args&) { return Variant(list.Count()); })},
          {"Item",
           0x60030001,
           {kPosition},
           ResultType::Object,
           "_MaterialItem",
           On<MaterialItemList>([](MaterialItemList& list, Args& a) {
             // The row is converted to the general ObjectRef so that the Variant carries it as an
             // object, which is how ToAbi and StoreByRef receive it.
             return Variant(ObjectRef(list.Item(a[0].AsInt32())));
           })},
      });
  return table;
}

}  // namespace tarnwick::server
