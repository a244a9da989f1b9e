// Options: the command-line parser shared by the commands. Each command names the options it takes;
// anything else is bad usage. Options are written `--name value` or `--name=value`; `--` ends them.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::cli {

struct OptionSpec {
  std::string_view name;  // without the leading dashes
  bool takesValue = false;
  bool repeatable = false;
};

class ParsedArgs {
 public:
  std::vector<std::string> positional;

  bool Has(std::string_view name) const { return values_.count(std::string(name)) > 0; }
  // The value of an option given once, or fallback when it is absent.
  std::string Value(std::string_view name, std::string fallback = "") const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> Values(std::string_view name) const;
  // The value read as a whole number in [min, max], or fallback when absent; raises UsageError naming
  // the option and the text otherwise.
  int64_t Int(std::string_view name, int64_t min, int64_t max, int64_t fallback) const;
  // The value, which must be one of choices (raises UsageError listing them), or fallback.
  std::string Choice(std::string_view name, std::span<const std::string_view> choices,
                     std::string_view fallback) const;

 private:
  friend ParsedArgs ParseArgs(std::string_view, std::span<const std::string>, std::span<const OptionSpec>);
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
};

// Parses args (the words after the command name) against the command's options; raises UsageError for
// an unknown option, a missing value, a value given to a flag, or an option repeated that may not be.
ParsedArgs ParseArgs(std::string_view command, std::span<const std::string> args,
                     std::span<const OptionSpec> specs);

// text as a whole number in [min, max]; raises UsageError naming what (e.g. "--receipt") otherwise.
int64_t ParseWholeNumber(std::string_view what, std::string_view text, int64_t min, int64_t max);

// Raises UsageError unless args has between min and max positional words, naming what they should be.
void RequirePositional(const ParsedArgs& args, std::string_view command, size_t min, size_t max,
                       std::string_view usage);

}  // namespace tarnwick::cli
