// Names from outside (UTF-16 units, little-endian) through the normalisation: the result is never
// longer than the name, stays in the name's buffer and is terminated.
#include "normalize_name.h"

#include <gui_runtime/root_trace.h>
#include <quindle/core.h>
#include <quindle/test_hooks.h>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void LoadRoot() {
  static const bool loaded = [] {
    IQuindleRoot* root = nullptr;
    Check(QuindleLoad(&root, kQuindleVersion, 0, 0, 0) == quindle::kOk);
    g_QuindleRoot = root;
    return true;
  }();
  (void)loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LoadRoot();
  QuindleTestHooks()->Reset();
  cWString name;
  const tDWORD bytes = static_cast<tDWORD>(size & ~std::size_t{1});
  if (bytes == 0) return 0;
  Check(name.Resize(bytes / 2) == quindle::kOk);
  for (tDWORD i = 0; i < bytes / 2; ++i)
    name.buffer[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const tDWORD length = name.length;
  const char16_t* buffer = name.buffer;
  const tDWORD capacity = name.capacity;
  Check(corvane::NormalizeName(name) == quindle::kOk);
  Check(name.length <= length && name.buffer == buffer && name.capacity == capacity);
  Check(name.buffer[name.length] == 0);
  return 0;
}
