#include "program.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
  // A write past the file-size limit then fails with its error, and the temporary goes with it.
  std::signal(SIGXFSZ, SIG_IGN);
  int result = ostinel::RunProgram(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
  // Trace lines reach the standard output past the stream's state, so the stream's own error counts too.
  if (result == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
    ostinel::ReportOutputFailure(std::cerr);
    result = 1;
  }
  return result;
}
