#include "platform/automation/Error.h"

#include <new>
#include <utility>

namespace tarnwick::automation {

Error::Error(int32_t number, std::string source, std::string description)
    : number_(number), source_(std::move(source)), description_(std::move(description)) {}

std::string StandardDescription(int32_t number) {
  switch (number) {
    case errc::kInvalidArgument:
      return "Invalid procedure call or argument";
    case errc::kOverflow:
      return "Overflow";
    case errc::kOutOfMemory:
      return "Out of memory";
    case errc::kSubscriptOutOfRange:
      return "Subscript out of range";
    case errc::kDivisionByZero:
      return "Division by zero";
    case errc::kTypeMismatch:
      return "Type mismatch";
    case errc::kObjectNotSet:
      return "Object variable or With block variable not set";
    case errc::kInvalidUseOfNull:
      return "Invalid use of Null";
    case errc::kCannotCreateObject:
      return "ActiveX component can't create object";
    case errc::kNoSuchMember:
      return "Object doesn't support this property or method";
    case errc::kArgumentsWrong:
      return "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
             "another.";
    case errc::kNoCurrentRecord:
      return "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
             "requires a "
             "current record.";
    case errc::kItemNotFound:
      return "Item cannot be found in the collection corresponding to the requested name or ordinal.";
    case errc::kObjectClosed:
      return "Operation is not allowed when the object is closed.";
    case errc::kObjectOpen:
      return "Operation is not allowed when the object is open.";
    default:
      return "Application-defined or object-defined error";
  }
}

void Raise(int32_t number, std::string source) {
  throw Error(number, std::move(source), StandardDescription(number));
}

void Raise(int32_t number, std::string source, std::string description) {
  throw Error(number, std::move(source), std::move(description));
}

Error CurrentError(const std::string& source) {
  try {
    throw;
  } catch (const Error& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return Error(errc::kOutOfMemory, source, StandardDescription(errc::kOutOfMemory));
  } catch (const std::exception& e) {
    return Error(errc::kInvalidArgument, source, e.what());
  }
}

}  // namespace tarnwick::automation
