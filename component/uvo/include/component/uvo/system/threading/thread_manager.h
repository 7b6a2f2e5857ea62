#pragma once
// Interfaces of the thread manager (class uvo::ThreadManager), the framework's
// only owner of operating-system threads.

#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/thread_settings.h>
#include <component/uvo/system/threading/runnable.h>

#include <cstdint>

namespace uvo {

inline constexpr clsid_t kThreadManagerClassId = 0x88130F32;

struct IThreadProvider : IObject {
  static constexpr iid_t Iid = 0x58FA01BF;
  // Runs the runnable at once on an idle or a new thread.
  virtual result_t Execute(IRunnable* runnable) = 0;

 protected:
  ~IThreadProvider() = default;
};

struct IThreadManager : IThreadProvider {
  static constexpr iid_t Iid = 0x7E948C48;
  virtual result_t CreateThreadProvider(std::uint32_t reservedThreads, bool asynchronous, IThreadProvider** out) = 0;

 protected:
  ~IThreadManager() = default;
};

struct IThreadPoolFactory : IObject {
  static constexpr iid_t Iid = 0xFE5341D4;
  // `generator` may be null.
  virtual result_t CreateThreadPool(const ThreadPoolSettings* settings, IThreadContextGenerator* generator,
                                    IObject** out) = 0;

 protected:
  ~IThreadPoolFactory() = default;
};

struct IThreadManagerConstruct : IObject {
  static constexpr iid_t Iid = 0x9375D75A;
  // Null settings give eInvalidArgument; maximumThreads above
  // kMaximumThreadLimit gives eInsufficientResources.
  virtual result_t Construct(const ThreadManagerSettings* settings) = 0;

  static constexpr std::uint32_t kMaximumThreadLimit = 0x1000000;

 protected:
  ~IThreadManagerConstruct() = default;
};

struct IFsRedirectionProperty : IObject {
  static constexpr iid_t Iid = 0x0BC03402;
  virtual result_t Get(bool* value) = 0;
  virtual result_t Set(bool value) = 0;

 protected:
  ~IFsRedirectionProperty() = default;
};

struct ITaskFlagProperty : IObject {
  static constexpr iid_t Iid = 0x2DF57E03;
  virtual result_t Get(bool* value) = 0;
  virtual result_t Set(bool value) = 0;

 protected:
  ~ITaskFlagProperty() = default;
};

}  // namespace uvo
