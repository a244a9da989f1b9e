// Writes the manual page and the bash completion of tarnwick from its option definitions:
//   tarnwick_generate_docs MAN_PAGE_PATH COMPLETION_PATH
#include <fstream>
#include <iostream>

#include "cli/CommandLine.h"
#include "cli/ManualPage.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tarnwick_generate_docs MAN_PAGE COMPLETION\n";
    return 2;
  }
  tarnwick::cli::CommandLine cl;
  const auto app = tarnwick::cli::BuildApp(cl);
  std::ofstream man(argv[1], std::ios::binary);
  man << tarnwick::cli::ManualPage(*app);
  std::ofstream completion(argv[2], std::ios::binary);
  completion << tarnwick::cli::BashCompletion(*app);
  return man && completion ? 0 : 1;
}
