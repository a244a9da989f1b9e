// Progress: a one-line progress bar on stderr while long work runs (receipts settled, demo blocks
// generated). It draws only where it can be seen and redrawn:
// - stderr is a terminal, and TERM names one that is not "dumb";
// - the run is not quiet (-q), and there is more than one step.
// It is redrawn with a carriage return and blanks, never with escape sequences. So nothing of it is
// left in redirected output or on a terminal that does not know them.
// Thread-safety: one thread; the quiet setting is process-wide and set once at start-up.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tarnwick::cli {

class Progress {
 public:
  // label: what is counted, shown after the counts ("" for nothing).
  Progress(std::ostream& err, int64_t total, std::string label = "");
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows that `done` of the steps are finished.
  void Show(int64_t done);
  // Shows a count without a bar ("12345 label"), for work of an unknown size; drawn wherever a bar of
  // several steps would be.
  void ShowCount(int64_t done);
  // Clears the bar, before other output goes to the terminal.
  void Hide();

  // -q: no progress anywhere in the process.
  static void SetQuiet(bool quiet);
  // Whether a bar would be drawn on stderr now (a terminal that can show it, not quiet).
  static bool Visible();

 private:
  // Draws text over what was drawn before.
  void Draw(std::string text);

  std::ostream& err_;
  int64_t total_;
  std::string label_;
  bool enabled_;
  size_t drawn_ = 0;  // the columns of the bar on the terminal
};

}  // namespace tarnwick::cli
