// Fuzzes VoucherVO.SelectItems with the expressions the attach modes build from codes taken from rows.
// The input is split at 0xFF bytes into up to six codes; the value object holds, for each code, an item
// with that code and the next code as its free item, and decoys around it. Then:
//   - "//z:row[@cinvcode=" + XPathLiteral(code) + "]" lists exactly the items holding that code, in
//     row order, whatever the code holds (quotes of both kinds, brackets, operators, non-ASCII bytes);
//   - adding " and @cfree2=" + XPathLiteral(free) narrows it to the items holding that free item too;
//   - "//z:row[@momaterialsid=" + a number + "]" lists the items holding that number.
// A code holding a NUL character cannot be written into an expression; SelectItems then refuses it with
// Invalid argument.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attach/SqlText.h"
#include "fuzz/FuzzCheck.h"
#include "platform/automation/Error.h"
#include "suite/VoucherVO.h"

namespace {

using namespace tarnwick;
using automation::Variant;
using fuzz::Check;

std::vector<std::string> Codes(const std::string& input) {
  std::vector<std::string> codes;
  size_t start = 0;
  while (codes.size() < 6) {
    const size_t end = input.find('\xff', start);
    codes.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return codes;
}

std::string Text(const Variant& v) {
  return v.IsString() ? v.AsString() : "";
}

// The positions SelectItems lists, or nullopt when it refused the expression.
std::optional<std::vector<int32_t>> Select(suite::VoucherVO& vo, const std::string& xpath) {
  try {
    frame::MaterialItemListRef list = vo.SelectItems(xpath);
    std::vector<int32_t> positions;
    for (int32_t i = 1; i <= list->Count(); ++i) positions.push_back(list->Item(i)->Index());
    return positions;
  } catch (const automation::Error& e) {
    Check(e.number() == automation::errc::kInvalidArgument, "a refused expression raises Invalid argument");
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> codes = Codes(std::string(reinterpret_cast<const char*>(data), size));
  suite::VoucherVO vo;
  int32_t id = 0;
  const auto add = [&](const Variant& code, const Variant& free) {
    frame::MaterialItemRef item = vo.AddItem();
    item->SetValue("momaterialsid", int32_t{id * 7 - 20});
    item->SetValue("iquantity", 1.5);
    ++id;
    for (const auto& [name, value] : {std::pair{"cinvcode", code}, std::pair{"cfree2", free}}) {
      try {
        item->SetValue(name, value);
      } catch (const automation::Error& e) {
        // The view cannot hold a text with NUL: such a text is refused, and the field stays unwritten.
        Check(e.number() == automation::errc::kInvalidArgument && value.IsString() &&
                  value.AsString().find('\0') != std::string::npos,
              "only a text with NUL is refused");
      }
    }
  };
  for (size_t i = 0; i < codes.size(); ++i) {
    const std::string& free = codes[(i + 1) % codes.size()];
    add(Variant(codes[i]), Variant(free));
    add(Variant(codes[i] + "'"), Variant(free));
    add(Variant("\"" + codes[i]), Variant::Null());
  }
  add(Variant::Null(), Variant("x"));

  for (size_t i = 0; i < codes.size(); ++i) {
    const std::string& code = codes[i];
    const std::string& free = codes[(i + 1) % codes.size()];
    const bool nul = code.find('\0') != std::string::npos || free.find('\0') != std::string::npos;
    std::vector<int32_t> byCode, byBoth;
    for (int32_t p = 1; p <= vo.ItemCount(); ++p) {
      if (Text(vo.ItemValue(p, "cinvcode")) != code) continue;
      byCode.push_back(p);
      if (Text(vo.ItemValue(p, "cfree2")) == free) byBoth.push_back(p);
    }
    const std::string byCodeXPath = "//z:row[@cinvcode=" + attach::XPathLiteral(code);
    const auto found = Select(vo, byCodeXPath + "]");
    const auto narrowed = Select(vo, byCodeXPath + " and @cfree2=" + attach::XPathLiteral(free) + "]");
    if (nul) {
      Check(!found || code.find('\0') == std::string::npos, "a code with NUL is refused, never matched");
      Check(!found || *found == byCode, "a code matches exactly the items holding it");
      continue;
    }
    Check(found.has_value(), "an expression built from a code without NUL is valid");
    Check(*found == byCode, "a code matches exactly the items holding it");
    Check(narrowed.has_value() && *narrowed == byBoth,
          "a code and free item match exactly the items holding them");
  }
  for (int32_t n : {-20, -13, 0, 1, id * 7 - 27}) {
    const auto found = Select(vo, "//z:row[@momaterialsid=" + std::to_string(n) + "]");
    Check(found.has_value(), "a numeric comparison is valid");
    std::vector<int32_t> expected;
    for (int32_t p = 1; p <= vo.ItemCount(); ++p) {
      if (vo.ItemValue(p, "momaterialsid").ToInt32() == n) expected.push_back(p);
    }
    Check(*found == expected, "a number matches exactly the items holding it");
  }
  return 0;
}
