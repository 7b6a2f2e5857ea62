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
    tsa::Lock hold(queueMutex_);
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

std::shared_ptr<HashAhead::Job> HashAhead::Register(Jobs::node_type& node) {
  if (node.empty() || jobs_.count(node.key()) != 0) return nullptr;
  std::shared_ptr<IHash>& hasher = hashers_[node.key().second];
  // The hashers are shared objects that only the asking thread may make.
  if (!hasher && std::this_thread::get_id() == asker_) hasher = hasherFor_(node.key().second);
  if (!hasher) return nullptr;
  node.mapped()->hasher = hasher;
  std::shared_ptr<Job> job = node.mapped();
  jobs_.insert(std::move(node));
  return job;
}

void HashAhead::StartWorkers() {
  // Started here rather than at construction: most runs of the tool hash nothing. Fewer workers,
  // or none, when threads run out: the asking thread takes back what nobody takes up.
  while (workers_.size() < workerCount_) workers_.emplace_back([this] { Work(); });
}

void HashAhead::Request(const manifest::Text& path, manifest::CheckType type) noexcept {
  if (workerCount_ == 0) return;
  // Only ever ahead of the asking thread: whatever fails here, that thread does the work itself.
  try {
    std::vector<Jobs::node_type> prepared;
    prepared.push_back(Prepare(path, type));
    Hand(prepared);
  } catch (...) {
  }
}

void HashAhead::Hand(std::vector<Jobs::node_type>& prepared) noexcept {
  if (prepared.empty()) return;
  try {
    std::vector<std::shared_ptr<Job>> accepted;
    accepted.reserve(prepared.size());
    {
      tsa::Lock hold(jobsMutex_);
      for (Jobs::node_type& node : prepared) {
        if (std::shared_ptr<Job> job = Register(node)) accepted.push_back(std::move(job));
      }
    }
    if (!accepted.empty()) {
      {
        tsa::Lock hold(queueMutex_);
        // A job recorded but never queued stays queued: its taker takes it back.
        for (std::shared_ptr<Job>& job : accepted) queue_.push_back(std::move(job));
        StartWorkers();
      }
      queued_.notify_all();
    }
  } catch (...) {
  }
  // Freed without the locks: those not recorded still hold their jobs.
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
      tsa::Lock hold(jobsMutex_);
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
  {
    tsa::Lock hold(jobsMutex_);
    const auto found = jobs_.find(key);
    if (found == jobs_.end()) return false;
    taken = jobs_.extract(found);
  }
  Job& job = *taken.mapped();
  State state = State::kQueued;
  // Not taken up yet: the caller computes it sooner itself, and the worker that meets it passes
  // it over. Acquire: a finished worker's digest is read below.
  if (job.state.compare_exchange_strong(state, State::kAbandoned, std::memory_order_acquire)) return false;
  while (state == State::kRunning) {
    job.state.wait(State::kRunning, std::memory_order_acquire);
    state = job.state.load(std::memory_order_acquire);
  }
  if (state != State::kDone) return false;
  digest = std::move(job.digest);
  return true;
}

void HashAhead::Work() noexcept {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      tsa::UniqueLock hold(queueMutex_);
      queued_.wait(hold.native(), [&]() TSA_REQUIRES(queueMutex_) { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Relaxed: the job's path and hasher came with it through the queue's lock, and a job taken
    // back is left alone.
    State queued = State::kQueued;
    if (!job->state.compare_exchange_strong(queued, State::kRunning, std::memory_order_relaxed)) continue;
    Compute(*job);
    // Release: the digest goes with it to the taker.
    job->state.store(job->digest.empty() ? State::kFailed : State::kDone, std::memory_order_release);
    job->state.notify_all();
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
