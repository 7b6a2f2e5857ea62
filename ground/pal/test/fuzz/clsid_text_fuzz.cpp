// CLSID text, as a registry value may carry it, through CLSIDFromString: either the braced form,
// which StringFromGUID2 writes back as the same text in capitals, or CO_E_CLASSSTRING with
// CLSID_NULL.
#include <pal/windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), data, text.size() * 2);
  const std::size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  CLSID clsid{};
  const HRESULT parsed = CLSIDFromString(text.c_str(), &clsid);
  if (parsed == S_OK) {
    OLECHAR back[39];
    Check(StringFromGUID2(clsid, back, 39) == 39);
    Check(text.size() == 38);
    for (std::size_t i = 0; i < text.size(); ++i) Check(Upper(text[i]) == back[i]);
  } else {
    Check(parsed == CO_E_CLASSSTRING);
    Check(IsEqualGUID(clsid, CLSID_NULL));
  }
  return 0;
}
