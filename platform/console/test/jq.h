#pragma once
// jq over the console's JSON files: what a shell script of an administrator would read.

#include <cstdio>
#include <string>

namespace console::test {

// A filter's start that unwraps the typed containers of the console's file form.
inline constexpr char kPlain[] = R"(walk(if type == "object" and .type == "params" then .value else . end) | )";

// The text jq prints for a filter over a file (compact, one line per result); empty when jq fails.
inline std::string Jq(const std::string& filter, const std::string& file) {
  const std::string command = "jq -c '" + filter + "' '" + file + "' 2>/dev/null";
  std::string output;
  if (FILE* const pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

}  // namespace console::test
