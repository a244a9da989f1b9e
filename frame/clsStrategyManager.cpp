#include "frame/clsStrategyManager.h"

#include <charconv>
#include <cmath>

#include "frame/StrategyModes.h"
#include "frame/contracts/FieldNames.h"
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

// The class of the table entry whose mode number the mode value equals, compared as a number; nullptr
// when it equals none of them (Null, Empty and text that is no number included).
template <typename Mode, size_t N>
const char* ClassOfMode(const automation::Variant& mode, const std::array<ModeClass<Mode>, N>& table) {
  if (mode.IsNull() || mode.IsEmpty() || mode.IsObject()) return nullptr;
  double value = 0;
  try {
    value = mode.ToDouble();
  } catch (const automation::Error&) {
    return nullptr;
  }
  for (const ModeClass<Mode>& entry : table) {
    if (value == static_cast<int>(entry.mode)) return entry.progId;
  }
  return nullptr;
}

automation::Variant ReadMode(const automation::ObjectRef& info, std::string_view name) {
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

}  // namespace

std::string clsStrategyManager::GetSettleMaterialsKey(const automation::ObjectRef& info,
                                                      const LoginContextRef& login) const {
  std::string key = LoginText(login);
  AppendKeyText(key, ReadMode(info, property::kSettleMaterialMode));
  return key;
}

std::string clsStrategyManager::GetAttachModeKey(const automation::ObjectRef& info,
                                                 const LoginContextRef& login) const {
  std::string key = LoginText(login);
  AppendKeyText(key, ReadMode(info, property::kSettleAttachMode));
  return key;
}

ISettleMaterialsRef clsStrategyManager::GetSettleMaterials(automation::ObjectRef& info,
                                                           LoginContextRef& login,
                                                           data::ConnectionRef& conn) {
  const std::string key = GetSettleMaterialsKey(info, login);
  if (auto hit = materialsCache_.find(key); hit != materialsCache_.end()) return hit->second;

  const char* progId = ClassOfMode(ReadMode(info, property::kSettleMaterialMode), kMaterialModeClasses);
  if (progId == nullptr) return nullptr;
  auto instance = automation::ClassRegistry::Instance().CreateAs<ISettleMaterials>(progId);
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

  const char* progId = ClassOfMode(ReadMode(info, property::kSettleAttachMode), kAttachModeClasses);
  if (progId == nullptr) return nullptr;
  auto instance = automation::ClassRegistry::Instance().CreateAs<IAttachMode>(progId);
  SystemInfoRef s = SystemInfoInterface(info);
  instance->InitAttachMode(login, conn, s);
  info = s;
  attachCache_.emplace(key, instance);
  return instance;
}

}  // namespace tarnwick::frame
