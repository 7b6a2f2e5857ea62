// What the plug-ins' tests read of the runtime's trace export: its lines, and a result code as
// its formatter writes "%terr".
#pragma once

#include <quindle/exports.h>
#include <quindle/root.h>
#include <quindle/test_hooks.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace quindle_plugins::test {

// One line of the trace export, held as the test's own copy of the text beside the object and
// level reported for it.
struct TraceLine {
  std::string text;
  tDWORD level;
  hOBJECT object;
};

// The count is asked again on each pass, so lines traced while the loop runs are picked up too.
inline std::vector<TraceLine> TraceLines() {
  std::vector<TraceLine> lines;
  for (std::size_t i = 0; i < QuindleTestHooks()->TraceCount(); ++i) {
    TraceLine line{};
    line.text = QuindleTestHooks()->TraceLine(i, &line.object, &line.level);
    lines.push_back(line);
  }
  return lines;
}

// The formatter takes a va_list, so this variadic step is what lets a test pass plain arguments.
inline void FormatWith(QlFormatFunction format, char* buffer, tDWORD size, const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  format(buffer, size, pattern, args);
  va_end(args);
}

// EXPECT_EQ records a failure without returning, hence the null check; an unresolved formatter
// gives an empty string.
inline std::string ResultCodeText(IQuindleRoot& root, tERROR code) {
  QlFunction cell = nullptr;
  EXPECT_EQ(root.ResolveExport(&cell, quindle::kExportKindCore, quindle::kExportFormat, 0), quindle::kOk);
  char text[256] = {};
  if (cell != nullptr) FormatWith(reinterpret_cast<QlFormatFunction>(cell), text, sizeof text, "%terr", code);
  return text;
}

}  // namespace quindle_plugins::test
