// Registers every class of the component (the public classes and the strategies) and the suite's default
// outside components with automation::ClassRegistry. Idempotent; a class that a host registered before
// is not replaced. clsSettleStrategy's constructor calls it; a host that creates clsStrategyManager on
// its own calls it first.
#pragma once

namespace tarnwick::settle {

void RegisterComponentClasses();

}  // namespace tarnwick::settle
