// The little of COM this product calls: GUIDs.
#pragma once

#include <pal/base.h>

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};

#pragma GCC visibility push(default)
extern "C" {

// A random (version 4) GUID from the system's random source; E_INVALIDARG for a null pointer.
HRESULT WINAPI CoCreateGuid(GUID* pguid);

}  // extern "C"
#pragma GCC visibility pop
