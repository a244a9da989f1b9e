#include "cli/Progress.h"

#include <unistd.h>

#include <string>

namespace tarnwick::cli {

Progress::Progress(std::ostream& err, int total)
    : err_(err), total_(total), enabled_(total > 1 && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  Hide();
}

void Progress::Hide() {
  if (enabled_) err_ << "\r\033[K" << std::flush;
}

void Progress::Show(int done) {
  if (!enabled_) return;
  constexpr int kWidth = 30;
  const int filled = total_ > 0 ? done * kWidth / total_ : kWidth;
  err_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(kWidth - filled), '.') << "] " << done << '/' << total_
       << std::flush;
}

}  // namespace tarnwick::cli
