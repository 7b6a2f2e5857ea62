#include "hash_ahead.h"

#include "data_object/file.h"

#include <sched.h>

namespace ostinel {

HashAhead::HashAhead(std::size_t workers, HasherFor hasherFor)
    : workerCount_(workers), hasherFor_(std::move(hasherFor)) {}

HashAhead::~HashAhead() {
  if (scout_.joinable()) scout_.join();
  std::vector<std::thread> workers;
  {
    tsa::Lock hold(mutex_);
    stopping_ = true;
    workers.swap(workers_);
  }
  queued_.notify_all();
  for (std::thread& worker : workers) worker.join();
}

std::size_t HashAhead::UsableProcessors() noexcept {
  // The affinity mask, not the machine's count: a run confined to some processors gets no more
  // threads than it can run at once.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&set));
  const unsigned known = std::thread::hardware_concurrency();
  return known > 0 ? known : 1;
}

std::size_t HashAhead::DefaultWorkers() noexcept {
  return UsableProcessors() - 1;
}

HashAhead::Jobs::node_type HashAhead::Prepare(const manifest::Text& path, manifest::CheckType type) {
  if (type != manifest::CheckType::Gost2012 && type != manifest::CheckType::Sha256) return {};
  auto job = std::make_shared<Job>();
  job->path = path;
  job->type = type;
  Jobs one;
  one.emplace(Key(std::u16string(path.view()), type), std::move(job));
  return one.extract(one.begin());
}

bool HashAhead::Enqueue(Jobs::node_type& node) {
  if (node.empty() || jobs_.count(node.key()) != 0) return false;
  std::shared_ptr<IHash>& hasher = hashers_[node.key().second];
  // The hashers are shared objects that only the asking thread may make.
  if (!hasher && std::this_thread::get_id() == asker_) hasher = hasherFor_(node.key().second);
  if (!hasher) return false;
  node.mapped()->hasher = hasher;
  queue_.push_back(node.mapped());
  jobs_.insert(std::move(node));
  return true;
}

void HashAhead::StartWorkers() {
  // Started here rather than at construction: most runs of the tool hash nothing. Fewer workers,
  // or none, when threads run out: the asking thread takes back what nobody takes up.
  while (workers_.size() < workerCount_) workers_.emplace_back([this] { Work(); });
}

void HashAhead::Request(const manifest::Text& path, manifest::CheckType type) noexcept {
  if (workerCount_ == 0) return;
  // Only ever ahead of the asking thread: whatever fails here, that thread does the work itself.
  // A node not queued is freed after the lock is let go.
  Jobs::node_type node;
  try {
    node = Prepare(path, type);
    if (node.empty()) return;
    tsa::Lock hold(mutex_);
    if (!Enqueue(node)) return;
    StartWorkers();
  } catch (...) {
  }
  queued_.notify_one();
}

void HashAhead::Hand(std::vector<Jobs::node_type>& prepared) noexcept {
  if (prepared.empty()) return;
  try {
    tsa::Lock hold(mutex_);
    for (Jobs::node_type& node : prepared) Enqueue(node);
    StartWorkers();
  } catch (...) {
  }
  queued_.notify_all();
  // Freed without the lock: those not queued still hold their jobs.
  prepared.clear();
}

HashAhead::Batch::~Batch() { ahead_.Hand(prepared_); }

void HashAhead::Batch::Add(const manifest::Text& path, const std::vector<manifest::CheckInfo>& checks) noexcept {
  if (ahead_.workerCount_ == 0 || path.find(u'%') != manifest::Text::npos) return;
  try {
    for (const manifest::CheckInfo& check : checks) {
      Jobs::node_type node = Prepare(path, check.type);
      if (!node.empty()) prepared_.push_back(std::move(node));
    }
  } catch (...) {
  }
  if (prepared_.size() >= kSize) ahead_.Hand(prepared_);
}

void HashAhead::Scout(std::function<void()> walk) noexcept {
  if (workerCount_ == 0) return;
  try {
    if (scout_.joinable()) scout_.join();
    {
      tsa::Lock hold(mutex_);
      for (const manifest::CheckType type : {manifest::CheckType::Gost2012, manifest::CheckType::Sha256}) {
        std::shared_ptr<IHash>& hasher = hashers_[type];
        if (!hasher) hasher = hasherFor_(type);
      }
    }
    scout_ = std::thread([walk = std::move(walk)] {
      try {
        walk();
      } catch (...) {
        // Only ahead: the asking thread's own walk reports what went wrong.
      }
    });
  } catch (...) {
  }
}

void HashAhead::Request(const manifest::Text& path, const std::vector<manifest::CheckInfo>& checks) noexcept {
  Batch(*this).Add(path, checks);
}

bool HashAhead::Take(const manifest::Text& path, manifest::CheckType type, uvo::types::byte_vector_t& digest) {
  // The key is made and the taken entry freed without the lock.
  const Key key(std::u16string(path.view()), type);
  Jobs::node_type taken;
  tsa::UniqueLock hold(mutex_);
  const auto found = jobs_.find(key);
  if (found == jobs_.end()) return false;
  taken = jobs_.extract(found);
  const std::shared_ptr<Job>& job = taken.mapped();
  if (job->state == State::kQueued) {
    // Left in the queue for a worker to pass over.
    job->state = State::kAbandoned;
    return false;
  }
  finished_.wait(hold.native(), [&]() TSA_REQUIRES(mutex_) { return job->state != State::kRunning; });
  if (job->state != State::kDone) return false;
  digest = std::move(job->digest);
  return true;
}

void HashAhead::Work() noexcept {
  tsa::UniqueLock hold(mutex_);
  for (;;) {
    queued_.wait(hold.native(), [&]() TSA_REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    if (job->state != State::kQueued) continue;
    job->state = State::kRunning;
    hold.unlock();
    Compute(*job);
    hold.lock();
    job->state = job->digest.empty() ? State::kFailed : State::kDone;
    finished_.notify_all();
  }
}

void HashAhead::Compute(Job& job) noexcept {
  try {
    File file(job.path);
    const uvo::iface_ptr_t<uvo::IIO> stream = file.Open();
    job.digest = job.hasher->Calculate(*stream);
  } catch (...) {
    // The asking thread computes it again and reports the failure in its place.
    job.digest.clear();
  }
}

}  // namespace ostinel
