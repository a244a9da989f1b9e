// MaterialListService: the suite's material-list service over the embedded tables om_order_lines and
// om_order_materials. Loads the material list of an outsourcing order line into a standard-materials
// value object.
// Thread-safety: apartment-bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/contracts/IMaterialServices.h"

namespace tarnwick::suite {

class MaterialListService : public frame::MaterialListService {
 public:
  std::string ClassName() const override { return "MaterialListService"; }

  // Keeps its arguments; the connection kept is used when LoadMaterials is given none. Returns true.
  bool Init(std::string_view docCode, const frame::SystemInfoRef& info, const data::ConnectionRef& conn,
            const frame::LoginContextRef& login) override;

  // lineId > 0: when om_order_lines holds the line, clears vo and fills it with the line's material
  // list (header iquantity; one item per om_order_materials row in momaterialsid order, with
  // momaterialsid, cinvcode, cfree1..cfree10, iquantity and bFVQty as a Boolean, Null kept as Null) and
  // returns true; otherwise returns false and leaves vo untouched. lineId 0: clears vo and returns true.
  // A negative lineId names no line: false. Errors of the database pass to the caller.
  bool LoadMaterials(const frame::VoucherVORef& vo, const data::ConnectionRef& conn, int32_t lineId,
                     int32_t a, int32_t b) override;

 private:
  std::string docCode_;
  frame::SystemInfoRef info_;
  data::ConnectionRef conn_;
  frame::LoginContextRef login_;
};

}  // namespace tarnwick::suite
