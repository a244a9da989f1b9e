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
// The argument array of this thread, for a caller that fills it and hands it to GetTextArgs. The
// component passes its arguments by value instead: GetTextArgs(key, {code, standard, settled}).
std::vector<automation::Variant>& msgArgs();
// Drops the services kept on this thread, so that the next call creates them anew.
void ResetTextServices();

}  // namespace tarnwick::frame
