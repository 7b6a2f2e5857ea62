// Domain membership through the LSA policy over the layer's setting, the packed version and the
// recorded certificate viewer.
#include <pal/cryptui.h>
#include <pal/lsa.h>
#include <pal/scoped_environment.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Holds what Query() copied out of the policy's buffer, so it stays valid after that buffer is
// freed. A query that yields no buffer gives an empty name and no SID.
struct Membership {
  std::u16string name;
  bool hasSid;
};

// Opens the policy, asks for the primary domain and gives back every resource before returning.
// The checks are EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a
// value.
Membership Query() {
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  EXPECT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &policy), 0);
  POLICY_PRIMARY_DOMAIN_INFO* info = nullptr;
  EXPECT_EQ(LsaQueryInformationPolicy(policy, PolicyPrimaryDomainInformation, reinterpret_cast<PVOID*>(&info)), 0);
  EXPECT_EQ(LsaClose(policy), 0);
  // The handle is closed before this test, so leaving early leaks nothing.
  if (info == nullptr) return {};
  // Length counts bytes, not characters: "CORP" is 8 bytes, which gives 4 char16_t.
  Membership out{std::u16string(info->Name.Buffer, info->Name.Length / sizeof(char16_t)), info->Sid != nullptr};
  if (info->Sid != nullptr) {
    EXPECT_TRUE(IsValidSid(info->Sid));
  }
  // The buffer goes last: the name has been copied and the SID has been checked while it was still
  // there.
  EXPECT_EQ(LsaFreeMemory(info), 0);
  return out;
}

TEST(Lsa, TheMachineIsInTheWorkgroupUnlessADomainIsSet) {
  {
    const pal::test::ScopedEnvironmentVariable none("PAL_DOMAIN", nullptr);
    const Membership workgroup = Query();
    EXPECT_EQ(workgroup.name, u"WORKGROUP");
    EXPECT_FALSE(workgroup.hasSid);
  }
  const pal::test::ScopedEnvironmentVariable domain("PAL_DOMAIN", "CORP");
  const Membership member = Query();
  EXPECT_EQ(member.name, u"CORP");
  EXPECT_TRUE(member.hasSid);
}

TEST(Lsa, FailuresAndTheirWin32Errors) {
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  // The failure is meant for one call: the same open must succeed a few lines below.
  pal::test::FailNext("LsaOpenPolicy", ERROR_ACCESS_DENIED);
  const NTSTATUS refused = LsaOpenPolicy(nullptr, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &policy);
  EXPECT_EQ(LsaNtStatusToWinError(refused), ERROR_ACCESS_DENIED);
  EXPECT_EQ(policy, nullptr);
  ASSERT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &policy), 0);
  PVOID buffer = nullptr;
  // The cast forms a class other than the primary domain, and the output pointer must stay null
  // when it is refused.
  EXPECT_EQ(LsaNtStatusToWinError(LsaQueryInformationPolicy(policy, static_cast<POLICY_INFORMATION_CLASS>(5), &buffer)),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(LsaClose(policy), 0);
  EXPECT_EQ(LsaNtStatusToWinError(LsaQueryInformationPolicy(nullptr, PolicyPrimaryDomainInformation, &buffer)),
            ERROR_INVALID_HANDLE);
}

TEST(Version, GetVersionPacksThePresentedVersion) {
  struct Case {
    const char* presented;
    DWORD major;
    DWORD minor;
  };
  for (const Case& c : {Case{nullptr, 10, 0}, Case{"5.0", 5, 0}, Case{"6.1", 6, 1}}) {
    const pal::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", c.presented);
    // The major version sits in the lowest byte and the minor in the next, so 6.1 gives 6 from the
    // first mask and 1 after the shift by 8.
    const DWORD packed = GetVersion();
    EXPECT_EQ(packed & 0xFF, c.major);
    EXPECT_EQ((packed >> 8) & 0xFF, c.minor);
    EXPECT_EQ(packed & 0x80000000u, 0u);
  }
}

TEST(CertificateViewer, RecordsTheCertificateAndTheParent) {
  // Drops views recorded earlier, so that the count below covers this test alone.
  pal::test::TakeCertificateViews();
  const BYTE der[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  CERT_CONTEXT context{};
  context.dwCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  context.pbCertEncoded = const_cast<BYTE*>(der);
  context.cbCertEncoded = sizeof(der);
  CRYPTUI_VIEWCERTIFICATE_STRUCTA view{};
  view.dwSize = sizeof(view);
  view.hwndParent = reinterpret_cast<HWND>(0x1234);
  view.pCertContext = &context;
  EXPECT_TRUE(CryptUIDlgViewCertificateA(&view, nullptr));
  // The wrong size must be refused without leaving a record, which is why just one view is
  // expected below.
  view.dwSize = 4;
  EXPECT_FALSE(CryptUIDlgViewCertificateA(&view, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const auto views = pal::test::TakeCertificateViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].certificate, std::vector<BYTE>(std::begin(der), std::end(der)));
  EXPECT_EQ(views[0].parent, reinterpret_cast<void*>(0x1234));
}

}  // namespace
