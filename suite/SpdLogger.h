// LoggerFactory and Logger: the suite's trace service as this project ships it, on spdlog. A logger
// writes "enter <text>" and "exit <text>" at level debug under its category, e.g.
//   [2024-05-01 10:00:00.000] [SCM] [debug] enter clsSettleStrategy.AllSettle
//
// Configuration is process-wide and applies to loggers already handed out: ConfigureLogging, or else the
// environment variable TARNWICK_LOG (a level name) read when logging is first used. Silent by default
// (level off); records go to standard error unless a file is given.
// Thread-safety: ConfigureLogging and the loggers may be used from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frame/contracts/ILogger.h"

namespace spdlog {
class logger;
}

namespace tarnwick::suite {

// level: "off", "trace", "debug", "info", "warn", "error" or "critical"; filePath: a file that records are
// appended to (standard error when none). Raises Invalid argument (5) for an unknown level or a file
// that cannot be opened; the previous configuration then stays.
void ConfigureLogging(std::string_view level, std::optional<std::string> filePath = std::nullopt);

class Logger final : public frame::Logger {
 public:
  explicit Logger(std::shared_ptr<spdlog::logger> logger);
  std::string ClassName() const override { return "Logger"; }
  void Enter(std::string_view text) override;
  void Exit(std::string_view text) override;

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

class LoggerFactory final : public frame::LoggerFactory {
 public:
  std::string ClassName() const override { return "LoggerFactory"; }
  // The logger of a category; loggers of one category share one spdlog logger.
  frame::LoggerRef GetLogger(std::string_view category) override;
};

}  // namespace tarnwick::suite
