/*
 * Splits a line at an equals sign into a key and a value, both trimmed.
 */
#include <product/common/traffic_monitor.h>

cTmInclude::cTmInclude(tDWORD enabled, std::u16string_view line) : Enabled(enabled) {
  if (line.empty()) return;
  cWString text;
  if (text.Assign(line.data(), quindle::kCodePageUtf16, static_cast<tDWORD>(line.size() * sizeof(char16_t))) < 0) return;
  const tDWORD separator = text.Find(u"=");
  if (separator == quindle::kStringNotFound) {
    KeyText.Swap(text);
  } else {
    // In "a = b" the separator is 2, leaving "a " and " b" to trim.
    KeyText.Assign(text, 0, separator);
    ValueText.Assign(text, separator + 1);
  }
  KeyText.TrimLeft();
  KeyText.TrimRight();
  ValueText.TrimLeft();
  ValueText.TrimRight();
}
