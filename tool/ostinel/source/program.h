#pragma once
// The program entry's work, apart from the process: words in, the run's output on `out` and `err`,
// the exit code out.

#include <ostream>
#include <string>
#include <vector>

namespace ostinel {

// `words` are all words of the command line, the program path first. Makes the user's default
// locale the process-wide one. Returns 0 for help and for a run whose action succeeded; 1 after
// "FAILED" on `err` otherwise, also when writing to `out` fails.
int RunProgram(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// The last words of a run whose standard output could not be written.
void ReportOutputFailure(std::ostream& err);

}  // namespace ostinel
