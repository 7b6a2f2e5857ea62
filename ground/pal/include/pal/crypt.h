// Data protection: memory blocks encrypted for this process, and persistent blobs bound to the
// user or to the machine.
#pragma once

#include <pal/base.h>

struct DATA_BLOB {
  DWORD cbData;
  BYTE* pbData;
};
using PDATA_BLOB = DATA_BLOB*;
using CRYPT_INTEGER_BLOB = DATA_BLOB;

// Accepted and ignored: nothing here shows a prompt.
struct CRYPTPROTECT_PROMPTSTRUCT {
  DWORD cbSize;
  DWORD dwPromptFlags;
  void* hwndApp;
  LPCWSTR szPrompt;
};
using PCRYPTPROTECT_PROMPTSTRUCT = CRYPTPROTECT_PROMPTSTRUCT*;

inline constexpr DWORD CRYPTPROTECTMEMORY_BLOCK_SIZE = 16u;
inline constexpr DWORD CRYPTPROTECTMEMORY_SAME_PROCESS = 0x00u;
inline constexpr DWORD CRYPTPROTECTMEMORY_CROSS_PROCESS = 0x01u;
inline constexpr DWORD CRYPTPROTECTMEMORY_SAME_LOGON = 0x02u;

inline constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x01u;
inline constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x04u;

#pragma GCC visibility push(default)
extern "C" {

// In place; the size must be a multiple of CRYPTPROTECTMEMORY_BLOCK_SIZE (else 87). Only
// CRYPTPROTECTMEMORY_SAME_PROCESS is served (the other scopes: 50).
BOOL WINAPI CryptProtectMemory(LPVOID pDataIn, DWORD cbDataIn, DWORD dwFlags);
BOOL WINAPI CryptUnprotectMemory(LPVOID pDataIn, DWORD cbDataIn, DWORD dwFlags);

// pDataOut->pbData (and *ppszDataDescr) are freed with LocalFree. A blob that does not open with
// the scope's key, the same entropy and the same scope flag fails with 13 (ERROR_INVALID_DATA).
BOOL WINAPI CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                             CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);
BOOL WINAPI CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                               CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);

// Overwrites memory with zeros in a way the compiler does not drop as a dead store.
PVOID WINAPI RtlSecureZeroMemory(PVOID ptr, SIZE_T cnt);

}  // extern "C"
#pragma GCC visibility pop

inline PVOID SecureZeroMemory(PVOID ptr, SIZE_T cnt) {
  return RtlSecureZeroMemory(ptr, cnt);
}
