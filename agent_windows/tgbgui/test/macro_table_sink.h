// A root sink whose product knows a table of macros. The answer of an expansion is set apart, so
// that a text can be changed and still be reported as not expanded.
#pragma once

#include <product/common/wstring.h>

#include <map>
#include <string>

namespace tgbgui::test {

template <class TRootSink>
class MacroTableSink : public TRootSink {
 public:
  bool ExpandMacro(cWString& text) override {
    ++calls;
    std::string narrow;
    text.ToUtf8String(narrow);
    const auto found = macros.find(narrow);
    if (found == macros.end()) return false;
    text.AssignNarrow(found->second.c_str());
    return expanded;
  }

  std::map<std::string, std::string> macros;
  bool expanded = true;
  int calls = 0;
};

}  // namespace tgbgui::test
