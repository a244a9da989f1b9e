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

// The login text followed by the text of the mode value that info holds under property.
std::string KeyOf(const automation::ObjectRef& info, const LoginContextRef& login,
                  std::string_view property) {
  std::string key = LoginText(login);
  AppendKeyText(key, ReadMode(info, property));
  return key;
}

// The strategy cached under key; on a miss, the one created for the mode that info holds under
// property, initialised by init(strategy, the system-information interface of info) and cached. info
// is then replaced by that interface. No class for the mode: nullptr, and nothing cached.
template <typename Strategy, typename Mode, size_t N, typename Init>
std::shared_ptr<Strategy> CachedOrCreated(std::map<std::string, std::shared_ptr<Strategy>>& cache,
                                          const std::string& key, automation::ObjectRef& info,
                                          std::string_view property,
                                          const std::array<ModeClass<Mode>, N>& classes, Init init) {
  if (auto hit = cache.find(key); hit != cache.end()) return hit->second;

  const char* progId = ClassOfMode(ReadMode(info, property), classes);
  if (progId == nullptr) return nullptr;
  auto instance = automation::ClassRegistry::Instance().CreateAs<Strategy>(progId);
  SystemInfoRef s = SystemInfoInterface(info);
  // The initialisation's answer is not examined: the instance is cached whatever it says. Only an error
  // keeps it out of the cache.
  init(*instance, s);
  info = s;
  cache.emplace(key, instance);
  return instance;
}

}  // namespace

std::string clsStrategyManager::GetSettleMaterialsKey(const automation::ObjectRef& info,
                                                      const LoginContextRef& login) const {
  return KeyOf(info, login, property::kSettleMaterialMode);
}

std::string clsStrategyManager::GetAttachModeKey(const automation::ObjectRef& info,
                                                 const LoginContextRef& login) const {
  return KeyOf(info, login, property::kSettleAttachMode);
}

ISettleMaterialsRef clsStrategyManager::GetSettleMaterials(automation::ObjectRef& info,
                                                           LoginContextRef& login,
                                                           data::ConnectionRef& conn) {
  return CachedOrCreated(
      materialsCache_, GetSettleMaterialsKey(info, login), info, property::kSettleMaterialMode,
      kMaterialModeClasses,
      [&](ISettleMaterials& strategy, SystemInfoRef& s) { strategy.InitSettleMaterials(login, conn, s); });
}

IAttachModeRef clsStrategyManager::GetAttachMode(automation::ObjectRef& info, LoginContextRef& login,
                                                 data::ConnectionRef& conn) {
  return CachedOrCreated(
      attachCache_, GetAttachModeKey(info, login), info, property::kSettleAttachMode, kAttachModeClasses,
      [&](IAttachMode& strategy, SystemInfoRef& s) { strategy.InitAttachMode(login, conn, s); });
}

}  // namespace tarnwick::frame
