// LoggerFactory, Logger: the suite's trace service. The project ships suite/SpdLogger.
#pragma once

#include <memory>
#include <string_view>

#include "platform/automation/Object.h"

namespace tarnwick::frame {

class Logger : public virtual automation::Object {
 public:
  // Entry and exit records of a traced operation.
  virtual void Enter(std::string_view text) = 0;
  virtual void Exit(std::string_view text) = 0;
};
using LoggerRef = std::shared_ptr<Logger>;

class LoggerFactory : public virtual automation::Object {
 public:
  virtual LoggerRef GetLogger(std::string_view category) = 0;
};
using LoggerFactoryRef = std::shared_ptr<LoggerFactory>;

}  // namespace tarnwick::frame
