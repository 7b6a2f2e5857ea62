#pragma once
// The host's exclusion service as far as the process monitor hands it the trusted applications, and
// the host's side of it for tests: an object that records the lists it is given.
//
//   uvo::Object<agent::TrustedApplicationsRecorder, uvo::SimpleObjectFactory>* recorder = nullptr;
//   uvo::Object<...>::Create(nullptr, &recorder);
//   locator.Set(exclude::ITrustedApplications::Iid, static_cast<exclude::ITrustedApplications*>(recorder));

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <thread_safety/thread_safety.h>

#include <cstdint>
#include <vector>

namespace exclude {

struct TrustedAppAddress {
  std::uint8_t kind;  // 4 or 6
  std::uint32_t ipv4;
  std::uint8_t ipv6[16];
};

struct TrustedAppEntry {
  uvo::types::u16string_t path;
  std::uint32_t flags = 0;
  bool trusted = false;
  uvo::types::vector_t<TrustedAppAddress> addresses;
  uvo::types::vector_t<std::uint16_t> ports;
};

using TrustedAppList = uvo::types::vector_t<TrustedAppEntry>;

struct ITrustedApplications : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xCE28013E;
  // The parameter the service is asked for with.
  static constexpr std::uint32_t kLocatorParam = 0xE80A6845;
  // Replaces the host's trusted applications with the list.
  virtual uvo::result_t SetTrustedApplications(const TrustedAppList* applications) = 0;

 protected:
  ~ITrustedApplications() = default;
};

}  // namespace exclude

namespace agent {

// Keeps a copy of every list it is given, in order.
class TrustedApplicationsRecorder : public exclude::ITrustedApplications {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, exclude::ITrustedApplications>,
                                          uvo::InterfaceEntry<exclude::ITrustedApplications::Iid,
                                                              exclude::ITrustedApplications>>;

  struct Entry {
    std::u16string path;
    std::uint32_t flags;
    bool trusted;
    std::vector<exclude::TrustedAppAddress> addresses;
    std::vector<std::uint16_t> ports;
  };

  uvo::result_t SetTrustedApplications(const exclude::TrustedAppList* applications) override {
    std::vector<Entry> copy;
    if (applications != nullptr) {
      for (const exclude::TrustedAppEntry& entry : *applications) {
        copy.push_back({std::u16string(entry.path.data(), entry.path.size()), entry.flags, entry.trusted,
                        std::vector<exclude::TrustedAppAddress>(entry.addresses.begin(), entry.addresses.end()),
                        std::vector<std::uint16_t>(entry.ports.begin(), entry.ports.end())});
      }
    }
    tsa::Lock lock(mutex_);
    calls_.push_back(std::move(copy));
    return uvo::sOk;
  }

  // The lists received so far.
  std::vector<std::vector<Entry>> Calls() const {
    tsa::Lock lock(mutex_);
    return calls_;
  }

 private:
  mutable tsa::Mutex mutex_;
  std::vector<std::vector<Entry>> calls_ TSA_GUARDED_BY(mutex_);
};

}  // namespace agent
