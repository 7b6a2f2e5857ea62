// "adjustUrl": the URL in a dialog field written back in its canonical form.
#pragma once

#include <tgbgui/node.h>

namespace product::ui {

// One assignable argument holding the URL text. With the execute flag and a GUI item in the
// context, parses the text (quotes and blanks around a quoted text set aside and put back as
// quotes), composes it again, assigns the composed text to the argument and answers true.
// Nothing is caught: a missing argument, flag or item, a parse error and a composition error
// leave the argument and the result as they were and reach the caller.
class NodeAdjustUrl : public cNodeArgs<1> {
 public:
  explicit NodeAdjustUrl(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

}  // namespace product::ui
