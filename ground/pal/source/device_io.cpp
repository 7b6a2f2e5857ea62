// Device controls on file handles. Linux file systems have no per-file compression switch that
// every one of them honours, so the compression request is checked and then answered as done.
#include "internal.h"

#include <cstring>

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID /*lpOutBuffer*/, DWORD /*nOutBufferSize*/, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped) {
  using namespace pal::detail;
  if (InjectedFailure("DeviceIoControl")) return FALSE;
  if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
  const std::shared_ptr<KernelObject> object = LookupHandle(hDevice);
  if (!object || object->Kind() != ObjectKind::File) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpOverlapped != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwIoControlCode != FSCTL_SET_COMPRESSION) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  USHORT format = 0;
  if (lpInBuffer == nullptr || nInBufferSize < sizeof(format)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memcpy(&format, lpInBuffer, sizeof(format));
  if (format > COMPRESSION_FORMAT_LZNT1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
