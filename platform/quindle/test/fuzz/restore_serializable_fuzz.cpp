// RestoreSerializable over outside bytes, with the test classes registered. A form either restores
// an object that stores to a form restoring an equal object, or fails leaving the cell empty and
// no block of the root heap alive.
#include <quindle/core.h>
#include <quindle/test_hooks.h>

#include "fuzz_root.h"
#include "serializable_classes.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using qlfuzz::Check;
using qlfuzz::Root;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  IQuindleRoot* root = Root();
  const QlTestHooks& hooks = *QuindleTestHooks();
  const std::size_t blocks = hooks.LiveBlocks(nullptr);
  const std::uint8_t none = 0;
  cSerializable* object = nullptr;
  if (root->RestoreSerializable(&object, size == 0 ? &none : data, static_cast<tDWORD>(size), 0) >= 0) {
    Check(object != nullptr);
    std::size_t formSize = 0;
    Check(hooks.SerializedForm(object, nullptr, 0, &formSize) == quindle::kOk);
    std::vector<std::uint8_t> form(formSize);
    Check(hooks.SerializedForm(object, form.data(), form.size(), &formSize) == quindle::kOk);
    cSerializable* again = nullptr;
    Check(root->RestoreSerializable(&again, form.data(), static_cast<tDWORD>(form.size()), 0) == quindle::kOk);
    Check(root->CompareSerializables(object, again, quindle::kAnyClass, 0) == quindle::kOk);
    cSerializable* copy = nullptr;
    Check(root->CopySerializable(&copy, object) == quindle::kOk);
    Check(root->CompareSerializables(copy, again, quindle::kAnyClass, 0) == quindle::kOk);
    Check(root->DestroySerializable(copy) == quindle::kOk);
    Check(root->DestroySerializable(again) == quindle::kOk);
    Check(root->DestroySerializable(object) == quindle::kOk);
  } else {
    Check(object == nullptr);
  }
  Check(hooks.LiveBlocks(nullptr) == blocks);
  qltest::StageCalls().clear();
  return 0;
}
