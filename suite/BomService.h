// BomServiceFactory and BomExpander: the suite's bill-of-materials service over the embedded table
// bom_lines. The expander writes the components of the product that a value object's header names.
//
// A bill of materials is chosen by the parent's inventory code and the start date alone: a line is valid
// on a date d when dvalid_from is Null or on or before d, and dvalid_to is Null or on or after d. The
// parent's free items do not select lines.
// Thread-safety: apartment-bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/contracts/IMaterialServices.h"

namespace tarnwick::suite {

class BomExpander : public frame::BomExpander {
 public:
  std::string ClassName() const override { return "BomExpander"; }

  // Reads the header values cinvcode and dStartDate (ISO text, or a date) of vo and appends one item per
  // bom_lines row of that parent valid on that date, in bomlineid order, with the component's cinvcode,
  // cfree1..cfree10 and iquantity = qty_per x quantity x (1 + scrap_rate) (Null read as 0). Returns
  // false, writing nothing, when no line is valid or the header has no product code or no date. Raises
  // Type mismatch (13) for a start date that is no date; errors of the database pass to the caller.
  bool Expand(const frame::VoucherVORef& vo, const data::ConnectionRef& conn, int32_t flags,
              double quantity) override;
};

class BomServiceFactory : public frame::BomServiceFactory {
 public:
  std::string ClassName() const override { return "BomServiceFactory"; }

  // A new expander for the mode "BYBOM" (compared without regard to case); any other mode raises Invalid
  // argument (5) naming it.
  frame::BomExpanderRef Create(std::string_view name, const frame::SystemInfoRef& info,
                               const frame::LoginContextRef& login, std::string_view mode) override;
};

}  // namespace tarnwick::suite
