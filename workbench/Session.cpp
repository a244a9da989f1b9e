/*
 * Builds the settlement in the session's apartment and tears it down there, so the work on the
 * settlement and its connection stays on one thread.
 */
#include "workbench/Session.h"

#include "host/Database.h"

namespace tarnwick::workbench {

Session::Session(std::string id, const std::string& database, int32_t receiptId,
                 const SessionSettings& settings)
    : id_(std::move(id)),
      receiptId_(receiptId),
      owner_(settings.operatorName),
      lastUsed_(Clock::now().time_since_epoch().count()),
      apartment_(settings.language) {
  settlement_ = apartment_.Run([&] {
    data::ConnectionRef conn = host::OpenDatabase(database, true);
    return std::make_unique<WorkingSettlement>(std::move(conn), receiptId, settings);
  });
}

Session::~Session() {
  try {
    // Left to the member destructor, the release would run on whichever thread drops the last
    // reference.
    apartment_.Run([this] { settlement_.reset(); });
  } catch (...) {
    // The apartment has stopped: nothing is left to release on its thread.
  }
}

}  // namespace tarnwick::workbench
