// The local security authority's policy functions, as far as the console asks whether the machine
// is a member of a domain. The layer setting PAL_DOMAIN (read at each query) names the domain the
// machine belongs to; without it the machine is in the workgroup "WORKGROUP".
#pragma once

#include <pal/base.h>
#include <pal/tokens.h>

using LSA_HANDLE = void*;
using PLSA_HANDLE = LSA_HANDLE*;

struct LSA_UNICODE_STRING {
  USHORT Length;  // bytes, without a terminator
  USHORT MaximumLength;
  PWSTR Buffer;
};
using PLSA_UNICODE_STRING = LSA_UNICODE_STRING*;

struct LSA_OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PLSA_UNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using PLSA_OBJECT_ATTRIBUTES = LSA_OBJECT_ATTRIBUTES*;

enum POLICY_INFORMATION_CLASS { PolicyPrimaryDomainInformation = 3 };

// The domain's (or workgroup's) name; the domain's SID, null for a workgroup.
struct POLICY_PRIMARY_DOMAIN_INFO {
  LSA_UNICODE_STRING Name;
  PSID Sid;
};

inline constexpr DWORD POLICY_VIEW_LOCAL_INFORMATION = 0x00000001u;
inline constexpr NTSTATUS STATUS_LSA_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022u);
inline constexpr NTSTATUS STATUS_LSA_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);
inline constexpr NTSTATUS STATUS_LSA_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008u);

#pragma GCC visibility push(default)
extern "C" {

// Only the local machine (no system name); an injected failure answers STATUS_ACCESS_DENIED.
NTSTATUS WINAPI LsaOpenPolicy(PLSA_UNICODE_STRING SystemName, PLSA_OBJECT_ATTRIBUTES ObjectAttributes,
                              DWORD DesiredAccess, PLSA_HANDLE PolicyHandle);
// Class 3 only (else STATUS_INVALID_PARAMETER): a POLICY_PRIMARY_DOMAIN_INFO freed with
// LsaFreeMemory. A domain's SID is S-1-5-21 followed by three numbers taken from its name.
NTSTATUS WINAPI LsaQueryInformationPolicy(LSA_HANDLE PolicyHandle, POLICY_INFORMATION_CLASS InformationClass,
                                          PVOID* Buffer);
NTSTATUS WINAPI LsaClose(LSA_HANDLE ObjectHandle);
NTSTATUS WINAPI LsaFreeMemory(PVOID Buffer);
// 5 for access denied, 87 for an invalid parameter, 6 for an invalid handle, 0 for success, 317
// for any other status.
ULONG WINAPI LsaNtStatusToWinError(NTSTATUS Status);

}  // extern "C"
#pragma GCC visibility pop
