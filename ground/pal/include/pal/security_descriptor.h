// Security descriptors from their string form (SDDL). Here a descriptor stands for the POSIX mode
// bits of a new file: only a subset of SDDL is understood, enough to say who may read and write.
#pragma once

#include <pal/base.h>

using PSECURITY_DESCRIPTOR = void*;

inline constexpr DWORD SDDL_REVISION_1 = 1u;

inline constexpr DWORD ERROR_UNKNOWN_REVISION = 1305u;
inline constexpr DWORD ERROR_INVALID_ACL = 1336u;
inline constexpr DWORD ERROR_INVALID_SECURITY_DESCR = 1338u;

#pragma GCC visibility push(default)
extern "C" {

// The descriptor comes from LocalAlloc (free it with LocalFree). Understood: "O:" and "G:" with a
// SID (ignored), "S:" (ignored), and "D:" with the flags P, AI, AR, NO_ACCESS_CONTROL and allow
// (A) or deny (D) entries whose rights are FA/GA (read and write), FR/GR, FW/GW, FX/GX or a
// number, for the SIDs OW and CO (owner), CG (group), WD, AU, BU, IU (everyone); SY, BA, LS, NS
// and numeric SIDs change no bits. Without "D:" (or with NO_ACCESS_CONTROL) everyone may read
// and write. Bad syntax: 87, an unknown SID alias: 1337, an unknown entry type: 1336, a revision
// other than 1: 1305.
BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR StringSecurityDescriptor,
                                                                 DWORD StringSDRevision,
                                                                 PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                                 PULONG SecurityDescriptorSize);

}  // extern "C"
#pragma GCC visibility pop
