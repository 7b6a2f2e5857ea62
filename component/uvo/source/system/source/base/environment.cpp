/*
 * Expands %NAME% references in UTF-16 strings from the process environment. One function expands a
 * whole string with the system call; the other cuts the string into references, sends each through
 * the first and so learns whether one of them stayed as it was. Both report sFalse for text left
 * unexpanded.
 */
#include <component/uvo/system/base/environment.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

#include <pal/windows.h>

#include <new>

namespace uvo {
namespace {

using types::u16string_t;

// Expands `source` into `target`, which is not `source`.
result_t ExpandInto(const u16string_t& source, u16string_t& target) {
  // The count includes the terminating null: a result of "abc" needs 4, and the last resize cuts
  // it to 3.
  const DWORD needed = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
  if (needed == 0) return ResultFromLastWin32Error();
  target.resize(needed);
  const DWORD written = ExpandEnvironmentStringsW(source.c_str(), target.data(), needed);
  if (written == 0) return ResultFromLastWin32Error();
  // The environment can grow between the two calls; the count is then the larger size required,
  // and the buffer does not hold the full text.
  if (written > needed) return eUnexpected;
  target.resize(written - 1);
  return target == source ? sFalse : sOk;
}

}  // namespace

result_t ExpandEnvironmentString(const u16string_t& source, u16string_t& target) noexcept {
  // Only allocation can fail here.
  return GuardedOr(eOutOfMemory, [&] {
    if (&source == &target) {
      // Without the copy, resizing and writing the target would change the input, and the final
      // comparison would find a string equal to itself.
      const u16string_t copy(source);
      return ExpandInto(copy, target);
    }
    return ExpandInto(source, target);
  });
}

result_t ExpandEnvironmentVariables(const u16string_t& source, u16string_t& target) noexcept {
  return GuardedOr(eOutOfMemory, [&] {
    constexpr auto npos = u16string_t::npos;
    u16string_t working;
    u16string_t reference;
    u16string_t expansion;
    bool allExpanded = true;
    std::uint32_t position = 0;
    for (;;) {
      const std::uint32_t open = source.find(u'%', position);
      if (open == npos) break;
      const std::uint32_t close = source.find(u'%', open + 1);
      if (close == npos) {
        allExpanded = false;
        break;
      }
      // In "a%X%b" open is 1 and close is 3, so the reference is "%X%" with both signs. A closing
      // sign is used up even when the name is unknown, and the search goes on at 4.
      reference.assign(source.data() + open, close + 1 - open);
      const result_t result = ExpandEnvironmentString(reference, expansion);
      if (UVO_FAILED(result)) return result;
      if (result == sFalse) {
        allExpanded = false;
        working.append(source.data() + position, close + 1 - position);
      } else {
        working.append(source.data() + position, open - position);
        working.append(expansion);
      }
      position = close + 1;
    }
    working.append(source.data() + position, source.size() - position);
    // Assigned last, so source and target may be the same string and an earlier failure leaves
    // target unchanged.
    target = working;
    return allExpanded ? sOk : sFalse;
  });
}

}  // namespace uvo
