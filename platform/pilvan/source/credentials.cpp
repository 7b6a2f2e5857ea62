// The descriptors of the two credentials records that requests may carry.

#include <pilvan/factory.h>

#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/system/metainfo.h>

#include <cstddef>

namespace uvo {

UVO_SER_DECLARE_DESCRIBED(pilvan::NtlmCredentials);
UVO_SER_DECLARE_DESCRIBED(pilvan::NegotiateCredentials);

namespace {

// The field table of the NTLM record, closed by ser::EndField() as the end mark. A field added to
// the record needs its line before that mark.
constexpr SerFieldDescriptor kNtlmFields[] = {UVO_SER_FIELD(pilvan::NtlmCredentials, user, ser::kTypeWideString),
                                              UVO_SER_FIELD(pilvan::NtlmCredentials, domain, ser::kTypeWideString),
                                              UVO_SER_FIELD(pilvan::NtlmCredentials, password, ser::kTypeWideString),
                                              ser::EndField()};
constexpr SerObjDescriptor kNtlmDescriptor =
    ser::MakeDescriptor<pilvan::NtlmCredentials>("NtlmCredentials", kNtlmFields);

// The same three fields in the same order, but a table of its own because each entry names its
// record type.
constexpr SerFieldDescriptor kNegotiateFields[] = {
    UVO_SER_FIELD(pilvan::NegotiateCredentials, user, ser::kTypeWideString),
    UVO_SER_FIELD(pilvan::NegotiateCredentials, domain, ser::kTypeWideString),
    UVO_SER_FIELD(pilvan::NegotiateCredentials, password, ser::kTypeWideString), ser::EndField()};
constexpr SerObjDescriptor kNegotiateDescriptor =
    ser::MakeDescriptor<pilvan::NegotiateCredentials>("NegotiateCredentials", kNegotiateFields);

}  // namespace

UVO_SER_DEFINE_SLOT(pilvan::NtlmCredentials, kNtlmDescriptor);
UVO_SER_DEFINE_SLOT(pilvan::NegotiateCredentials, kNegotiateDescriptor);

}  // namespace uvo

namespace pilvan {

// Stops at the first failure, so the second descriptor is tried only after the first was added. If
// the second fails, the caller gets its error and nothing here takes the first back. Both
// descriptors are constants with static storage, so their addresses hold for the program's whole
// run.
uvo::result_t RegisterCredentialDescriptors(uvo::IMetaInfoProvider& registry) {
  const uvo::result_t ntlm = registry.AddMetaInfo(&uvo::kNtlmDescriptor);
  if (UVO_FAILED(ntlm)) return ntlm;
  return registry.AddMetaInfo(&uvo::kNegotiateDescriptor);
}

}  // namespace pilvan
