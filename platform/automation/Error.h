// Error: the one exception type of the project, carrying an automation error's number, source and
// description. Operations that catch their errors catch this type (and standard exceptions, turned into
// it by CurrentError()); nothing else is caught.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tarnwick::automation {

// Standard error numbers the system relies on, and the component's own above the automation base.
namespace errc {
inline constexpr int32_t kInvalidArgument = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kOutOfMemory = 7;
inline constexpr int32_t kSubscriptOutOfRange = 9;
inline constexpr int32_t kDivisionByZero = 11;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kInvalidUseOfNull = 94;
inline constexpr int32_t kCannotCreateObject = 429;
inline constexpr int32_t kNoSuchMember = 438;
inline constexpr int32_t kArgumentsWrong = 3001;   // arguments of the wrong type, out of range, in conflict
inline constexpr int32_t kNoCurrentRecord = 3021;  // BOF or EOF is true, or the row was deleted
inline constexpr int32_t kItemNotFound = 3265;     // no field of that name or ordinal
inline constexpr int32_t kObjectClosed = 3704;     // operation not allowed when the object is closed
inline constexpr int32_t kObjectOpen = 3705;       // operation not allowed when the object is open

// The automation base for errors defined by a component (0x80040000).
inline constexpr int32_t kComponentBase = static_cast<int32_t>(0x80040000u);
inline constexpr int32_t kEnsureFailed = kComponentBase + 1;     // a failed ErrorList.Ensure check
inline constexpr int32_t kNoStrategy = kComponentBase + 2;       // a mode number without a strategy
inline constexpr int32_t kNotInitialised = kComponentBase + 3;   // a call before InitStrategy
inline constexpr int32_t kUnsupportedSql = kComponentBase + 16;  // a statement outside the T-SQL subset
inline constexpr int32_t kDatabaseError = kComponentBase + 17;   // the database rejected a statement
// A concurrent transaction won (a serialization failure or a deadlock): the unit may be run again.
inline constexpr int32_t kTransactionConflict = kComponentBase + 18;
inline constexpr int32_t kInjectedFault = kComponentBase + 99;  // raised by test fault injection

// A lock another session holds that stayed held past the busy timeout (Connection.h).
inline constexpr int32_t kDatabaseBusy = kComponentBase + 19;
// The database cannot go on at all, whatever the statement: the disk is full, an I/O error, the file is
// read-only or damaged. The description names the database and keeps the engine's message.
inline constexpr int32_t kDatabaseFailure = kComponentBase + 20;
}  // namespace errc

class Error : public std::exception {
 public:
  Error(int32_t number, std::string source, std::string description);

  int32_t number() const noexcept { return number_; }
  const std::string& source() const noexcept { return source_; }
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  int32_t number_;
  std::string source_;
  std::string description_;
};

// The standard description of a standard error number ("Overflow", "Type mismatch", ...).
std::string StandardDescription(int32_t number);

// Raises Error(number, source, StandardDescription(number)).
[[noreturn]] void Raise(int32_t number, std::string source);
[[noreturn]] void Raise(int32_t number, std::string source, std::string description);

// REQUIRES: called inside a catch block. Returns the exception being handled as an Error: an Error as it
// is, std::bad_alloc as Out of memory (7), any other std::exception as Invalid argument (5) carrying its
// message. Rethrows anything that is no std::exception.
Error CurrentError(const std::string& source);

}  // namespace tarnwick::automation
