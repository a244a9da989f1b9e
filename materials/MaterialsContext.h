// MaterialsContext: what each standard-material strategy keeps from its initialisation:
// - the login, the system information and the connection;
// - the suite's material-list service, created through the class registry and prepared for the
//   document "OM02".
// Errors: Init passes every error on; the values stored before a failure stay stored.
#pragma once

#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/IMaterialServices.h"
#include "frame/contracts/ISystemInfo.h"
#include "platform/data/Connection.h"

namespace tarnwick::materials {

struct MaterialsContext {
  frame::LoginContextRef login;
  frame::SystemInfoRef info;
  data::ConnectionRef conn;
  frame::MaterialListServiceRef service;

  // Stores login, conn and info, in that order, then creates and prepares the service.
  void Init(const frame::LoginContextRef& login, const data::ConnectionRef& conn,
            const frame::SystemInfoRef& info);
};

}  // namespace tarnwick::materials
