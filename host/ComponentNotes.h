// ComponentNotes: the texts of the component's failed checks that its own error handling answers with
// false and nothing more. The by-inventory lookup, for one, fails with the fixed text
// "获取存货信息失败！" through ErrorList::Ensure, and the spreading that called it answers false
// without recording it; without these notes the operator would see only that the spreading failed.
//
// The component creates its error lists through the class registry (frame::progid::kErrorList), so the
// host registers its own: the suite's error list, which also notes the text of every failed Ensure in a
// list kept per thread. The road clears the notes before a call and takes them after it.
// Thread-safety: the registration is process-wide and happens once; the notes are per thread.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::host {

// Puts the noting error list in place of the registry's default (once per process).
void InstallComponentNotes();

void ClearComponentNotes();
// The texts noted on this thread since the last clear, in order, without repeats; the notes are cleared.
std::vector<std::string> TakeComponentNotes();

}  // namespace tarnwick::host
