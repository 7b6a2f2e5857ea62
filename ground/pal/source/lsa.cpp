// The LSA policy over the layer's domain setting: a handle is a heap object of ours, the answer
// one block (record, name, SID) freed with LsaFreeMemory.
#include "internal.h"

#include <pal/lsa.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Reported when PAL_DOMAIN names no domain. It goes out without a SID, which is how callers
// recognise a machine that has joined none.
constexpr char16_t kWorkgroup[] = u"WORKGROUP";
constexpr NTSTATUS kSuccess = 0;

// What an LSA_HANDLE points to. It carries no policy state, only the tag by which IsPolicy
// recognises a handle.
struct PolicyHandle {
  static constexpr std::uint32_t kMagic = 0x4C534150;  // "PASL"
  std::uint32_t magic = kMagic;
};

// Reads the tag through the pointer, so a non-null handle has to point to readable memory; only
// null is turned down without a read.
bool IsPolicy(LSA_HANDLE handle) {
  return handle != nullptr && static_cast<PolicyHandle*>(handle)->magic == PolicyHandle::kMagic;
}

// A stable number of the name, for the domain SID's sub-authorities.
std::uint32_t NameNumber(const std::string& name, std::uint32_t seed) {
  // FNV-1a, with the seed mixed into the start value so that one name gives a different number per
  // seed. The product wraps modulo 2^32, and the cast to unsigned char keeps bytes from 0x80 up
  // from being sign-extended into the upper bits.
  std::uint32_t hash = 2166136261u ^ seed;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

}  // namespace

extern "C" {

NTSTATUS WINAPI LsaOpenPolicy(PLSA_UNICODE_STRING SystemName, PLSA_OBJECT_ATTRIBUTES ObjectAttributes,
                              DWORD /*DesiredAccess*/, PLSA_HANDLE PolicyHandle) {
  if (PolicyHandle == nullptr || ObjectAttributes == nullptr) return STATUS_LSA_INVALID_PARAMETER;
  *PolicyHandle = nullptr;
  // Only the local machine can be opened: a null or zero-length name stands for it.
  if (SystemName != nullptr && SystemName->Length != 0) return STATUS_LSA_INVALID_PARAMETER;
  if (pal::detail::InjectedFailure("LsaOpenPolicy")) return STATUS_LSA_ACCESS_DENIED;
  // The leading :: is needed because the parameter PolicyHandle hides the struct of that name.
  auto* const handle = new (std::nothrow)::PolicyHandle();
  if (handle == nullptr) return STATUS_LSA_ACCESS_DENIED;
  *PolicyHandle = handle;
  return kSuccess;
}

NTSTATUS WINAPI LsaQueryInformationPolicy(LSA_HANDLE PolicyHandle, POLICY_INFORMATION_CLASS InformationClass,
                                          PVOID* Buffer) {
  if (Buffer == nullptr) return STATUS_LSA_INVALID_PARAMETER;
  *Buffer = nullptr;
  if (!IsPolicy(PolicyHandle)) return STATUS_LSA_INVALID_HANDLE;
  if (InformationClass != PolicyPrimaryDomainInformation) return STATUS_LSA_INVALID_PARAMETER;
  if (pal::detail::InjectedFailure("LsaQueryInformationPolicy")) return STATUS_LSA_ACCESS_DENIED;
  const char* const setting = std::getenv("PAL_DOMAIN");
  // An unset and an empty PAL_DOMAIN both mean a workgroup.
  const bool domain = setting != nullptr && *setting != '\0';
  const std::string domainName = domain ? setting : std::string();
  std::u16string name;
  if (domain) {
    for (const char c : domainName) name.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  } else {
    name = kWorkgroup;
  }
  constexpr std::size_t kSubAuthorities = 4;
  // SID declares a single sub-authority, so its sizeof would be too small for four. With the
  // standard layout this is 8 + 4 * 4 = 24 bytes.
  const std::size_t sidSize = offsetof(SID, SubAuthority) + kSubAuthorities * sizeof(DWORD);
  const std::size_t nameBytes = (name.size() + 1) * sizeof(char16_t);
  // The SID after the name, on a boundary of its words.
  const std::size_t nameSpace = (nameBytes + alignof(SID) - 1) / alignof(SID) * alignof(SID);
  const std::size_t total = sizeof(POLICY_PRIMARY_DOMAIN_INFO) + nameSpace + sidSize;
  // The zeroed block matters: Sid stays null for a workgroup, and the first five authority bytes
  // stay 0.
  auto* const block = static_cast<unsigned char*>(std::calloc(1, total));
  if (block == nullptr) return STATUS_LSA_ACCESS_DENIED;
  auto* const info = reinterpret_cast<POLICY_PRIMARY_DOMAIN_INFO*>(block);
  auto* const text = reinterpret_cast<char16_t*>(block + sizeof(POLICY_PRIMARY_DOMAIN_INFO));
  std::memcpy(text, name.c_str(), nameBytes);
  info->Name.Buffer = text;
  // Both lengths count bytes, and only MaximumLength includes the terminator: "WORKGROUP" gives 18
  // and 20.
  info->Name.Length = static_cast<USHORT>(name.size() * sizeof(char16_t));
  info->Name.MaximumLength = static_cast<USHORT>(nameBytes);
  if (domain) {
    auto* const sid = reinterpret_cast<SID*>(block + sizeof(POLICY_PRIMARY_DOMAIN_INFO) + nameSpace);
    sid->Revision = SID_REVISION;
    sid->SubAuthorityCount = kSubAuthorities;
    sid->IdentifierAuthority.Value[5] = 5;
    // Yields S-1-5-21-a-b-c, the form of a domain SID; the same name gives the same SID on every
    // call.
    const DWORD subAuthorities[kSubAuthorities] = {21, NameNumber(domainName, 1), NameNumber(domainName, 2),
                                                   NameNumber(domainName, 3)};
    std::memcpy(reinterpret_cast<unsigned char*>(sid) + offsetof(SID, SubAuthority), subAuthorities,
                sizeof(subAuthorities));
    info->Sid = sid;
  }
  *Buffer = info;
  return kSuccess;
}

NTSTATUS WINAPI LsaClose(LSA_HANDLE ObjectHandle) {
  if (!IsPolicy(ObjectHandle)) return STATUS_LSA_INVALID_HANDLE;
  auto* const handle = static_cast<PolicyHandle*>(ObjectHandle);
  handle->magic = 0;
  delete handle;
  return kSuccess;
}

// Pairs with the calloc in LsaQueryInformationPolicy. Name and SID lie inside that block, so they
// must not be freed on their own; null is accepted.
NTSTATUS WINAPI LsaFreeMemory(PVOID Buffer) {
  std::free(Buffer);
  return kSuccess;
}

ULONG WINAPI LsaNtStatusToWinError(NTSTATUS Status) {
  // Compared as unsigned because failure codes have the top bit set and are negative as NTSTATUS.
  switch (static_cast<std::uint32_t>(Status)) {
    case 0:
      return ERROR_SUCCESS;
    case 0xC0000022u:
      return ERROR_ACCESS_DENIED;
    case 0xC000000Du:
      return ERROR_INVALID_PARAMETER;
    case 0xC0000008u:
      return ERROR_INVALID_HANDLE;
    default:
      return 317;  // ERROR_MR_MID_NOT_FOUND
  }
}

}  // extern "C"
