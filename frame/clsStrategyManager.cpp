#include "frame/clsStrategyManager.h"

#include <charconv>
#include <cmath>

#include "frame/contracts/ProgIds.h"
#include "platform/automation/ClassRegistry.h"

namespace tarnwick::frame {
namespace {

constexpr const char* kSource = "clsStrategyManager";

// Appends the text of a mode value as it goes into a cache key; Null and Empty add nothing, as a
// concatenation with them does. Every delegating call of a settlement builds a key, so the usual integer
// mode is written in place.
void AppendKeyText(std::string& key, const automation::Variant& mode) {
  if (mode.IsNull() || mode.IsEmpty()) return;
  if (mode.type() == automation::VarType::Int32) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, mode.AsInt32()).ptr;
    key.append(digits, end);
    return;
  }
  key += mode.ToString();
}

// The mode value compared as a number with the numbers 1..count of a class table; 0 when it equals
// none of them (Null, Empty and text that is no number included).
int ModeNumber(const automation::Variant& mode, int count) {
  if (mode.IsNull() || mode.IsEmpty() || mode.IsObject()) return 0;
  double value = 0;
  try {
    value = mode.ToDouble();
  } catch (const automation::Error&) {
    return 0;
  }
  for (int n = 1; n <= count; ++n) {
    if (value == n) return n;
  }
  return 0;
}

automation::Variant ReadMode(const automation::ObjectRef& info, const char* name) {
  if (!info) automation::Raise(automation::errc::kObjectNotSet, kSource, "the system information is not set");
  return info->GetProperty(name);
}

std::string LoginText(const LoginContextRef& login) {
  if (!login) automation::Raise(automation::errc::kObjectNotSet, kSource, "the login context is not set");
  return login->ContextKey();
}

SystemInfoRef SystemInfoInterface(const automation::ObjectRef& info) {
  auto s = automation::QueryInterface<SystemInfo>(info);
  if (!s) {
    automation::Raise(automation::errc::kTypeMismatch, kSource,
                      "the system information object has no system-information interface");
  }
  return s;
}

const char* const kMaterialClasses[] = {progid::kMOMaterials, progid::kBOMMaterials,
                                        progid::kManualMaterials};
const char* const kAttachClasses[] = {progid::kMOAttachMode, progid::kInvAttachMode};

}  // namespace

std::string clsStrategyManager::GetSettleMaterialsKey(const automation::ObjectRef& info,
                                                      const LoginContextRef& login) const {
  std::string key = LoginText(login);
  AppendKeyText(key, ReadMode(info, "iSettleMaterialMode"));
  return key;
}

std::string clsStrategyManager::GetAttachModeKey(const automation::ObjectRef& info,
                                                 const LoginContextRef& login) const {
  std::string key = LoginText(login);
  AppendKeyText(key, ReadMode(info, "iSettleAttachMode"));
  return key;
}

ISettleMaterialsRef clsStrategyManager::GetSettleMaterials(automation::ObjectRef& info,
                                                           LoginContextRef& login,
                                                           data::ConnectionRef& conn) {
  const std::string key = GetSettleMaterialsKey(info, login);
  if (auto hit = materialsCache_.find(key); hit != materialsCache_.end()) return hit->second;

  const int mode = ModeNumber(ReadMode(info, "iSettleMaterialMode"), 3);
  if (mode == 0) return nullptr;
  auto instance =
      automation::ClassRegistry::Instance().CreateAs<ISettleMaterials>(kMaterialClasses[mode - 1]);
  SystemInfoRef s = SystemInfoInterface(info);
  // The initialisation's answer is not examined: the instance is cached whatever it says. Only an error
  // keeps it out of the cache.
  instance->InitSettleMaterials(login, conn, s);
  info = s;
  materialsCache_.emplace(key, instance);
  return instance;
}

IAttachModeRef clsStrategyManager::GetAttachMode(automation::ObjectRef& info, LoginContextRef& login,
                                                 data::ConnectionRef& conn) {
  const std::string key = GetAttachModeKey(info, login);
  if (auto hit = attachCache_.find(key); hit != attachCache_.end()) return hit->second;

  const int mode = ModeNumber(ReadMode(info, "iSettleAttachMode"), 2);
  if (mode == 0) return nullptr;
  auto instance = automation::ClassRegistry::Instance().CreateAs<IAttachMode>(kAttachClasses[mode - 1]);
  SystemInfoRef s = SystemInfoInterface(info);
  instance->InitAttachMode(login, conn, s);
  info = s;
  attachCache_.emplace(key, instance);
  return instance;
}

}  // namespace tarnwick::frame
