#pragma once
// The account service: checks a login and password and reads an account's information.

#include "quor_service_impl.h"

namespace quor_service::services {

class QuorAccountServiceImpl : public QuorServiceImpl<IQuorAccountService> {
 public:
  using QuorServiceImpl::QuorServiceImpl;

  uvo::result_t CheckCredentials(const uvo::types::string_t& login,
                                 const uvo::types::string_t& password) noexcept override;
  uvo::result_t GetAccountInfo(const uvo::types::string_t& login, QuorAccountInfo& info) noexcept override;
};

}  // namespace quor_service::services
