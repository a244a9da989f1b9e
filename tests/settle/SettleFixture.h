// A settlement object over in-memory objects: a fabricated issued-material list, a value object, a
// receipt row and an error list, with an attach mode that ties a row to the item of the same cinvcode
// (or to its itemindex). No database.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "frame/contracts/ProgIds.h"
#include "frame/modPublic.h"
#include "frame/mod_multilang.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/data/Recordset.h"
#include "settle/Registration.h"
#include "settle/clsSettleStrategy.h"
#include "suite/ErrorList.h"
#include "suite/LoginContext.h"
#include "suite/SystemInfo.h"
#include "suite/VoucherVO.h"

namespace tarnwick::settle::testing {

using automation::Variant;

// An item whose Index raises: lets a test fail a tick after the item's totals have moved.
class IndexFailingItem : public frame::MaterialItem {
 public:
  explicit IndexFailingItem(frame::MaterialItemRef inner) : inner_(std::move(inner)) {}
  Variant Value(std::string_view name) const override { return inner_->Value(name); }
  void SetValue(std::string_view name, const Variant& value) override { inner_->SetValue(name, value); }
  int32_t Index() const override {
    automation::Raise(automation::errc::kInjectedFault, "IndexFailingItem", "index unavailable");
  }

 private:
  frame::MaterialItemRef inner_;
};

// An item whose n-th read of a field raises: lets a test fail a call while it reads the item's totals.
class ReadFailingItem : public frame::MaterialItem {
 public:
  ReadFailingItem(frame::MaterialItemRef inner, int failingRead)
      : inner_(std::move(inner)), failingRead_(failingRead) {}
  Variant Value(std::string_view name) const override {
    if (++reads_ == failingRead_) {
      automation::Raise(automation::errc::kInjectedFault, "ReadFailingItem",
                        "read " + std::to_string(reads_));
    }
    return inner_->Value(name);
  }
  void SetValue(std::string_view name, const Variant& value) override { inner_->SetValue(name, value); }
  int32_t Index() const override { return inner_->Index(); }

