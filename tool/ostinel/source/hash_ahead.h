#pragma once
// File digests computed on the other processors of the machine ahead of the one thread that walks,
// checks, reports and writes: that thread asks for a digest where it would compute it and gets it
// ready, so that its records, its output and the manifest stay as one thread makes them.

#include "ihash.h"
#include "manifest/manifest.h"

#include <component/uvo/types/vector.h>

#include <thread_safety/thread_safety.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostinel {

class HashAhead {
  struct Job;
  using Key = std::pair<std::u16string, manifest::CheckType>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      return std::hash<std::u16string>{}(key.first) ^ static_cast<std::size_t>(key.second);
    }
  };
  using Jobs = std::unordered_map<Key, std::shared_ptr<Job>, KeyHash>;

 public:
  // The hasher of a hash check type; called on the asking thread, once per type.
  using HasherFor = std::function<std::shared_ptr<IHash>(manifest::CheckType)>;

  // With no workers every request is dropped and the asking thread computes everything itself.
  HashAhead(std::size_t workers, HasherFor hasherFor);
  // Stops the workers; digests not taken are dropped.
  ~HashAhead();
  HashAhead(const HashAhead&) = delete;
  HashAhead& operator=(const HashAhead&) = delete;

  // The processors this process may run on, the asking thread's own included.
  static std::size_t UsableProcessors() noexcept;
  // One worker per usable processor but the asking thread's; none on a single processor.
  static std::size_t DefaultWorkers() noexcept;

  // Queues the digest of the file at `path` (as a check opens it) for a hash check of `type`; other
  // types and a second request for the same file and type are ignored. Workers start on the first.
  // From the asking thread or its scout.
  void Request(const manifest::Text& path, manifest::CheckType type) noexcept;
  // Request for each hash check of a file record whose path is `path`; a path holding a variable
  // is left out, as the file it names is known only once the record is expanded.
  void Request(const manifest::Text& path, const std::vector<manifest::CheckInfo>& checks) noexcept;
  // Requests as Request(path, checks) makes them, handed over a few dozen at a time under one hold
  // of the lock: a walk that requests every file would otherwise contend for it with the workers
  // and the asking thread file by file. The rest goes at destruction.
  class Batch {
   public:
    explicit Batch(HashAhead& ahead) noexcept : ahead_(ahead) {}
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    void Add(const manifest::Text& path, const std::vector<manifest::CheckInfo>& checks) noexcept;

   private:
    // Small enough that the workers start at once.
    static constexpr std::size_t kSize = 32;
    HashAhead& ahead_;
    std::vector<Jobs::node_type> prepared_;
  };
  // The digest requested for `path` and `type`, after the worker computing it has finished; false
  // when it was not requested, no worker has taken it up yet (the caller computes it sooner
  // itself) or it failed (the caller's own attempt reports the failure as one thread would).
  bool Take(const manifest::Text& path, manifest::CheckType type, uvo::types::byte_vector_t& digest);
  // Runs `walk`, which requests what it finds, on a thread of its own, so that finding the files
  // costs the asking thread nothing; the previous walk ends first. The hashers are made here, on
  // the asking thread: the scout makes none.
  void Scout(std::function<void()> walk) noexcept;

 private:
  enum class State { kQueued, kRunning, kDone, kFailed, kAbandoned };
  struct Job {
    manifest::Text path;
    manifest::CheckType type;
    std::shared_ptr<IHash> hasher;
    // Queued until a worker takes it up (running) or the asking thread takes it back (abandoned);
    // the digest belongs to the worker until it says done or failed.
    std::atomic<State> state = State::kQueued;
    uvo::types::byte_vector_t digest;
  };

  // The job and its key made ahead, so that the lock is held for no allocation. Empty for a type
  // that is not hashed here.
  static Jobs::node_type Prepare(const manifest::Text& path, manifest::CheckType type);
  // Records what was prepared and returns its job to be queued; null when it was asked for before
  // or has no hasher.
  std::shared_ptr<Job> Register(Jobs::node_type& node) TSA_REQUIRES(jobsMutex_);
  void StartWorkers() TSA_REQUIRES(queueMutex_);
  // Records what was prepared, queues it in order, and starts the workers.
  void Hand(std::vector<Jobs::node_type>& prepared) noexcept;
  void Work() noexcept;
  void Compute(Job& job) noexcept;

  const std::size_t workerCount_;
  const HasherFor hasherFor_;
  const std::thread::id asker_ = std::this_thread::get_id();
  // Two locks, so that the workers never wait while requests are filed or digests taken: the
  // workers take only the queue's, the requesting and taking threads the jobs' (and the queue's
  // briefly to queue). Never held together.
  tsa::Mutex jobsMutex_;
  Jobs jobs_ TSA_GUARDED_BY(jobsMutex_);
  std::map<manifest::CheckType, std::shared_ptr<IHash>> hashers_ TSA_GUARDED_BY(jobsMutex_);
  tsa::Mutex queueMutex_;
  std::condition_variable queued_;
  std::deque<std::shared_ptr<Job>> queue_ TSA_GUARDED_BY(queueMutex_);
  bool stopping_ TSA_GUARDED_BY(queueMutex_) = false;
  std::vector<std::thread> workers_ TSA_GUARDED_BY(queueMutex_);
  // Started and joined by the asking thread only.
  std::thread scout_;
};

}  // namespace ostinel
