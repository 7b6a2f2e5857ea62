// The lines traced through the runtime since a point, those of the "?\t" formats only, with their
// levels and whether their formats carried the tag.
#pragma once

#include <quindle/test_hooks.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace tgbgui::test {

struct TracedLine {
  std::string text;
  tDWORD level;
  bool tagged;
  bool operator==(const TracedLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TracedLine& line) {
  return out << line.level << (line.tagged ? " tagged " : " ") << line.text;
}

// From the line of that number on (QuindleTestHooks()->TraceCount() taken before).
inline std::vector<TracedLine> QuestionTracesSince(std::size_t first) {
  std::vector<TracedLine> lines;
  for (std::size_t i = first; i < QuindleTestHooks()->TraceCount(); ++i) {
    hOBJECT object = nullptr;
    TracedLine line{};
    line.text = QuindleTestHooks()->TraceLine(i, &object, &line.level);
    line.tagged = QuindleTestHooks()->TraceTagged(i);
    if (line.text.rfind("?\t", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The lines traced through the runtime since a point that begin with "gui\t", each as its level, a
// space and the line.
inline std::vector<std::string> GuiTracesSince(std::size_t first) {
  std::vector<std::string> lines;
  for (std::size_t i = first; i < QuindleTestHooks()->TraceCount(); ++i) {
    hOBJECT object = nullptr;
    tDWORD level = 0;
    const std::string line = QuindleTestHooks()->TraceLine(i, &object, &level);
    if (line.rfind("gui\t", 0) == 0) lines.push_back(std::to_string(level) + " " + line);
  }
  return lines;
}

}  // namespace tgbgui::test
