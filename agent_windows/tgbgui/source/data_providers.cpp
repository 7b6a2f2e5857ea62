#include <tgbgui/data_providers.h>

#include <algorithm>
#include <set>
#include <utility>

CGwoInfoProvider::CGwoInfoProvider(CRootItem* root, const cApplications& applications) : CDataProvider(root) {
  applicationIds_.reserve(applications.Applications.Count());
  for (const cApplicationInfo& application : applications.Applications)
    applicationIds_.push_back(application.ApplicationId);
}

std::int64_t CpuUsageCalculator::Sample(tDWORD key, std::uint64_t cpuTime) {
  constexpr std::int64_t kFull = kIntervalMs * 1000000;
  std::uint64_t last = 0;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto [entry, first] = lastTimes_.try_emplace(key, cpuTime);
    if (first) return 0;
    last = std::exchange(entry->second, cpuTime);
  }
  if (last > cpuTime) return 0;
  const auto percentOfInterval = static_cast<std::int64_t>(cpuTime - last) * 100;
  if (percentOfInterval >= kFull) return 100;
  return std::min<std::int64_t>(100, percentOfInterval * 100 / kFull);
}

void CpuUsageCalculator::Forget(const std::vector<tDWORD>& keys) {
  const std::lock_guard<std::mutex> hold(lock_);
  for (const tDWORD key : keys) lastTimes_.erase(key);
}

bool CpuUsageCalculator::Knows(tDWORD key) const {
  const std::lock_guard<std::mutex> hold(lock_);
  return lastTimes_.count(key) != 0;
}

std::vector<std::uint64_t> ProcessAncestors(const std::map<std::uint64_t, std::uint64_t>& parents,
                                            std::uint64_t uniqueId) {
  std::vector<std::uint64_t> ancestors;
  std::set<std::uint64_t> met{uniqueId};
  for (auto link = parents.find(uniqueId); link != parents.end(); link = parents.find(link->second)) {
    if (!met.insert(link->second).second) break;
    ancestors.push_back(link->second);
  }
  std::reverse(ancestors.begin(), ancestors.end());
  return ancestors;
}
