// The thread pools beside boost::asio::thread_pool on the same work: 10^6
// empty runnables handed to a pool with 1 and with 8 workers. For each, the
// time until the last task was handed in (AddTask or post) and the time until
// all had run, as nanoseconds per task: medians of interleaved rounds. The
// ratio to asio is taken per round, between runs a moment apart, so that a
// busy machine slows both sides of it alike; its median and its range show
// how far it holds. Beside them, the context switches the process made per
// thousand tasks (median): a worker that falls asleep and is woken between
// tasks pays far more per task than one that finds the next one waiting.
// The pools run each figure twice: with one runnable for all tasks, whose
// count every task passes between the caller's core and the worker's (as
// asio running that runnable does), and with a runnable of its own for each
// task, closer to asio's lambdas, which share nothing.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/system/threading/thread_pool.h>

#include "bench_records.h"
#include "system_classes.h"

#include <sys/resource.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace uvo;
using namespace uvo::bench;
using Clock = std::chrono::steady_clock;

std::uint32_t kTasks = 1000000;
int kRounds = 7;

// Allocator, silent tracer and the thread manager, as the root locator serves them.
struct PoolServices {
  Services locator{Services::kWithAllocator};
  iface_ptr_t<IThreadManager> manager;
};

// Does nothing, but counts its references as a real runnable does.
class EmptyRunnable final : public IRunnable {
 public:
  std::int32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t Release() override { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  result_t QueryInterface(iid_t, void** out) override { return *out = nullptr, eNoInterface; }
  result_t Run(std::uint32_t) override { return sOk; }

 private:
  std::atomic<std::int32_t> refs_{1};
};


// Context switches of every thread of the process so far, voluntary or not.
double ContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

// Seconds per round until the last task was handed in, and until every task
// had run; the context switches meanwhile.
struct Figures {
  std::vector<double> added;
  std::vector<double> done;
  std::vector<double> switches;
  double switchesAtStart = 0;
  Clock::time_point Start() {
    switchesAtStart = ContextSwitches();
    return Clock::now();
  }
  void Keep(Clock::time_point start, Clock::time_point added_at, Clock::time_point done_at) {
    switches.push_back(ContextSwitches() - switchesAtStart);
    added.push_back(std::chrono::duration<double>(added_at - start).count());
    done.push_back(std::chrono::duration<double>(done_at - start).count());
  }
};

// The runnables of one round: one for every task, or each task its own.
struct Runnables {
  EmptyRunnable shared;
  std::unique_ptr<EmptyRunnable[]> own;
  EmptyRunnable* For(std::uint32_t task) { return own ? &own[task] : &shared; }
};

void RunPool1(PoolServices& services, std::uint32_t workers, Runnables& runnables, Figures& figures) {
  iface_ptr_t<IThreadPool1> pool;
  Check(system_module::CreateSystemObject(&services.locator, kThreadPoolClassId, IThreadPool1::Iid, pool.put_void()) ==
            sOk,
        "ThreadPool1");
  ThreadPoolParams params;
  params.MinimumThreads = workers;
  params.MaximumThreads = workers;
  params.TasksQueueMaxLen = kUnlimitedQueueLength;
  Check(pool->Initialize(&params, nullptr) == sOk, "ThreadPool1 Initialize");
  const Clock::time_point start = figures.Start();
  for (std::uint32_t i = 0; i < kTasks; ++i)
    Check(pool->AddTask(runnables.For(i), 0) == sOk, "ThreadPool1 AddTask");
  const Clock::time_point added = Clock::now();
  Check(pool->WaitForAllTasks() == sOk, "ThreadPool1 WaitForAllTasks");
  figures.Keep(start, added, Clock::now());
}

void RunPool2(PoolServices& services, std::uint32_t workers, Runnables& runnables, Figures& figures) {
  iface_ptr_t<IThreadPoolFactory> factory;
  Check(services.manager->QueryInterface(IThreadPoolFactory::Iid, factory.put_void()) == sOk, "pool factory");
  ThreadPoolSettings settings;
  settings.minimumThreads = workers;
  settings.maximumThreads = workers;
  settings.taskQueueMaxLength = kUnlimitedQueueLength;
  iface_ptr_t<IObject> object;
  Check(factory->CreateThreadPool(&settings, nullptr, object.put()) == sOk, "ThreadPool2");
  iface_ptr_t<IThreadPool2> pool;
  Check(object->QueryInterface(IThreadPool2::Iid, pool.put_void()) == sOk, "IThreadPool2");
  const Clock::time_point start = figures.Start();
  for (std::uint32_t i = 0; i < kTasks; ++i)
    Check(pool->AddTask(runnables.For(i), nullptr) == sOk, "ThreadPool2 AddTask");
  const Clock::time_point added = Clock::now();
  Check(pool->WaitForAllTasks() == sOk, "ThreadPool2 WaitForAllTasks");
  figures.Keep(start, added, Clock::now());
}

void RunAsio(std::uint32_t workers, Figures& figures) {
  boost::asio::thread_pool pool(workers);
  std::atomic<std::uint32_t> ran{0};
  const Clock::time_point start = figures.Start();
  for (std::uint32_t i = 0; i < kTasks; ++i)
    boost::asio::post(pool, [&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
  const Clock::time_point added = Clock::now();
  pool.join();
  figures.Keep(start, added, Clock::now());
  Check(ran.load() == kTasks, "asio ran every task");
}

// asio running the pools' work: each task holds a reference of the same
// runnable from the post until it has run, as a pool's task item does, so
// that both sides pass the runnable's count between the cores alike.
void RunAsioRunnables(std::uint32_t workers, Figures& figures) {
  boost::asio::thread_pool pool(workers);
  EmptyRunnable runnable;
  const Clock::time_point start = figures.Start();
  for (std::uint32_t i = 0; i < kTasks; ++i)
    boost::asio::post(pool, [held = iface_ptr_t<IRunnable>(&runnable)] { held->Run(0); });
  const Clock::time_point added = Clock::now();
  pool.join();
  figures.Keep(start, added, Clock::now());
}

}  // namespace

// "thread_pool_bench [rounds [workers]]" sets the number of rounds and runs one worker count if given;
// "thread_pool_bench ours [tasks [workers]]" runs only the framework's pools (for profiling), with
// fewer tasks and one worker count if given.
int main(int argc, char** argv) {
  const bool oursOnly = argc > 1 && std::string(argv[1]) == "ours";
  if (!oursOnly && argc > 1) kRounds = std::max(1, std::stoi(argv[1]));
  if (oursOnly && argc > 2) kTasks = static_cast<std::uint32_t>(std::stoul(argv[2]));
  const std::uint32_t onlyWorkers = argc > 3 || (!oursOnly && argc > 2)
                                        ? static_cast<std::uint32_t>(std::stoul(argv[oursOnly ? 3 : 2]))
                                        : 0;
  PoolServices services;
  {
    iface_ptr_t<IThreadManagerConstruct> construct;
    Check(system_module::CreateSystemObject(&services.locator, kThreadManagerClassId, IThreadManagerConstruct::Iid,
                                            construct.put_void()) == sOk,
          "thread manager");
    const ThreadManagerSettings settings{10000000, 60000};
    Check(construct->Construct(&settings) == sOk, "thread manager Construct");
    Check(construct->QueryInterface(IThreadManager::Iid, services.manager.put_void()) == sOk, "IThreadManager");
    services.locator.Add(services.manager.get());
  }

  std::printf("%u empty tasks, medians of %d interleaved rounds, ns per task; asio's time over ours per round "
              "(median, lowest - highest), beside asio with empty lambdas and asio running the same runnables\n",
              kTasks, kRounds);
  std::printf("%-8s %-16s %8s %8s %9s %24s %24s\n", "workers", "pool", "added", "all run", "switches",
              "asio / ours", "asio runnables / ours");
  Runnables shared;
  Runnables own;
  own.own = std::make_unique<EmptyRunnable[]>(kTasks);
  for (const std::uint32_t workers : {1u, 8u}) {
    if (onlyWorkers != 0 && workers != onlyWorkers) continue;
    Figures pool1, pool2, pool1Own, pool2Own, asio, asioRunnables;
    for (int round = 0; round < kRounds; ++round) {
      RunPool1(services, workers, shared, pool1);
      RunPool2(services, workers, shared, pool2);
      RunPool1(services, workers, own, pool1Own);
      RunPool2(services, workers, own, pool2Own);
      if (oursOnly) continue;
      RunAsio(workers, asio);
      RunAsioRunnables(workers, asioRunnables);
    }
    const auto ratio = [&](const Figures& peer, const Figures& ours) {
      std::vector<double> ratios;
      for (std::size_t round = 0; round < ours.done.size(); ++round) ratios.push_back(peer.done[round] / ours.done[round]);
      std::printf(" %8.2f %6.2f - %5.2f", Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    };
    const auto print = [&](const char* name, const Figures& figures, bool ours) {
      std::printf("%-8u %-16s %8.1f %8.1f %9.2f", workers, name, NanosecondsPer(Median(figures.added), kTasks),
                  NanosecondsPer(Median(figures.done), kTasks), Median(figures.switches) * 1000 / kTasks);
      if (ours && !oursOnly) {
        ratio(asio, figures);
        ratio(asioRunnables, figures);
      }
      std::printf("\n");
    };
    print("ThreadPool1", pool1, true);
    print("ThreadPool2", pool2, true);
    print("ThreadPool1 own", pool1Own, true);
    print("ThreadPool2 own", pool2Own, true);
    if (oursOnly) continue;
    print("asio", asio, false);
    print("asio runnables", asioRunnables, false);
  }

  iface_ptr_t<IShutdown> shutdown;
  Check(services.manager->QueryInterface(IShutdown::Iid, shutdown.put_void()) == sOk, "manager shutdown");
  shutdown->Shutdown();
  return 0;
}
