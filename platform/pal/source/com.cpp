/*
 * Builds a random version 4 GUID from getrandom and writes it to the caller only once it is
 * complete.
 */
#include "internal.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

HRESULT WINAPI CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_INVALIDARG;
  unsigned char bytes[sizeof(GUID)];
  std::size_t filled = 0;
  while (filled < sizeof(bytes)) {
    // May deliver fewer bytes than asked or be interrupted by a signal, so the loop continues at
    // filled.
    const ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    }
    filled += static_cast<std::size_t>(got);
  }
  GUID guid{};
  std::memcpy(&guid, bytes, sizeof(guid));
  // RFC 4122: version 4 (random), variant 10xx.
  guid.Data3 = static_cast<WORD>((guid.Data3 & 0x0FFFu) | 0x4000u);
  // Keeps the low six bits: 0xFF becomes 0xBF.
  guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3Fu) | 0x80u);
  *pguid = guid;
  return S_OK;
}