 private:
  frame::MaterialItemRef inner_;
  int failingRead_;
  mutable int reads_ = 0;
};

// The faults a test asks for, by the cinvcode of the issue rows that meet them: a row of such a code is
// tied to item 1 of the value object, wrapped so that it fails. Set through SettleFixture's FailIndexOf
// and FailRead, cleared with every test.
struct ItemFault {
  int failingRead = 0;  // 0: Index() raises; n > 0: the n-th read of a field raises
};
inline std::map<std::string, ItemFault>& ItemFaults() {
  static std::map<std::string, ItemFault> faults;
  return faults;
}

class CodeAttachMode : public frame::IAttachMode {
 public:
  bool GetOMOutList(data::ConnectionRef&, data::RecordsetRef&, data::RecordsetRef&, int32_t,
                    std::string) override {
    return true;
  }
  frame::MaterialItemRef GetMaterialItemByOMOutItem(frame::VoucherVORef& vo,
                                                    data::RecordsetRef& rs) override {
    const int32_t index = frame::NullToLng(rs->Value("itemindex"));
    if (index > 0) return vo->Item(index);
    const std::string code = frame::NullToStr(rs->Value("cinvcode"));
    for (int32_t i = 1; i <= vo->ItemCount(); ++i) {
      if (frame::NullToStr(vo->ItemValue(i, "cinvcode")) == code) return vo->Item(i);
    }
    if (const auto fault = ItemFaults().find(code); fault != ItemFaults().end()) {
      if (fault->second.failingRead == 0) return std::make_shared<IndexFailingItem>(vo->Item(1));
      return std::make_shared<ReadFailingItem>(vo->Item(1), fault->second.failingRead);
    }
    return nullptr;
  }
  bool GetOMOutListByMaterialItem(frame::MaterialItemRef& item, data::RecordsetRef& rs) override {
    rs->SetFilter("cinvcode='" + frame::NullToStr(item->Value("cinvcode")) + "'");
    return true;
  }
  bool InitAttachMode(frame::LoginContextRef&, data::ConnectionRef&, frame::SystemInfoRef&) override {
    return true;
  }
};

// Standard materials are whatever the test put into the value object.
class GivenMaterials : public frame::ISettleMaterials {
 public:
  bool GetStandardMaterials(data::ConnectionRef&, data::RecordsetRef&, frame::VoucherVORef&) override {
    return true;
  }
  bool InitSettleMaterials(frame::LoginContextRef&, data::ConnectionRef&, frame::SystemInfoRef&) override {
    return true;
  }
};

struct Row {
  int32_t autoId;
  const char* cinvcode;
  double need;
  double unitcost = 1;
  int32_t negative = -1;  // -1: from the sign of need in mode 1
};

class SettleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ItemFaults().clear();
    RegisterComponentClasses();
    auto& registry = automation::ClassRegistry::Instance();
    savedAttach_ =
        registry.Register("Test.CodeAttachMode", [] { return std::make_shared<CodeAttachMode>(); });
    savedMaterials_ =
        registry.Register("Test.GivenMaterials", [] { return std::make_shared<GivenMaterials>(); });
    previousInv_ =
        registry.Register(frame::progid::kInvAttachMode, [] { return std::make_shared<CodeAttachMode>(); });
    previousManual_ =
        registry.Register(frame::progid::kManualMaterials, [] { return std::make_shared<GivenMaterials>(); });
    info_ = std::make_shared<suite::SystemInfo>();
    info_->SetSettleMaterialMode(int32_t{3});
    info_->SetSettleAttachMode(int32_t{2});
    info_->SetQuantityDecimals(2);
    Init();
  }
  void TearDown() override {
    ItemFaults().clear();
    auto& registry = automation::ClassRegistry::Instance();
    registry.Register(frame::progid::kInvAttachMode, previousInv_);
    registry.Register(frame::progid::kManualMaterials, previousManual_);
  }

  void Init() {
    strategy_ = std::make_shared<clsSettleStrategy>();
    automation::ObjectRef info = info_;
    frame::LoginContextRef login = std::make_shared<suite::LoginContext>("test");
    data::ConnectionRef conn;
    ASSERT_TRUE(strategy_->InitStrategy(info, login, conn));
    vo_ = std::make_shared<suite::VoucherVO>();
    voRef_ = vo_;
    errs_ = std::make_shared<suite::ErrorList>();
    errsRef_ = errs_;
    omInRS_ = data::NewRecordset();
    omInRS_->AppendField("iMaterialFee", data::FieldType::Double);
    omInRS_->OpenFabricated();
    omInRS_->AddNew();
    omInRS_->SetValue("iMaterialFee", Variant::Null());
    omInRS_->Update();
    omInRS_->UpdateBatch();
    list_ = data::NewRecordset();
    for (auto [name, type] : std::initializer_list<std::pair<const char*, data::FieldType>>{
             {"bselected", data::FieldType::Integer},
             {"bnegative", data::FieldType::Integer},
             {"ineedmsquantity", data::FieldType::Double},
             {"imsquantity", data::FieldType::Double},
             {"imsprice", data::FieldType::Double},
             {"itemindex", data::FieldType::Integer},
             {"AutoID", data::FieldType::Integer},
             {"cinvcode", data::FieldType::Text},
             {"iunitcost", data::FieldType::Double}}) {
      list_->AppendField(name, type);
    }
    list_->OpenFabricated();
  }

  // The issue rows of code are tied to item 1, whose Index() raises: a tick fails after the item's
  // totals moved.
  void FailIndexOf(const std::string& code) { ItemFaults()[code] = ItemFault{0}; }
  // The issue rows of code are tied to item 1, whose n-th read of a field (counted from 1) raises.
  void FailRead(const std::string& code, int n) { ItemFaults()[code] = ItemFault{n}; }

  // Adds a material item with standard and settled quantity and amount.
  frame::MaterialItemRef AddItem(const char* code, double iquantity, double isquantity = 0,
                                 double ismoney = 0) {
    frame::MaterialItemRef item = vo_->AddItem();
    item->SetValue("cinvcode", code);
    item->SetValue("iquantity", iquantity);
    item->SetValue("isquantity", isquantity);
    item->SetValue("ismoney", ismoney);
    return item;
  }

  void AddRow(const Row& row) {
    list_->AddNew();
    list_->SetValue("bselected", int32_t{0});
    list_->SetValue("bnegative", row.negative >= 0 ? row.negative : (row.need < 0 ? 1 : 0));
    list_->SetValue("ineedmsquantity", row.need);
    list_->SetValue("imsquantity", 0.0);
    list_->SetValue("imsprice", 0.0);
    list_->SetValue("itemindex", Variant::Null());
    list_->SetValue("AutoID", row.autoId);
    list_->SetValue("cinvcode", row.cinvcode);
    list_->SetValue("iunitcost", row.unitcost);
    list_->Update();
    list_->UpdateBatch();
  }

  void Seek(int32_t autoId) {
    list_->SetFilter("AutoID=" + std::to_string(autoId));
    ASSERT_FALSE(list_->IsEOF());
  }

  bool Check(int32_t mstype, const std::string& key) {
    return strategy_->CheckOMOut(voRef_, omInRS_, list_, mstype, errsRef_, key);
  }
  bool Tick(int32_t autoId, int32_t mstype, const Variant& value = int32_t{1}) {
    Seek(autoId);
    list_->SetValue("bselected", value);
    return Check(mstype, "bselected");
  }
  bool Edit(int32_t autoId, int32_t mstype, double quantity) {
    Seek(autoId);
    list_->SetValue("imsquantity", quantity);
    return Check(mstype, "imsquantity");
  }
  double RowValue(int32_t autoId, const char* column) {
    Seek(autoId);
    return frame::NullToDbl(list_->Value(column));
  }
  double ItemValue(int32_t index, const char* field) {
    return frame::NullToDbl(vo_->ItemValue(index, field));
  }
  bool Spread(int32_t mstype) {
    return strategy_->SpreadUsedMaterialsForOMIn(voRef_, omInRS_, list_, mstype, errsRef_);
  }
  bool Allow(int32_t mstype) {
    data::ConnectionRef conn;
    return strategy_->AllowSettle(conn, voRef_, omInRS_, list_, mstype, errsRef_);
  }

  std::shared_ptr<suite::SystemInfo> info_;
  clsSettleStrategyRef strategy_;
  std::shared_ptr<suite::VoucherVO> vo_;
  frame::VoucherVORef voRef_;
  std::shared_ptr<suite::ErrorList> errs_;
  frame::ErrorListRef errsRef_;
  data::RecordsetRef omInRS_;
  data::RecordsetRef list_;

 private:
  automation::ClassRegistry::Factory savedAttach_, savedMaterials_, previousInv_, previousManual_;
};

}  // namespace tarnwick::settle::testing
