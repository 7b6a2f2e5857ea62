// The task manager's report calls as the hooks logged them, and as lines to compare.
#pragma once

#include <quindle/test_hooks.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace quindle::test {

inline std::vector<QlReportCall> ReportCalls() {
  std::vector<QlReportCall> calls(QuindleTestHooks()->ReportCalls(nullptr, 0));
  QuindleTestHooks()->ReportCalls(calls.data(), calls.size());
  return calls;
}

// "open(first, name, second)", "call1(word)", "call2(five words)" with " -> result", or "close";
// numbers in hexadecimal.
inline std::vector<std::string> ReportLines() {
  const auto hex = [](std::uintmax_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%jx", value);
    return std::string(text);
  };
  std::vector<std::string> lines;
  for (const QlReportCall& call : ReportCalls()) {
    std::string line;
    switch (call.kind) {
      case kQlReportOpen:
        line = "open(" + hex(call.words[0]) + ", " + call.name + ", " + hex(call.words[1]) + ")";
        break;
      case kQlReportCall1:
        line = "call1(" + hex(call.words[0]) + ")";
        break;
      case kQlReportCall2:
        line = "call2(";
        for (int i = 0; i < 5; ++i) line += (i != 0 ? ", " : "") + hex(call.words[i]);
        line += ")";
        break;
      case kQlReportClose:
        lines.emplace_back("close");
        continue;
    }
    lines.push_back(line + " -> " + hex(static_cast<std::uint32_t>(call.result)));
  }
  return lines;
}

}  // namespace quindle::test
