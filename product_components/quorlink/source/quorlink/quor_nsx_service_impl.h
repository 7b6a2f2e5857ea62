#pragma once
// The NSX manager service: the NSX manager the server keeps for a virtual infrastructure.

#include "quor_service_impl.h"

namespace quor_service::services {

class QuorNsxServiceImpl : public QuorServiceImpl<IQuorNsxService> {
 public:
  using QuorServiceImpl::QuorServiceImpl;

  uvo::result_t Add(const uvo::types::u16string_t& infraId, const uvo::types::u16string_t& address,
                    const uvo::types::u16string_t& username, const uvo::types::u16string_t& password) noexcept override;
  uvo::result_t Get(const uvo::types::u16string_t& infraId, uvo::types::u16string_t& address,
                    uvo::types::u16string_t& username) noexcept override;
  uvo::result_t Remove(const uvo::types::u16string_t& infraId) noexcept override;

  // The body that registers a manager, its values XML-escaped.
  static uvo::types::u16string_t NsxBody(std::u16string_view address, std::u16string_view username,
                                         std::u16string_view password);

 private:
  // "/api/1.0/virtualization/infrastructures/" + the encoded id + "/nsx".
  static uvo::types::u16string_t NsxPath(const uvo::types::u16string_t& infraId);
};

}  // namespace quor_service::services
