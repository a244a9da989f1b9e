// The public class "Tarnwick.ISettleMaterials": it only carries the interface. Its own operations do
// nothing and answer false.
#pragma once

#include "frame/contracts/ISettleMaterials.h"

namespace tarnwick::materials {

class SettleMaterialsInterface final : public frame::ISettleMaterials {
 public:
  std::string ClassName() const override { return "ISettleMaterials"; }
  bool GetStandardMaterials(data::ConnectionRef&, data::RecordsetRef&, frame::VoucherVORef&) override {
    return false;
  }
  bool InitSettleMaterials(frame::LoginContextRef&, data::ConnectionRef&, frame::SystemInfoRef&) override {
    return false;
  }
};

}  // namespace tarnwick::materials
