// Registers the suite's material services with automation::ClassRegistry under
// frame::progid::kMaterialListService and frame::progid::kBomServiceFactory. A class that a host
// registered under one of these identifiers before is kept. Idempotent.
#pragma once

namespace tarnwick::suite {

void RegisterMaterialServices();

}  // namespace tarnwick::suite
