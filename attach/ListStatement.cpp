#include "attach/ListStatement.h"

#include "attach/SqlText.h"

namespace tarnwick::attach {
namespace {

constexpr const char* kSettleSelectList =
    "  convert(int,0) as bselected,(case when recordoutlist.iquantity>=0 then 0 else 1 end) as "
    "bnegative,(recordoutlist.iquantity - isnull(recordoutlist.isquantity,0)) as "
    "ineedmsquantity,abs(recordoutlist.iquantity - isnull(recordoutlist.isquantity,0)) as "
    "iabsneedmsquantity, "
    "((recordoutlist.iquantity - isnull(recordoutlist.isquantity,0)) * isnull(iunitcost,0)) as ineedmsprice, "
    " "
    "convert(float,0) as imsquantity,convert(float,0) as imsprice,convert(int,null) as itemindex,*  into "
    "#omoutforsettle from recordoutlist ";

constexpr const char* kReverseSelectList =
    " convert(int,0) as bselected,(case when recordoutlist.iquantity>=0 then 0 else 1 end) as bnegative,( - "
    "isnull(recordoutlist.isquantity,0)) as ineedmsquantity,abs( - isnull(recordoutlist.isquantity,0)) as "
    "iabsneedmsquantity, (( - isnull(recordoutlist.isquantity,0)) * isnull(iunitcost,0)) as "
    "ineedmsprice,convert(float,0) as imsquantity,convert(float,0) as imsprice,convert(int,null) as "
    "itemindex,* into #omoutforsettle from recordoutlist ";

// "recordoutlist.cvouchtype='11' and recordoutlist.cbustype in ('委外发料',...) and ddate <= '", from
// the header's values.
std::string TypesCondition() {
  std::string sql = "recordoutlist.cvouchtype='";
  sql += kListVoucherType;
  sql += "' and recordoutlist.cbustype in (";
  for (size_t i = 0; i < kListBusinessTypes.size(); ++i) {
    if (i) sql += ',';
    sql += '\'';
    sql += kListBusinessTypes[i];
    sql += '\'';
  }
  sql += ") and ddate <= '";
  return sql;
}

constexpr const char* kSettleQuantity =
    "and abs(recordoutlist.iquantity) > abs(isnull(recordoutlist.isquantity,0)) ";
constexpr const char* kReverseQuantity = " and abs(recordoutlist.isquantity) > 0";

constexpr const char* kSettleOrder = "bnegative desc,ddate asc,iabsneedmsquantity desc";
constexpr const char* kReverseOrder = "bnegative desc,ddate desc,iabsneedmsquantity desc";

}  // namespace

std::string BuildListStatement(frame::Direction direction, std::string_view limitText,
                               std::string_view cutoffDate, std::string_view sWhere) {
  const bool settle = frame::Settles(direction);
  std::string sql = "select ";
  sql += limitText;
  sql += settle ? kSettleSelectList : kReverseSelectList;
  sql += " where ";
  static const std::string kTypes = TypesCondition();
  sql += kTypes;
  // The cut-off comes from the system information; doubling its quotes keeps it one date literal.
  sql += DoubleQuotes(cutoffDate);
  sql += "'";
  sql += settle ? kSettleQuantity : kReverseQuantity;
  if (!TrimBlanks(sWhere).empty()) {
    sql += " and ";
    sql += sWhere;
  }
  sql += " order by ";
  sql += settle ? kSettleOrder : kReverseOrder;
  return sql;
}

std::string ReadBackStatement(frame::Direction direction) {
  return std::string("select * from #omoutforsettle order by ") +
         (frame::Settles(direction) ? kSettleOrder : kReverseOrder) + ",AutoID asc";
}

}  // namespace tarnwick::attach
