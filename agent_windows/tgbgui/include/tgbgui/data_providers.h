// Background tasks that fetch list data for the application-control lists and dialogs (the
// application list, the process list, the cloud reputation of applications) on the GUI root's
// thread service and hand it back to the sink that started them.
#pragma once

#include <tgbgui/thread_task.h>

#include <product/common/applications.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CDataProvider : public CRootTaskBase {
 public:
  // The not-initialised code: what a provider without data of its own answers.
  static constexpr tERROR kNoData = static_cast<tERROR>(0x800000C2u);

  explicit CDataProvider(CRootItem* root) noexcept : CRootTaskBase(root, 0) {}

  // The task body: the provider's data, its answer that of ProvideData.
  void Run() override { RunProvider(); }
  tERROR RunProvider() { return ProvideData(); }

  // 7: every concrete provider supplies its own.
  virtual tERROR ProvideData() { return kNoData; }
};

class CApplicationListProvider : public CDataProvider {
 public:
  explicit CApplicationListProvider(CRootItem* root) noexcept : CDataProvider(root) {}
};

// Works for its owner only while the owner lives: it holds the owner weakly.
class CProcessListProvider : public CDataProvider {
 public:
  CProcessListProvider(CRootItem* root, const std::shared_ptr<void>& owner) noexcept
      : CDataProvider(root), owner_(owner) {}

  // The owner while it lives, else null.
  std::shared_ptr<void> LockOwner() const noexcept { return owner_.lock(); }

 private:
  std::weak_ptr<void> owner_;
};

// Keeps the ids the cloud requests use, one for each application of the list, in list order; they
// are taken on the creating thread.
class CGwoInfoProvider : public CDataProvider {
 public:
  CGwoInfoProvider(CRootItem* root, const cApplications& applications);

  const std::vector<std::uint64_t>& ApplicationIds() const noexcept { return applicationIds_; }

 private:
  std::vector<std::uint64_t> applicationIds_;
};

// The CPU usage of running processes from consecutive samples of their CPU time (100-ns units),
// kept by process key. The program list owns it; its process-list provider samples through a weak
// reference on the provider's thread while the list forgets ended processes on the GUI thread.
class CpuUsageCalculator {
 public:
  static constexpr std::int64_t kIntervalMs = 1000;

  // The percent (0 to 100) of one interval that the process ran since its last sample; 0 for its
  // first sample and for a time that went back. The sample becomes the last one.
  std::int64_t Sample(tDWORD key, std::uint64_t cpuTime);
  void Forget(const std::vector<tDWORD>& keys);
  bool Knows(tDWORD key) const;

 private:
  mutable std::mutex lock_;
  std::map<tDWORD, std::uint64_t> lastTimes_;
};

// The ancestors of a process from the farthest known one to its direct parent, by unique id ->
// parent unique id. An id met before ends the walk: host data with a parent cycle would loop it.
std::vector<std::uint64_t> ProcessAncestors(const std::map<std::uint64_t, std::uint64_t>& parents,
                                            std::uint64_t uniqueId);
