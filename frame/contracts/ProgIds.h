// The program identifiers under which the component creates its strategies and the suite's outside
// components through automation::ClassRegistry. A host replaces a component by registering its own
// class under the same identifier.
#pragma once

namespace tarnwick::frame::progid {

// The public classes.
inline constexpr const char* kSettleStrategy = "Tarnwick.clsSettleStrategy";
inline constexpr const char* kStrategyManager = "Tarnwick.clsStrategyManager";
inline constexpr const char* kISettleMaterials = "Tarnwick.ISettleMaterials";
inline constexpr const char* kIAttachMode = "Tarnwick.IAttachMode";

// The strategies, private to the component.
inline constexpr const char* kMOMaterials = "Tarnwick.clsMOMaterials";
inline constexpr const char* kBOMMaterials = "Tarnwick.clsBOMMaterials";
inline constexpr const char* kManualMaterials = "Tarnwick.clsManualMaterials";
inline constexpr const char* kBaseAttachMode = "Tarnwick.clsBaseAttachMode";
inline constexpr const char* kMOAttachMode = "Tarnwick.clsMOAttachMode";
inline constexpr const char* kInvAttachMode = "Tarnwick.clsInvAttachMode";

// The suite's outside components.
inline constexpr const char* kMaterialListService = "Suite.MaterialListService";
inline constexpr const char* kBomServiceFactory = "Suite.BomServiceFactory";
inline constexpr const char* kLanguageService = "Suite.LanguageService";
inline constexpr const char* kMessageFormatter = "Suite.MessageFormatter";
inline constexpr const char* kLoggerFactory = "Suite.LoggerFactory";
inline constexpr const char* kErrorList = "Suite.ErrorList";
inline constexpr const char* kVoucherVO = "Suite.VoucherVO";

}  // namespace tarnwick::frame::progid
