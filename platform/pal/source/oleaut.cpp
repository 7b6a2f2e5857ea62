#include <pal/oleaut.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The block starts this far before the text, so that the text keeps the allocator's alignment;
// its last 32 bits hold the length in bytes.
constexpr std::size_t kPrefix = 8;

DWORD* LengthOf(BSTR text) noexcept {
  return reinterpret_cast<DWORD*>(reinterpret_cast<char*>(text) - sizeof(DWORD));
}

}  // namespace

BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  // The byte length must fit its 32-bit field.
  if (ui > (std::numeric_limits<DWORD>::max() - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(ui) * sizeof(OLECHAR);
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  BSTR text = reinterpret_cast<BSTR>(block + kPrefix);
  *LengthOf(text) = static_cast<DWORD>(bytes);
  if (strIn != nullptr) {
    std::memcpy(text, strIn, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  text[ui] = u'\0';
  return text;
}

void WINAPI SysFreeString(BSTR bstrString) {
  if (bstrString != nullptr) std::free(reinterpret_cast<char*>(bstrString) - kPrefix);
}

UINT WINAPI SysStringLen(BSTR pbstr) {
  return pbstr == nullptr ? 0 : *LengthOf(pbstr) / sizeof(OLECHAR);
}
