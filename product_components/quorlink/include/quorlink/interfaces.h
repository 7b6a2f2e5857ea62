#pragma once
// The client's interfaces that other components call.

#include <component/uvo/rtl/object.h>
#include <quorlink/records.h>

namespace quor_service {

struct IQuorClientSettings : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x1717A88E;
  virtual uvo::result_t SetSettings(const QuorClientSettings* settings) = 0;
  virtual uvo::result_t GetSettings(QuorClientSettings* settings) = 0;

 protected:
  ~IQuorClientSettings() = default;
};

struct IQuorClientStatistics : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xFF85678C;
  virtual uvo::result_t GetStatistics(QuorClientStatistics* statistics) = 0;

 protected:
  ~IQuorClientStatistics() = default;
};

}  // namespace quor_service
