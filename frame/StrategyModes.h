// The mode numbers of the system information that choose the two strategies of a settlement, each with
// the class that answers it:
// - iSettleMaterialMode picks the standard-material strategy;
// - iSettleAttachMode picks the attach mode.
// clsStrategyManager creates the classes of these tables; a number that none of them holds selects no
// strategy.
#pragma once

#include <array>
#include <string>

#include "frame/contracts/ProgIds.h"

namespace tarnwick::frame {

enum class MaterialMode { kByOrder = 1, kByBom = 2, kManual = 3 };
enum class AttachMode { kByOrder = 1, kByInventory = 2 };

template <typename Mode>
struct ModeClass {
  Mode mode;
  const char* progId;  // the class created for the mode
  const char* text;    // how a message names the mode
};

inline constexpr std::array<ModeClass<MaterialMode>, 3> kMaterialModeClasses = {{
    {MaterialMode::kByOrder, progid::kMOMaterials, "by order"},
    {MaterialMode::kByBom, progid::kBOMMaterials, "by BOM"},
    {MaterialMode::kManual, progid::kManualMaterials, "manual"},
}};
inline constexpr std::array<ModeClass<AttachMode>, 2> kAttachModeClasses = {{
    {AttachMode::kByOrder, progid::kMOAttachMode, "by order"},
    {AttachMode::kByInventory, progid::kInvAttachMode, "by inventory"},
}};

// The modes of a table as a message names them: "1 by order, 2 by BOM, 3 manual".
std::string ModeListText(const std::array<ModeClass<MaterialMode>, 3>& table);
std::string ModeListText(const std::array<ModeClass<AttachMode>, 2>& table);

}  // namespace tarnwick::frame
