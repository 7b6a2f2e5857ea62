#pragma once
// The threat tags service: reports a threat found on an object of a virtual infrastructure to the
// integration server, and withdraws the report.

#include "quor_service_impl.h"

#include <cstdint>

namespace quor_service::services {

class QuorTagsServiceImpl : public QuorServiceImpl<IQuorTagsService> {
 public:
  using QuorServiceImpl::QuorServiceImpl;

  uvo::result_t RegisterTag(const uvo::types::u16string_t& infraId, const uvo::types::u16string_t& uuid,
                            const uvo::types::string_t& threat, std::uint64_t timeStamp) noexcept override;
  uvo::result_t UnRegisterTag(const uvo::types::u16string_t& infraId, const uvo::types::u16string_t& uuid,
                              const uvo::types::string_t& threat) noexcept override;
};

// Seconds since 1970-01-01 UTC of a file time, truncated toward zero; earlier times are negative.
std::int64_t FileTimeToUnixSeconds(std::uint64_t fileTime) noexcept;

}  // namespace quor_service::services
