/*
 * Keeps one process-wide table of names shared by the three atom calls. Adding and finding first
 * reject a bad name, then answer integer names such as "#123" directly from the text, and only
 * then look in the table, which counts references. A name added twice must therefore be deleted
 * twice before it is gone.
 */
#include "atom_table.h"
#include "guarded.h"
#include "internal.h"

#include <optional>

namespace pal::detail {

namespace {

constexpr std::size_t kMaxAtomName = 255;

AtomTable& TheAtomTable() {
  static AtomTable* const table = new AtomTable;  // never destroyed: atoms live until the process ends
  return *table;
}

// "#123" -> 123; nullopt when the text is not an integer atom's name.
std::optional<ATOM> IntegerAtom(std::u16string_view name) noexcept {
  if (name.size() < 2 || name[0] != u'#') return std::nullopt;
  std::uint32_t value = 0;
  for (const char16_t c : name.substr(1)) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - u'0');
    // Tested after every digit, so a long run of digits cannot overflow `value`. A number that is
    // too large is not an error: the text is then an ordinary name and goes to the table.
    if (value >= MAXINTATOM) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<ATOM>(value);
}

bool CheckName(LPCWSTR name) noexcept {
  if (name == nullptr || name[0] == u'\0' || std::u16string_view(name).size() > kMaxAtomName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

ATOM WINAPI AddAtomW(LPCWSTR lpString) {
  if (!CheckName(lpString)) return 0;
  if (const auto integer = IntegerAtom(lpString)) return *integer;
  return GuardedLastError<ATOM>(0, [&]() -> ATOM {
    if (const auto atom = TheAtomTable().Add(Utf16ToUtf8(lpString))) return *atom;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  });
}

ATOM WINAPI FindAtomW(LPCWSTR lpString) {
  if (!CheckName(lpString)) return 0;
  if (const auto integer = IntegerAtom(lpString)) return *integer;
  return GuardedLastError<ATOM>(0, [&]() -> ATOM {
    if (const auto atom = TheAtomTable().Find(Utf16ToUtf8(lpString))) return *atom;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  });
}

ATOM WINAPI DeleteAtom(ATOM nAtom) {
  // Integer atoms have no table entry, so there is no reference to drop. 0 goes on to the table,
  // which starts at 0xC000, and fails there.
  if (nAtom != 0 && nAtom < MAXINTATOM) return 0;
  if (!TheAtomTable().Delete(nAtom)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nAtom;
  }
  return 0;
}
