// Field paths as dialog descriptions name them (after the first byte, which sets or clears the
// holder's pointer): a path found names a field whose record bears the path's last part, lying in
// the holder or in the object its pointer holds; a path not found says why, and only a null
// pointer is ever blamed on the pointer.

#include <product/common/field_descriptor.h>

#include "fuzz_root.h"
#include "ser_test_classes.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using uvo::test::Require;

// Whether the address lies in the object.
template <class T>
bool Within(const void* address, const T& object) {
  const auto* const at = static_cast<const char*>(address);
  const auto* const start = reinterpret_cast<const char*>(&object);
  return at >= start && at < start + sizeof(T);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    product::fuzz::LoadRootOnce();
    return product::test::RegisterTestDescriptors() >= 0;
  }();
  if (!ready) std::abort();
  if (size == 0) return 0;
  product::test::TestPlain elsewhere;
  product::test::TestHolder holder;
  if ((data[0] & 1) != 0) holder.pointed = &elsewhere;
  const std::string_view path(reinterpret_cast<const char*>(data + 1), size - 1);

  FieldAtPath found;
  FieldPathError error = FieldPathError::kMissing;
  const bool ok = FindFieldAtPath(&holder, path, found, &error);
  Require(ok == (error == FieldPathError::kNone));
  if (ok) {
    const std::string_view last = path.substr(path.rfind('.') + 1);
    Require(found.name == last && found.field != nullptr && found.field->name != nullptr &&
            last == found.field->name);
    Require(Within(found.address, holder) || (holder.pointed != nullptr && Within(found.address, elsewhere)));
    Require(found.holder == &holder || found.holder == &holder.embedded || found.holder == holder.pointed);
  } else if (error == FieldPathError::kNullPointer) {
    Require(holder.pointed == nullptr);
  }
  return 0;
}
