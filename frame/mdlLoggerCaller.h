// The entry and exit trace of an operation, through the suite's logger of the category "SCM", kept once
// per thread.
#pragma once

#include <string_view>

#include "frame/contracts/ILogger.h"

namespace tarnwick::frame {

// The first call on a thread creates a LoggerFactory (through the class registry) and asks it for the
// logger of "SCM". It keeps the logger and releases the factory; later calls return the kept logger.
LoggerRef GetLogger();
void LogEnter(std::string_view text);
void LogExit(std::string_view text);
// Drops the logger kept on this thread.
void ResetLogger();

}  // namespace tarnwick::frame
