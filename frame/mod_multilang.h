// The lookup of message texts by key through the suite's text services, kept once per thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Variant.h"

namespace tarnwick::frame {

// The text that the StringResource gives for the key. On the first call on a thread a LanguageService is
// created (through the class registry) and asked for the StringResource, which is kept.
std::string GetText(std::string_view key);
// The text that the MessageFormatter gives for the key and arguments; the formatter is created on the
// first call on a thread and kept.
std::string GetTextArgs(std::string_view key, const std::vector<automation::Variant>& args);
// The argument array of this thread, filled by callers before GetTextArgs.
std::vector<automation::Variant>& msgArgs();
// Drops the services kept on this thread, so that the next call creates them anew.
void ResetTextServices();

}  // namespace tarnwick::frame
