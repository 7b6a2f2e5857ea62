// The certificate viewer. There is no viewer here: the call is recorded (the certificate's bytes
// and the parent window) for tests to read through the test hooks, and answers TRUE.
#pragma once

#include <pal/base.h>
#include <pal/user.h>
#include <pal/wincrypt.h>

struct CRYPTUI_VIEWCERTIFICATE_STRUCTA {
  DWORD dwSize;
  HWND hwndParent;
  DWORD dwFlags;
  LPCSTR szTitle;
  PCCERT_CONTEXT pCertContext;
  LPCSTR* rgszPurposes;
  DWORD cPurposes;
  void* pCryptProviderData;
  BOOL fpCryptProviderDataTrustedUsage;
  DWORD idxSigner;
  DWORD idxCert;
  BOOL fCounterSigner;
  DWORD idxCounterSigner;
  DWORD cStores;
  void* rghStores;
  DWORD cPropSheetPages;
  void* rgPropSheetPages;
  DWORD nStartPage;
};
using PCCRYPTUI_VIEWCERTIFICATE_STRUCTA = const CRYPTUI_VIEWCERTIFICATE_STRUCTA*;

#pragma GCC visibility push(default)
extern "C" {

// FALSE with 87 for a null record, a size other than the record's or no certificate.
BOOL WINAPI CryptUIDlgViewCertificateA(PCCRYPTUI_VIEWCERTIFICATE_STRUCTA pCertViewInfo, BOOL* pfPropertiesChanged);

}  // extern "C"
#pragma GCC visibility pop
