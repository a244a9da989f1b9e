// Progress: a one-line progress bar on a terminal's stderr while several receipts are settled. It draws
// nothing when stderr is no terminal or there is at most one step, so redirected output stays clean.
#pragma once

#include <ostream>

namespace tarnwick::cli {

class Progress {
 public:
  Progress(std::ostream& err, int total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows that `done` of the steps are finished.
  void Show(int done);
  // Clears the bar, before other output goes to the terminal.
  void Hide();

 private:
  std::ostream& err_;
  int total_;
  bool enabled_;
};

}  // namespace tarnwick::cli
