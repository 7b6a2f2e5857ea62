// What the fuzz targets share: a failed check aborts; one root per process with the test classes
// registered.
#pragma once

#include <quindle/core.h>

#include "serializable_classes.h"

#include <cstdlib>

namespace qlfuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

inline IQuindleRoot* Root() {
  static IQuindleRoot* const root = [] {
    IQuindleRoot* made = nullptr;
    Check(QuindleLoad(&made, kQuindleVersion, 0, 0, 0) == quindle::kOk);
    qltest::SetRoot(made);
    Check(qltest::RegisterTestDescriptors(*made) == quindle::kOk);
    return made;
  }();
  return root;
}

}  // namespace qlfuzz
