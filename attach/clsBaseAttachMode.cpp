#include "attach/clsBaseAttachMode.h"

#include <algorithm>

#include "attach/ListStatement.h"
#include "frame/contracts/IErrorList.h"
#include "frame/contracts/ProgIds.h"
#include "frame/mod_multilang.h"
#include "platform/automation/ClassRegistry.h"

namespace tarnwick::attach {

bool clsBaseAttachMode::InitAttachMode(frame::LoginContextRef& login, data::ConnectionRef& conn,
                                       frame::SystemInfoRef& info) {
  login_ = login;
  conn_ = conn;
  info_ = info;
  return true;
}

bool clsBaseAttachMode::GetOMOutList(data::ConnectionRef& conn, data::RecordsetRef& /*omInRS*/,
                                     data::RecordsetRef& omOutRS, int32_t mstype, std::string sWhere) {
  const std::string where = sWhere;
  frame::ErrorListRef checks;
  // Set once the fill is attempted: from then on the failure path drops the table. A fill that fails
  // because a table of an earlier build is still there (its drop failed) so clears the session for the
  // next build.
  bool fillAttempted = false;
  try {
    checks = automation::ClassRegistry::Instance().CreateAs<frame::ErrorList>(frame::progid::kErrorList);
    if (!info_)
      automation::Raise(automation::errc::kObjectNotSet, ClassName(), "the system information is not set");
    if (!conn) automation::Raise(automation::errc::kObjectNotSet, ClassName(), "the connection is not set");

    const int32_t period = info_->CurrentPeriod();
    checks->Ensure(period >= 1, frame::GetText("Borvan.OM.Tarnwick.00022"));
    // A period of 12 or more cuts off at the end of period 12.
    const int32_t cutoffPeriod = std::min<int32_t>(info_->CurrentPeriod(), 12);
    const std::string cutoff = info_->PeriodEndDate(static_cast<int16_t>(cutoffPeriod));
    const int32_t maxRows = info_->MaxOMOutRows();
    const std::string limit = maxRows > 0 ? " top " + std::to_string(maxRows) : "";

    fillAttempted = true;
    conn->Execute(BuildListStatement(frame::DirectionOf(mstype), limit, cutoff, where));

    if (!omOutRS)
      automation::Raise(automation::errc::kObjectNotSet, ClassName(), "the list recordset is not set");
    if (omOutRS->State() != data::ObjectState::Closed) omOutRS->Close();
    omOutRS->SetCursorLocation(data::CursorLocation::Client);
    omOutRS->Open(ReadBackStatement(frame::DirectionOf(mstype)), *conn, data::CursorType::Unspecified,
                  data::LockType::BatchOptimistic);
    omOutRS->Detach();

    conn->Execute(kDropListTable);
    fillAttempted = false;
    return true;
  } catch (const std::exception&) {
    const automation::Error error = automation::CurrentError("clsBaseAttachMode.GetOMOutList");
    if (fillAttempted) {
      try {
        conn->Execute(kDropListTable);
      } catch (const std::exception&) {
        // The build failed already; there may be no table, or one that cannot be dropped now.
      }
    }
    // The error goes into the call's own list, which is discarded with the call: the host learns of the
    // failure only from the answer false. When the list itself could not be created, a second attempt
    // is made here, and its failure is the one that leaves the call.
    if (!checks) {
      checks = automation::ClassRegistry::Instance().CreateAs<frame::ErrorList>(frame::progid::kErrorList);
    }
    checks->AddRuntimeError(error, 0, 3);
    return false;
  }
}

}  // namespace tarnwick::attach
