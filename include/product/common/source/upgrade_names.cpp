/*
 * Hands out a separated list one name per call, and joins key path components with the separator
 * the path already uses.
 */
#include <product/common/upgrade_names.h>

#include <product/common/path.h>

const char16_t* TNamesIter::Next() {
  if (names_ == nullptr) return nullptr;
  tDWORD copied = 0;
  for (;;) {
    const char16_t c = names_[position_];
    if (c == 0 || IsSeparator(c)) break;
    if (copied == kMaxName) {
      // The name does not fit: the list ends here, now and on later calls.
      while (names_[position_] != 0) ++position_;
      return nullptr;
    }
    buffer_[copied++] = c;
    ++position_;
  }
  buffer_[copied] = 0;
  // The separator is stepped over but the final zero is not, so calls past the end keep returning
  // null.
  if (names_[position_] != 0) ++position_;
  return copied != 0 ? buffer_ : nullptr;
}

tERROR AppendKeyPath(cWString& path, const char16_t* component) {
  if (!path.IsEmpty()) {
    // The first separator found in the path decides; a path without one gets a backslash.
    char16_t separator = u'\\';
    for (tDWORD i = 0; i < path.Length(); ++i) {
      if (product::IsPathSeparator(path.At(i))) {
        separator = path.At(i);
        break;
      }
    }
    if (path.At(path.Length() - 1) != separator) {
      const char16_t text[] = {separator, 0};
      if (const tERROR appended = path.Append(text, quindle::kCodePageUtf16); appended < 0) return appended;
    }
  }
  return path.Append(component, quindle::kCodePageUtf16);
}

tERROR AppendKeyPath(cWString& path, const cWString& component) {
  return AppendKeyPath(path, component.Text());
}
