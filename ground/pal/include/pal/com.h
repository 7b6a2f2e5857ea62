// The little of COM this product calls: GUIDs and their text, IUnknown and class factories, the
// apartment of a thread, and class objects registered in one table of the process.
#pragma once

#include <pal/base.h>
#include <pal/errors.h>

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};

using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) noexcept {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
constexpr bool operator==(REFGUID a, REFGUID b) noexcept { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL{};
inline constexpr CLSID CLSID_NULL{};

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LCID = DWORD;

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

// COM interfaces are released through Release, never deleted through a base pointer: their
// destructors stay protected and non-virtual.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};

inline constexpr IID IID_IUnknown{0x00000000u, 0x0000u, 0x0000u, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001u, 0x0000u, 0x0000u, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Apartments
inline constexpr DWORD COINIT_MULTITHREADED = 0x0u;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2u;

// Class contexts and registration kinds
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1u;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2u;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4u;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10u;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD REGCLS_SINGLEUSE = 0u;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1u;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2u;

// COM's result codes
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FBu);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
inline constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);

struct COSERVERINFO;

#pragma GCC visibility push(default)
extern "C" {

// A random (version 4) GUID from the system's random source; E_INVALIDARG for a null pointer.
HRESULT WINAPI CoCreateGuid(GUID* pguid);

// Enters the calling thread into an apartment of the given model: S_OK the first time, S_FALSE
// for each further call of the same model (each needs its CoUninitialize), RPC_E_CHANGED_MODE
// for the other model (not counted).
HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// Balances one successful CoInitializeEx; the last one ends the apartment and revokes the class
// objects that it still has registered. Without an apartment it does nothing.
void WINAPI CoUninitialize();

// Registers a class object (one reference taken) in the process's table, from an apartment
// (else CO_E_NOTINITIALIZED); the cookie is never 0. Every registration serves any number of
// requests, and a request from any thread of the process finds it: activation from another
// process does not exist here.
HRESULT WINAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                                     LPDWORD lpdwRegister);
// Removes a registration, from the apartment that made it (else RPC_E_WRONG_THREAD), and drops its
// reference; CO_E_OBJNOTREG for a cookie that is not registered.
HRESULT WINAPI CoRevokeClassObject(DWORD dwRegister);
// The registered class object of the class whose context meets dwClsContext (the earliest
// registration first), asked for riid; REGDB_E_CLASSNOTREG when none is, CO_E_NOTINITIALIZED
// outside an apartment. pServerInfo must be null.
HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                                LPVOID* ppv);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either letter case; anything else is
// CO_E_CLASSSTRING (ProgIDs are not looked up) and leaves CLSID_NULL. Null text gives CLSID_NULL.
HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// The CLSID a ProgID names: the default text of HKEY_CLASSES_ROOT\<ProgID>\CLSID, read as
// CLSIDFromString reads it. CO_E_CLASSSTRING (and CLSID_NULL) when the ProgID is not registered or
// its text is no CLSID; E_INVALIDARG for a null pointer.
HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// The GUID's braced text in capitals with its terminator; the characters written (39), or 0 when
// cchMax cannot hold them.
int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

}  // extern "C"
#pragma GCC visibility pop
