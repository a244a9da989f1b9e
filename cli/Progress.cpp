#include "cli/Progress.h"

#include "cli/TextWidth.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>

namespace tarnwick::cli {
namespace {

std::atomic<bool> gQuiet{false};

}  // namespace

void Progress::SetQuiet(bool quiet) {
  gQuiet = quiet;
}

bool Progress::Visible() {
  if (gQuiet || isatty(STDERR_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

Progress::Progress(std::ostream& err, int64_t total, std::string label)
    : err_(err), total_(total), label_(std::move(label)), enabled_(total > 1 && Visible()) {}

Progress::~Progress() {
  Hide();
}

void Progress::Hide() {
  if (!enabled_ || drawn_ == 0) return;
  err_ << '\r' << std::string(drawn_, ' ') << '\r' << std::flush;
  drawn_ = 0;
}

void Progress::Show(int64_t done) {
  if (!enabled_) return;
  constexpr int64_t kWidth = 30;
  const int64_t filled = total_ > 0 ? std::min(done, total_) * kWidth / total_ : kWidth;
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(kWidth - filled), '.') + "] " + std::to_string(done) + '/' +
                    std::to_string(total_);
  if (!label_.empty()) bar += ' ' + label_;
  const size_t width = DisplayWidth(bar);
  if (width < drawn_) bar += std::string(drawn_ - width, ' ');
  err_ << '\r' << bar << std::flush;
  drawn_ = std::max(drawn_, width);
}

}  // namespace tarnwick::cli
