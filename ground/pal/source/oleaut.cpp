/*
 * Allocates length-prefixed UTF-16 strings on the C heap, and initialises and clears variants that
 * may own one. The caller gets a pointer to the text, which lies inside its block, so the length
 * lookup and the free both step back from that pointer. Clearing a variant frees or releases what
 * its type tag says it holds, then resets it to empty.
 */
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
  // Three characters make 6 bytes of text in a 16-byte block: 8 of prefix, 6 of text and 2 for the
  // terminator, which the stored length leaves out.
  const std::size_t bytes = static_cast<std::size_t>(ui) * sizeof(OLECHAR);
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  BSTR text = reinterpret_cast<BSTR>(block + kPrefix);
  *LengthOf(text) = static_cast<DWORD>(bytes);
  if (strIn != nullptr) {
    std::memcpy(text, strIn, bytes);
  } else {
    // Without a source the text is zeroed, but it still has the requested length.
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

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  std::size_t length = 0;
  while (psz[length] != u'\0') ++length;
  if (length > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(length));
}

void WINAPI VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  std::memset(pvarg, 0, sizeof(*pvarg));
  pvarg->vt = VT_EMPTY;
}

HRESULT WINAPI VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  switch (pvarg->vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_BOOL:
      break;
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_DISPATCH:
      if (pvarg->pdispVal != nullptr) pvarg->pdispVal->Release();
      break;
    case VT_UNKNOWN:
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
      break;
    default:
      // Returns before the reset, so a variant of an unlisted type keeps its tag and contents.
      return DISP_E_BADVARTYPE;
  }
  VariantInit(pvarg);
  return S_OK;
}
