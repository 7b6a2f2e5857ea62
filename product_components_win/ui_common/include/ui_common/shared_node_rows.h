// The creators of the validation, address and URL operators and "adjustUrl", by operator name,
// for the product's operator factory.
#pragma once

#include <tgbgui/node.h>

#include <span>

namespace product::ui {

struct NodeCreatorRow {
  const char* name;  // exact, case-sensitive
  // Takes the arguments the node needs out of `args` (null: all missing); `value` is the row's.
  cNode* (*create)(cNode** args, tDWORD value);
  tDWORD value;
};

std::span<const NodeCreatorRow> ValidationAddressUrlNodeRows() noexcept;

}  // namespace product::ui
