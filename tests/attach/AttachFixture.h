// An embedded database with the suite's tables, and the objects an attach mode is initialised with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/modPublic.h"
#include "platform/data/Recordset.h"
#include "platform/data/SqliteConnection.h"
#include "settle/Registration.h"
#include "suite/LoginContext.h"
#include "suite/Schema.h"
#include "suite/SystemInfo.h"
#include "suite/VoucherVO.h"

namespace tarnwick::attach::testing {

using automation::Variant;

class AttachFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    settle::RegisterComponentClasses();
    sqlite_ = data::SqliteConnection::Open(":memory:");
    conn_ = sqlite_;
    suite::CreateSchema(*conn_);
    info_ = std::make_shared<suite::SystemInfo>();
    info_->SetCurrentPeriod(3);
    // Each period ends on the 28th, so with period 3 current an issue of 2026-04-01 lies after the
    // cut-off of 2026-03-28.
    for (int p = 1; p <= 12; ++p) {
      char end[16];
      std::snprintf(end, sizeof end, "2026-%02d-28", p);
      info_->SetPeriodEnd(static_cast<int16_t>(p), end);
    }
    infoRef_ = info_;
    login_ = std::make_shared<suite::LoginContext>("t");
    vo_ = std::make_shared<suite::VoucherVO>();
    voRef_ = vo_;
    receipt_ = data::NewRecordset();
    receipt_->AppendField("cvencode", data::FieldType::Text);
    receipt_->AppendField("iomodid", data::FieldType::Integer);
    receipt_->OpenFabricated();
    receipt_->AddNew();
    receipt_->SetValue("cvencode", "V1");
    receipt_->SetValue("iomodid", int32_t{1});
    receipt_->Update();
    // Left unopened: until a build opens it, ListOrder answers "(closed)", which differs from the
    // "" of an empty list.
    list_ = data::NewRecordset();
  }

  // An issue row of voucher type 11, business type 委外发料, vendor V1 unless given.
  void Issue(int32_t id, const std::string& date, const std::string& code, double quantity,
             const Variant& settled, const std::vector<std::pair<std::string, Variant>>& more = {}) {
    std::string names = "AutoID,cvouchtype,cbustype,ddate,cvencode,cinvcode,iquantity,isquantity,iunitcost";
    // Names and marks must stay in step. The fixed unit cost of 2 turns an open quantity of 5 into
    // an amount of 10.
    std::string marks = "?,'11','委外发料',?,?,?,?,?,2";
    std::vector<Variant> params = {Variant(id),   Variant(date),     Variant("V1"),
                                   Variant(code), Variant(quantity), settled};
    for (const auto& [name, value] : more) {
      if (name == "cvencode") {
        // The vendor already has a column, so its parameter is replaced; appending would name the
        // column twice.
        params[2] = value;
        continue;
      }
      names += "," + name;
      marks += ",?";
      params.push_back(value);
    }
    conn_->ExecuteNative("insert into recordoutlist (" + names + ") values (" + marks + ")", params);
  }

  void Inventory(const std::string& code, std::initializer_list<int> configured = {}) {
    std::string names = "cinvcode", marks = "?";
    for (int i : configured) {
      names += ",bConfigFree" + std::to_string(i);
      marks += ",1";
    }
    conn_->ExecuteNative("insert into Inventory (" + names + ") values (" + marks + ")", {Variant(code)});
  }

  // Clears the filter and leaves the list at its end, so a test must seek a row before reading
  // values.
  std::string ListOrder() {
    std::string order;
    list_->SetFilter("");
    if (list_->State() == data::ObjectState::Closed) return "(closed)";
    while (!list_->IsEOF()) {
      order += (order.empty() ? "" : ",") + frame::NullToStr(list_->Value("AutoID"));
      list_->MoveNext();
    }
    return order;
  }

  // The filter stays set, hiding the other rows until it is replaced.
  void SeekRow(int32_t autoId) {
    list_->SetFilter("AutoID=" + std::to_string(autoId));
    // A failed assertion returns from this helper only; the calling test continues.
    ASSERT_FALSE(list_->IsEOF()) << "row " << autoId;
  }

  frame::MaterialItemRef Item(const std::string& code,
                              std::vector<std::pair<std::string, Variant>> fields = {}) {
    frame::MaterialItemRef item = vo_->AddItem();
    item->SetValue("cinvcode", code);
    for (const auto& [name, value] : fields) item->SetValue(name, value);
    return item;
  }

  // The same connection as conn_, kept by its concrete type for StatementCount.
  std::shared_ptr<data::SqliteConnection> sqlite_;
  data::ConnectionRef conn_;
  std::shared_ptr<suite::SystemInfo> info_;
  frame::SystemInfoRef infoRef_;
  frame::LoginContextRef login_;
  std::shared_ptr<suite::VoucherVO> vo_;
  frame::VoucherVORef voRef_;
  data::RecordsetRef receipt_;
  data::RecordsetRef list_;
};

}  // namespace tarnwick::attach::testing
