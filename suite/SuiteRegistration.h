// Registers the suite's outside components that this project ships with automation::ClassRegistry,
// under the program identifiers of frame/contracts/ProgIds.h: the language service, the message
// formatter, the logger factory, the error list and the value object. An identifier that already has a
// class (a host's own) keeps it. Idempotent.
#pragma once

namespace tarnwick::suite {

void RegisterSuiteClasses();

}  // namespace tarnwick::suite
