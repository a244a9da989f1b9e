/*
 * Writes log records to real files in a temporary directory and reads them back to see which
 * configuration was in force. One logger is kept throughout while ConfigureLogging changes the
 * level and the file around it, so the order of the steps matters: each check relies on the
 * configuration left by the step before.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/automation/Error.h"
#include "suite/SpdLogger.h"

namespace tarnwick::suite {
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SpdLogger, RecordsFollowTheConfigurationOfKeptLoggers) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "tarnwick_logger_test";
  // Clears what an interrupted earlier run may have left, since old records would upset the
  // comparisons.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path first = dir / "first.log";
  const std::filesystem::path second = dir / "second.log";

  const frame::LoggerRef logger = LoggerFactory().GetLogger("SCM");  // made while logging is off
  ConfigureLogging("debug", first.string());
  logger->Enter("clsSettleStrategy.AllSettle");
  logger->Exit("clsSettleStrategy.AllSettle");
  // Read straight after the calls, so the records must already have reached the file by then.
  const std::string text = ReadFile(first);
  EXPECT_NE(text.find("[SCM] [debug] enter clsSettleStrategy.AllSettle\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[SCM] [debug] exit clsSettleStrategy.AllSettle\n"), std::string::npos) << text;

  ConfigureLogging("info", second.string());
  logger->Enter("hidden");
  EXPECT_EQ(ReadFile(first), text) << "the earlier sink no longer receives records";
  EXPECT_EQ(ReadFile(second), "") << "enter and exit are debug records";

  for (const char* level : {"verbose", ""}) {
    SCOPED_TRACE(level);
    EXPECT_THROW(ConfigureLogging(level), automation::Error);
  }
  try {
    ConfigureLogging("debug", dir.string());  // a directory cannot be a log file
    FAIL() << "no error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::errc::kInvalidArgument);
  }
  logger->Enter("still hidden");
  EXPECT_EQ(ReadFile(second), "") << "a failed configuration keeps the one before";

  // Turned off before the directory goes, so that later tests do not log to a file in it.
  ConfigureLogging("off");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnwick::suite
