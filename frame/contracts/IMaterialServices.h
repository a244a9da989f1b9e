// MaterialListService, BomServiceFactory, BomExpander: the suite's services that fill a receipt's
// standard-materials value object. The project ships them over the embedded tables (suite/).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/ISystemInfo.h"
#include "frame/contracts/IVoucherVO.h"
#include "platform/data/Connection.h"

namespace tarnwick::frame {

class MaterialListService : public virtual automation::Object {
 public:
  // Prepares the instance; the component always passes the document code "OM02".
  virtual bool Init(std::string_view docCode, const SystemInfoRef& info, const data::ConnectionRef& conn,
                    const LoginContextRef& login) = 0;
  // With lineId > 0: replaces the content of vo by the material list of that order line and answers
  // true. The header's iquantity is the line's quantity; there is one item per material. Answers false
  // when the line does not exist. With lineId 0: leaves vo empty, ready for header values and rows.
  virtual bool LoadMaterials(const VoucherVORef& vo, const data::ConnectionRef& conn, int32_t lineId,
                             int32_t a, int32_t b) = 0;
};
using MaterialListServiceRef = std::shared_ptr<MaterialListService>;

class BomExpander : public virtual automation::Object {
 public:
  // Writes into vo one item per component of the product its header names (cinvcode, cfree1..10,
  // dStartDate), for the given quantity; false when there is no bill of materials.
  virtual bool Expand(const VoucherVORef& vo, const data::ConnectionRef& conn, int32_t flags,
                      double quantity) = 0;
};
using BomExpanderRef = std::shared_ptr<BomExpander>;

class BomServiceFactory : public virtual automation::Object {
 public:
  virtual BomExpanderRef Create(std::string_view name, const SystemInfoRef& info,
                                const LoginContextRef& login, std::string_view mode) = 0;
};
using BomServiceFactoryRef = std::shared_ptr<BomServiceFactory>;

}  // namespace tarnwick::frame
