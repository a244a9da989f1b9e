#include "cli/Options.h"

#include <charconv>

#include "host/UsageError.h"

namespace tarnwick::cli {

std::string ParsedArgs::Value(std::string_view name, std::string fallback) const {
  auto it = values_.find(name);
  if (it == values_.end() || it->second.empty()) return fallback;
  return it->second.back();
}

std::vector<std::string> ParsedArgs::Values(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

int64_t ParseWholeNumber(std::string_view what, std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (!text.empty() && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end) {
    throw host::UsageError(std::string(what) + ": '" + std::string(text) + "' is not a whole number");
  }
  if (value < min || value > max) {
    throw host::UsageError(std::string(what) + ": " + std::string(text) + " is out of range (" +
                           std::to_string(min) + " to " + std::to_string(max) + ")");
  }
  return value;
}

int64_t ParsedArgs::Int(std::string_view name, int64_t min, int64_t max, int64_t fallback) const {
  if (!Has(name)) return fallback;
  return ParseWholeNumber("--" + std::string(name), Value(name), min, max);
}

std::string ParsedArgs::Choice(std::string_view name, std::span<const std::string_view> choices,
                               std::string_view fallback) const {
  if (!Has(name)) return std::string(fallback);
  const std::string value = Value(name);
  std::string list;
  for (std::string_view choice : choices) {
    if (choice == value) return value;
    if (!list.empty()) list += ", ";
    list += choice;
  }
  throw host::UsageError("--" + std::string(name) + ": '" + value + "' is not one of " + list);
}

ParsedArgs ParseArgs(std::string_view command, std::span<const std::string> args,
                     std::span<const OptionSpec> specs) {
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      if (!optionsEnded && word.size() > 1 && word[0] == '-' && word != "-") {
        throw host::UsageError("unknown option '" + word + "' for '" + std::string(command) + "'");
      }
      parsed.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = word.substr(2);
    std::string value;
    bool hasInlineValue = false;
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasInlineValue = true;
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& s : specs) {
      if (s.name == name) option = &s;
    }
    if (!option) throw host::UsageError("unknown option '--" + name + "' for '" + std::string(command) + "'");
    if (option->takesValue && !hasInlineValue) {
      if (i + 1 >= args.size()) throw host::UsageError("option '--" + name + "' needs a value");
      value = args[++i];
    } else if (!option->takesValue && hasInlineValue) {
      throw host::UsageError("option '--" + name + "' takes no value");
    }
    auto& slot = parsed.values_[name];
    if (!slot.empty() && !option->repeatable)
      throw host::UsageError("option '--" + name + "' is given more than once");
    slot.push_back(value);
  }
  return parsed;
}

void RequirePositional(const ParsedArgs& args, std::string_view command, size_t min, size_t max,
                       std::string_view usage) {
  if (args.positional.size() < min || args.positional.size() > max) {
    std::string message = args.positional.size() < min ? "missing argument"
                                                       : "unexpected argument '" + args.positional[max] + "'";
    throw host::UsageError(message + " for '" + std::string(command) + "'; usage: tarnwick " +
                           std::string(usage));
  }
}

}  // namespace tarnwick::cli
