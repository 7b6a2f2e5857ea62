/*
 * Reduces a company name to its core within its own buffer. NormalizeName runs CompactName,
 * RemoveSuffixes and RemoveShortTails in that order, since the later two rely on what the first
 * leaves: an empty string, or words with single separators between them and a word unit at both
 * ends.
 */
#include "normalize_name.h"

#include "corvane.h"

#include <component/uvo/tracer/tracer.h>
#include <gui_runtime/root_trace.h>
#include <quindle/exports.h>

#include <array>

namespace corvane {

namespace {

constexpr tDWORD kFindWithoutCase = 0x6000000;

// Everything from 0x41 up except the underscore counts, so accented and non-Latin letters do, and
// so do signs such as [ and {.
bool IsWordUnit(char16_t unit) noexcept {
  return (unit >= u'0' && unit <= u'9') || (unit >= 0x41 && unit != u'_');
}
bool IsBlank(char16_t unit) noexcept { return unit <= 0x20 || unit == u'_'; }
bool IsStop(char16_t unit) noexcept { return unit == 0 || unit == u'('; }

constexpr std::array<const char16_t*, 24> kSuffixes = {
    u"GmbH", u"LLC",  u"PLC",          u"Pty",           u"Sarl", u"Pte",     u"Plc",  u"AB",
    u"AG",   u"SA",   u"OOO",          u"ZAO",           u"AO",   u"Inc",     u"Incorporated",
    u"Incorporation", u"Co", u"Company", u"Corp", u"Corporation", u"Corporations", u"Ltd", u"Limite", u"Limited"};

tDWORD TrimTrailingNonWord(const char16_t* text, tDWORD end) noexcept {
  while (end > 0 && !IsWordUnit(text[end - 1])) --end;
  return end;
}

// Cuts the string to `length` units and terminates it in its own buffer.
void Cut(cWString& name, tDWORD length) noexcept {
  name.length = length;
  name.buffer[length] = 0;
}

}  // namespace

void CompactName(cWString& name) noexcept {
  if (name.buffer == nullptr) return;
  char16_t* text = name.buffer;
  // Never passes read, since each unit read adds at most one, so no unread unit is overwritten.
  tDWORD write = 0;
  char16_t last = u' ';
  for (tDWORD read = 0; read < name.length; ++read) {
    const char16_t unit = text[read];
    if (IsStop(unit)) break;
    if (IsWordUnit(unit)) {
      text[write++] = unit;
      last = unit;
      continue;
    }
    char16_t separator = unit;
    if (IsBlank(unit)) {
      if (last == u' ') continue;
      separator = u' ';
    }
    if (write == 0) continue;
    // A new separator replaces the one just written: "Acme, Inc" becomes "Acme Inc", and "A &B"
    // becomes "A&B".
    write = TrimTrailingNonWord(text, write);
    text[write++] = separator;
    last = separator;
  }
  Cut(name, TrimTrailingNonWord(text, write));
}

namespace {

void RemoveSuffixes(cWString& name) {
  for (const char16_t* suffix : kSuffixes) {
    tDWORD suffixLength = 0;
    while (suffix[suffixLength] != 0) ++suffixLength;
    // Starting at 1 keeps a suffix word that opens the name.
    tDWORD from = 1;
    while (!name.IsEmpty()) {
      const tDWORD found = name.Find(suffix, from, quindle::kStringToEnd, quindle::kCodePageUtf16, kFindWithoutCase);
      if (found == quindle::kStringNotFound || found == 0) break;
      from = found + 1;
      // Only whole words count, so the "Co" in "Company" is passed over.
      if (IsWordUnit(name.At(found - 1)) || IsWordUnit(name.At(found + suffixLength))) continue;
      // Drops the separator, the suffix and all that follows: in "Acme Inc Europe" Inc is found at
      // 5, and the cut to 4 leaves "Acme".
      Cut(name, found - 1);
    }
  }
}

// Catches dotted forms the suffix list misses: "Acme S.A" becomes "Acme S", then "Acme".
void RemoveShortTails(cWString& name) noexcept {
  while (name.length > 1 && !IsWordUnit(name.buffer[name.length - 2]) && IsWordUnit(name.buffer[name.length - 1]))
    Cut(name, name.length - 2);
}

}  // namespace

tERROR NormalizeName(cWString& name) {
  RootTrace(g_QuindleRoot, uvo::trace::LevelWarning, QL_FORMAT_TAG "pmn\tNormalizeName: before '%S'", name.Text());
  if (name.IsEmpty()) return quindle::kOk;
  CompactName(name);
  if (name.IsEmpty()) return quindle::kOk;
  RemoveSuffixes(name);
  RemoveShortTails(name);
  RootTrace(g_QuindleRoot, uvo::trace::LevelWarning, QL_FORMAT_TAG "pmn\tNormalizeName: after '%S'", name.Text());
  return quindle::kOk;
}

tERROR NormalizeNameMethod(hOBJECT, cSerializable* record) noexcept {
  if (record == nullptr) return kErrInvalidArgument;
  if (!record->IsBasedOn(cCompanyName::kSerId)) return kErrNotSupported;
  // The cast relies on the class check above.
  return NormalizeName(static_cast<cCompanyName*>(record)->Name);
}

}  // namespace corvane
