// ThreadLanguage: the language of the component's texts on the calling thread, and the text services
// that follow it.
// - The workbench serves operators in different languages at once.
// - The suite's own services follow one process-wide setting, so the workbench registers these in
//   their place.
// - A thread with a language set gives texts in it; a thread without one follows the process setting.
// Thread-safety: the language is per thread; RegisterThreadLanguageServices may be called from any
// thread and is idempotent.
#pragma once

#include <string>

namespace tarnwick::workbench {

// "zh-CN", "en-US", or "" (follow the process setting).
const std::string& ThreadLanguage();
// REQUIRES: language is "", "zh-CN" or "en-US".
void SetThreadLanguage(const std::string& language);

// Registers the language service and message formatter that follow ThreadLanguage() with the class
// registry, in place of the suite's defaults. Call before the first settlement object is made.
void RegisterThreadLanguageServices();

}  // namespace tarnwick::workbench
