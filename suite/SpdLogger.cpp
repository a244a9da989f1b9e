/*
 * Turns level names and an optional file path into one process-wide spdlog setup and hands out
 * loggers by category. Every spdlog logger made here writes into the same distributing sink, so
 * replacing that sink's target redirects loggers that callers already hold. The level has no such
 * shared place: it is stored for loggers made later and pushed into each existing one. One mutex
 * guards the target change, the stored level and the logger map.
 */
#include "suite/SpdLogger.h"

#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/automation/Error.h"

namespace tarnwick::suite {
namespace {

constexpr const char* kSource = "Logger";
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%n] [%l] %v";

// Leaves out untouched when the name is unknown, so callers must test the result before using it.
bool ParseLevel(std::string_view name, spdlog::level::level_enum& out) {
  static constexpr std::pair<const char*, spdlog::level::level_enum> kLevels[] = {
      {"off", spdlog::level::off},          {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},
      {"info", spdlog::level::info},        {"warn", spdlog::level::warn},   {"error", spdlog::level::err},
      {"critical", spdlog::level::critical}};
  for (const auto& [text, level] : kLevels) {
    if (automation::NameEquals(name, text)) {
      out = level;
      return true;
    }
  }
  return false;
}

std::shared_ptr<spdlog::sinks::sink> StderrSink() {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  sink->set_pattern(kPattern);
  return sink;
}

// Loggers write into one distributing sink, so that a new configuration reaches loggers already kept by
// callers (each thread keeps its own for the whole run).
struct LoggingState {
  // Standard error is the target until ConfigureLogging replaces it. An unset or unknown level
  // name in the environment silently means off, whereas ConfigureLogging raises for an unknown
  // one.
  LoggingState() : sink(std::make_shared<spdlog::sinks::dist_sink_mt>()) {
    sink->add_sink(StderrSink());
    const char* env = std::getenv("TARNWICK_LOG");
    if (env == nullptr || !ParseLevel(env, level)) level = spdlog::level::off;
  }

  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink;
  spdlog::level::level_enum level = spdlog::level::off;
  // The transparent comparator lets GetLogger look up a string_view without building a string.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

// Built on first use, which is when the environment is read; the language makes this
// initialization thread-safe.
LoggingState& State() {
  static LoggingState state;
  return state;
}

}  // namespace

void ConfigureLogging(std::string_view level, std::optional<std::string> filePath) {
  spdlog::level::level_enum parsed;
  if (!ParseLevel(level, parsed)) {
    automation::Raise(
        automation::errc::kInvalidArgument, kSource,
        "Unknown log level '" + std::string(level) + "' (off, trace, debug, info, warn, error, critical)");
  }
  // The new target is complete before the lock is taken and any state changes, so a failed open
  // leaves the running configuration intact.
  std::shared_ptr<spdlog::sinks::sink> target;
  if (filePath) {
    try {
      target = std::make_shared<spdlog::sinks::basic_file_sink_mt>(*filePath, /*truncate=*/false);
    } catch (const spdlog::spdlog_ex& e) {
      automation::Raise(automation::errc::kInvalidArgument, kSource,
                        "Cannot open the log file '" + *filePath + "': " + e.what());
    }
    target->set_pattern(kPattern);
  } else {
    target = StderrSink();
  }
  LoggingState& state = State();
  std::lock_guard lock(state.mutex);
  state.sink->set_sinks({std::move(target)});
  state.level = parsed;
  for (auto& [name, logger] : state.loggers) logger->set_level(parsed);
}

Logger::Logger(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

void Logger::Enter(std::string_view text) {
  // The text is passed as an argument, not as the format, so braces in it are printed as they are.
  logger_->debug("enter {}", text);
}

void Logger::Exit(std::string_view text) {
  logger_->debug("exit {}", text);
}

frame::LoggerRef LoggerFactory::GetLogger(std::string_view category) {
  LoggingState& state = State();
  std::lock_guard lock(state.mutex);
  auto it = state.loggers.find(category);
  if (it == state.loggers.end()) {
    auto logger = std::make_shared<spdlog::logger>(std::string(category), state.sink);
    // Loggers made after ConfigureLogging take the stored level here, because its loop reaches
    // only those already in the map.
    logger->set_level(state.level);
    logger->flush_on(spdlog::level::trace);  // records are few (one pair per admissibility check)
    it = state.loggers.emplace(std::string(category), std::move(logger)).first;
  }
  return std::make_shared<Logger>(it->second);
}

}  // namespace tarnwick::suite
