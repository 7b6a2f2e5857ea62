/*
 * Carries remoting calls between two ends in one process. A link owns both ends, a table of stubs
 * by handle and one job queue for each end. A sending end looks up the stub, fills a Job on its
 * own stack and hands it to Call, which runs it on the serving end's thread, or directly if the
 * options say so. Registering adds references to the table, releasing proxies takes them away, and
 * a stub goes with its last one. Disconnect stops the threads first and then empties the table,
 * after which sends fail.
 */
#include <loopback_transport/loopback_transport.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/ps_factory_registry.h>
#include <component/uvo/util/rtl_impl/remote/call_protocol.h>
#include <component/uvo/util/rtl_impl/remote/message_rope.h>

#include <pal/windows.h>

#include <thread_safety/thread_safety.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace uvo::loopback {
namespace {

using remoting::ByteVector;
using remoting::FileList;

// Raised when a thread is started and lowered once it is joined, so a pair with serving threads
// adds 2 until it is disconnected.
std::atomic<std::uint32_t> servingThreads{0};

// Objects that answer it travel by value; their handles carry bit 62.
constexpr iid_t kMarshalByValueIid = 0x3D9008F7;
// The sixth handle given out, if by value, is thus 0x4000000000000006, and UnmarshalObject tells
// the two kinds apart by this bit alone.
constexpr std::uint64_t kByValueBit = std::uint64_t{1} << 62;

// What one registered stub is reached through; copies hold their own references.
struct StubTarget {
  // In a table record flat or rope or both are set, and state may be null. In a job, Acquire fills
  // at most one of the three.
  iface_ptr_t<IObjectStub2> flat;
  iface_ptr_t<remoting::IObjectStub3> rope;
  iface_ptr_t<remoting::IMarshalledStateSource> state;
};

// One entry of the stub table, unique for its owner, identity and interface id. It is erased when
// references reaches 0.
struct StubRecord {
  int owner;  // the end that serves it
  iid_t iid;
  // Keeps the object alive while index_ holds its bare address as part of a key, so the address
  // can't be reused by another object.
  iface_ptr_t<IObject> identity;
  StubTarget target;
  std::uint32_t references;  // held by the other end
};

enum class RequestForm : std::uint8_t { Flat, Rope, State };

// A flat or rope request up to this size is copied into the job itself rather than onto the heap.
constexpr std::uint32_t kSmallRequest = 128;

// One request crossing to the serving end. Only the bytes (and duplicated
// files) cross; the caller copies them in and out.
struct Job {
  // A job lives on its caller's stack and the queues hold only its address. That works because
  // Call doesn't return a queued job before done is set.
  StubTarget target;
  remoting::IConnection* servingEnd = nullptr;
  std::uint32_t methodId = 0;
  RequestForm form = RequestForm::Flat;
  ByteVector request;
  // A small request, instead of `request`.
  std::uint32_t smallSize = 0;
  bool small = false;
  // Left uninitialised; only the first smallSize bytes mean anything, and only when small is true.
  unsigned char smallRequest[kSmallRequest];
  ByteVector reply;
  // The caller's packet, which a rope stub's reply is copied into; else the reply is in `reply`.
  remoting::OutPacket* ropeReply = nullptr;
  FileList files;
  result_t result = sOk;
  // Set in RunFront and read in Call, both under queueMutex_.
  bool done = false;

  const unsigned char* RequestData() const noexcept { return small ? smallRequest : request.data(); }
  std::uint32_t RequestSize() const noexcept { return small ? smallSize : static_cast<std::uint32_t>(request.size()); }
};

// Stream 1 of `rope` into `target` as its own copy, in one leaf.
result_t CopyStream(const rope_v1::ChunkNode* rope, remoting::OutPacket& target) noexcept {
  // These bound the bytes when the stream lies in a single chunk, which saves joining it in a
  // vector first.
  const unsigned char* first = nullptr;
  const unsigned char* second = nullptr;
  if (remoting::StreamInOneChunk(rope, remoting::stream_ids::RequestData, &first, &second))
    return target.AppendCopy(first, static_cast<std::uint32_t>(second - first), remoting::stream_ids::RequestData);
  ByteVector joined;
  const result_t result = remoting::ReadStreamToVector(rope, remoting::stream_ids::RequestData, joined);
  if (UVO_FAILED(result)) return result;
  return target.AddNodeWithData(std::move(joined), remoting::stream_ids::RequestData);
}

result_t FindFactory(IServiceLocator* locator, iid_t iid, iface_ptr_t<IPSFactory>& factory) noexcept {
  iface_ptr_t<IPSFactoryRegistry> registry;
  result_t result = TryGetInterface(registry, locator);
  if (UVO_FAILED(result)) return result;
  iface_ptr_t<IObject> found;
  result = registry->GetFactory(iid, found.put());
  if (UVO_FAILED(result)) return result;
  // Success with a null factory counts as not found, so the query below never runs on null.
  if (!found) return eNotFound;
  return found->QueryInterface(IPSFactory::Iid, factory.put_void());
}

result_t DuplicateFiles(const FileList& source, FileList& target) {
  target.reserve(source.size());
  for (const remoting::FileHandle& file : source) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    // An invalid handle is passed on as an invalid one instead of being skipped, so the files keep
    // their count and positions.
    if (file.Get() != INVALID_HANDLE_VALUE && !DuplicateHandle(GetCurrentProcess(), file.Get(), GetCurrentProcess(),
                                                               &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return ResultFromWin32Error(GetLastError());
    }
    target.push_back(remoting::FileHandle(copy));
  }
  return sOk;
}

// Runs without any lock of the link held, because the stub may call back into the link. The
// outcome, failures included, ends up in job.result for the sender to read.
void RunJob(Job& job) noexcept {
  job.result = Guarded([&]() -> result_t {
    const auto size = job.RequestSize();
    if (job.form == RequestForm::State) {
      remoting::MarshalledState state;
      remoting::StateContext context;
      context.object = job.servingEnd;
      result_t result = job.target.state->GetMarshalledState(context, &state);
      if (UVO_FAILED(result)) return result;
      job.reply.AssignRange(state.data.begin(), state.data.end());
      return DuplicateFiles(state.files, job.files);
    }
    // The target decides the path here, not job.form: a flat request can reach a stub that only
    // has rope, and the other way round.
    if (job.target.flat)
      return job.target.flat->Invoke(job.methodId, job.RequestData(), size, &job.reply, job.servingEnd);
    // The leaf is built over the job's own bytes, which outlive the Invoke call.
    const rope_v1::ChunkNode request =
        rope_v1::MakeLeaf(job.RequestData(), job.RequestData() + size, remoting::stream_ids::RequestData);
    remoting::OutPacket reply;
    const result_t result = job.target.rope->Invoke(job.methodId, &request, &reply, job.servingEnd);
    if (UVO_FAILED(result)) return result;
    // reply dies with this function, so its stream is copied out: into the sender's packet for a
    // rope request, else into job.reply.
    if (job.ropeReply != nullptr) return CopyStream(reply.Root(), *job.ropeReply);
    return remoting::ReadStreamToVector(reply.Root(), remoting::stream_ids::RequestData, job.reply);
  });
}

class Link;

// One end of the pair. Its reference count is the pair's.
class End final : public remoting::IConnection,
                  public remoting::IRopeTransport,
                  public remoting::IStubRegistry,
                  public remoting::IStubRegistry2,
                  public remoting::ISyncRpcWithFiles,
                  public remoting::IStubHostConnection {
 public:
  // Runs while the link itself is still being constructed, so it may only store the reference and
  // not call through it.
  End(Link& link, int side, IServiceLocator* locator) noexcept : link_(link), side_(side), locator_(locator) {}

  std::int32_t AddRef() noexcept override;
  std::int32_t Release() noexcept override;
  result_t QueryInterface(iid_t iid, void** out) noexcept override;

  result_t Reserved1() noexcept override { return eNotImplemented; }
  result_t Reserved2() noexcept override { return eNotImplemented; }
  result_t Reserved3() noexcept override { return eNotImplemented; }
  result_t Reserved4() noexcept override { return eNotImplemented; }
  result_t Reserved5() noexcept override { return eNotImplemented; }
  result_t Reserved6() noexcept override { return eNotImplemented; }
  result_t Reserved7() noexcept override { return eNotImplemented; }

  result_t SendReceive(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t methodId, std::uint32_t size,
                       const void* data, ByteVector* reply) noexcept override;
  result_t ReleaseHandle(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t count) noexcept override;
  result_t SendReceiveWithRopes(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t methodId,
                                const rope_v1::ChunkNode* request, remoting::OutPacket* reply) noexcept override;
  result_t SendReceiveWithFiles(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t methodId,
                                std::uint32_t size, const void* data, const FileList* files, ByteVector* reply,
                                FileList* receivedFiles) noexcept override;

  result_t RegisterStub(iid_t iid, IObject* object, std::uint64_t* handle) noexcept override;
  result_t MarshalObject(iid_t iid, IObject* object, std::uint64_t* handle) noexcept override;
  result_t CreateProxy(std::uint32_t handleLow, std::uint32_t handleHigh, iid_t iid, void** out) noexcept override;
  result_t UnmarshalObject(std::uint32_t handleLow, std::uint32_t handleHigh, iid_t iid, void** out) noexcept override;
  std::int32_t OnProxyReleased(std::uint32_t handleLow, std::uint32_t handleHigh) noexcept override;
  result_t ReplaceProxy(std::uint32_t handleLow, std::uint32_t handleHigh, iid_t iid,
                        IObject* object) noexcept override;

  IServiceLocator* Locator() const noexcept { return locator_.get(); }

 private:
  // A plain reference, as the ends are members of the link and never outlive it.
  Link& link_;
  const int side_;
  iface_ptr_t<IServiceLocator> locator_;
};

class Link : public ILoopbackControl {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, ILoopbackControl>, InterfaceEntry<ILoopbackControl::Iid, ILoopbackControl>>;

  Link(IServiceLocator* first, IServiceLocator* second, const Options& options)
      : options_(options), ends_{{*this, 0, first}, {*this, 1, second}} {}
  // The ends refer to this very object, so a copy would have ends that belong to another link.
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Starts the threads outside the constructor, once the members that Serve touches have been
  // built. With CallerThread there is nothing to start.
  result_t FinalConstruct() noexcept {
    if (options_.serving != Serving::TransportThread) return sOk;
    return Guarded([&] {
      for (int side = 0; side < 2; ++side) {
        servers_[side] = std::thread([this, side] { Serve(side); });
        serverIds_[side].store(servers_[side].get_id());
        ++servingThreads;
      }
      return sOk;
    });
  }

  ~Link() { (void)Disconnect(); }

  End& EndOf(int side) noexcept { return ends_[side]; }

  // Refuses new jobs, waits until the threads have drained their queues, then empties the tables.
  // A second call finds no threads and empty tables and gives sOk again.
  result_t Disconnect() noexcept override {
    std::thread servers[2];
    {
      tsa::Lock lock(queueMutex_);
      // A serving thread would have to join itself below, so it is turned away before anything has
      // changed.
      if (OnServingThread() >= 0) return eInvalidState;
      stopping_ = true;
      // Taking the threads out under the lock means that of two concurrent callers only one joins
      // them.
      std::swap(servers, servers_);
    }
    queueChanged_.notify_all();
    for (int side = 0; side < 2; ++side) {
      if (servers[side].joinable()) {
        servers[side].join();
        serverIds_[side].store(std::thread::id());
        --servingThreads;
      }
    }
    std::unordered_map<std::uint64_t, StubRecord> dropped;
    std::map<std::tuple<int, IObject*, iid_t>, std::uint64_t> droppedIndex;
    std::map<std::pair<int, std::uint64_t>, iface_ptr_t<IObject>> droppedStandIns;
    {
      tsa::Lock lock(tableMutex_);
      // Set in the same locked step that empties the tables, so no Register can slip a stub in
      // afterwards.
      disconnected_ = true;
      dropped.swap(stubs_);
      droppedIndex.swap(index_);
      droppedStandIns.swap(standIns_);
    }
    return sOk;  // the stubs go here, outside the lock: they may call back
  }

  std::uint32_t RemoteReferences(std::uint32_t side, std::uint64_t handle) noexcept override {
    tsa::Lock lock(tableMutex_);
    const auto found = stubs_.find(handle);
    // An owner holds no remote references on its own stub, so asking for its side gives 0.
    if (found == stubs_.end() || found->second.owner == static_cast<int>(side)) return 0;
    return found->second.references;
  }

  std::uint32_t StubCount() noexcept override {
    tsa::Lock lock(tableMutex_);
    return static_cast<std::uint32_t>(stubs_.size());
  }

  // The entry of the stub that `caller` reaches through `handle`, served by
  // the other end: only the one that `form` uses is held.
  result_t Acquire(int caller, std::uint64_t handle, RequestForm form, StubTarget& target) noexcept {
    tsa::Lock lock(tableMutex_);
    if (disconnected_) return uvo::eRemoteCallFailed;
    const auto found = stubs_.find(handle);
    if (found == stubs_.end() || found->second.owner == caller) return eNotFound;
    // A flat request takes flat if the stub has it and rope otherwise; a rope request prefers rope
    // in the same way. The references copied here keep the stub alive if another thread drops its
    // last handle during the call. For State the copy may be null, which the sender has to check.
    const StubTarget& stub = found->second.target;
    if (form == RequestForm::State) {
      target.state = stub.state;
    } else if (stub.flat && (form == RequestForm::Flat || !stub.rope)) {
      target.flat = stub.flat;
    } else {
      target.rope = stub.rope;
    }
    return sOk;
  }

  // Runs the job on the serving end's thread (or here) and waits for it.
  void Call(int servingSide, Job& job) noexcept {
    // Nothing is queued in this mode and stopping_ isn't looked at; after a disconnect, Acquire is
    // what refuses the call.
    if (options_.serving == Serving::CallerThread) {
      RunJob(job);
      return;
    }
    const int own = OnServingThread();
    tsa::UniqueLock lock(queueMutex_);
    // Reached when the disconnect began after Acquire had succeeded. A job queued now might find
    // no thread left to run it, and its caller would wait forever.
    if (stopping_) {
      job.result = uvo::eRemoteCallFailed;
      return;
    }
    queues_[servingSide].push_back(&job);
    // Idle serving threads and waiting callers share one condition variable, so waking just one
    // could pick a thread that has no use for this job.
    queueChanged_.notify_all();
    // A serving thread that waits keeps serving its own end: a nested call
    // back to it would otherwise wait for itself.
    while (!job.done) {
      // Say end 0's thread calls end 1, whose stub calls end 0 again: that job lands in
      // queues_[0], whose only thread is waiting right here with own at 0. Running it lets end 1
      // finish and set done for the outer job. Threads with own at -1 just wait.
      if (own >= 0 && !queues_[own].empty()) {
        RunFront(own, lock);
        continue;
      }
      queueChanged_.wait(lock.native());
    }
  }

  // Finds or makes the stub for one interface of an object on `side`. Registering the same object
  // and interface id twice gives the same handle with references at 2, so two have to be dropped
  // before the stub goes. The factory runs without the lock, which is why the index is searched
  // once before it and again after it.
  result_t Register(int side, iid_t iid, IObject* object, std::uint64_t* handle, bool byValue = false) noexcept {
    if (handle == nullptr) return eInvalidArgument;
    *handle = 0;
    if (object == nullptr) return eInvalidArgument;
    iface_ptr_t<IObject> identity;
    // Asking for IObject gives one pointer for the object whichever interface it came in through,
    // so the key matches on later calls.
    result_t result = object->QueryInterface(IObject::Iid, identity.put_void());
    if (UVO_FAILED(result)) return result;
    const auto key = std::make_tuple(side, identity.get(), iid);
    if (AddReferenceToExisting(key, handle)) return sOk;

    iface_ptr_t<IPSFactory> factory;
    result = FindFactory(ends_[side].Locator(), iid, factory);
    if (UVO_FAILED(result)) return result;
    iface_ptr_t<IObject> stub;
    result = factory->CreateStub(iid, object, stub.put_void());
    if (UVO_FAILED(result)) return result;
    if (!stub) return eUnexpected;
    StubRecord record{side, iid, identity, {}, 1};
    record.target.flat = query_interface_cast<IObjectStub2>(stub.get());
    record.target.rope = query_interface_cast<remoting::IObjectStub3>(stub.get());
    record.target.state = query_interface_cast<remoting::IMarshalledStateSource>(stub.get());
    // A state source alone isn't enough, as ordinary calls need flat or rope; Acquire relies on
    // one of them being there.
    if (!record.target.flat && !record.target.rope) return eNoInterface;

    return Guarded([&] {
      tsa::Lock lock(tableMutex_);
      // The link may have been disconnected while the factory ran; the new stub then goes with
      // `record`.
      if (disconnected_) return uvo::eRemoteCallFailed;
      // Another thread may have registered the same facet meanwhile.
      if (const auto found = index_.find(key); found != index_.end()) {
        ++stubs_.at(found->second).references;
        *handle = found->second;
        return sOk;  // our stub goes with `record`, outside the lock
      }
      // Counting starts at 1, which keeps 0 free as the handle of a null object. The bit is added
      // after counting, so both kinds of handle draw from one sequence.
      const std::uint64_t created = nextHandle_++ | (byValue ? kByValueBit : 0);
      stubs_.emplace(created, std::move(record));
      index_.emplace(key, created);
      *handle = created;
      return sOk;
    });
  }

  // Drops `count` references of `caller` on the other end's stub.
  result_t Drop(int caller, std::uint64_t handle, std::uint32_t count) noexcept {
    // Declared outside the locked block, so the stub moved into it outlives the lock.
    StubRecord dropped{};
    {
      tsa::Lock lock(tableMutex_);
      const auto found = stubs_.find(handle);
      if (found == stubs_.end() || found->second.owner == caller)
        return disconnected_ ? uvo::eRemoteCallFailed : eNotFound;
      StubRecord& record = found->second;
      // With references at 2, a count of 3 is refused and changes nothing, 1 leaves the stub in
      // place, and 2 erases it.
      if (count == 0 || count > record.references) return eInvalidArgument;
      record.references -= count;
      if (record.references != 0) return sOk;
      // Has to come before the move below, which takes identity, a part of the key, out of the
      // record.
      index_.erase(std::make_tuple(record.owner, record.identity.get(), record.iid));
      dropped = std::move(record);
      stubs_.erase(found);
    }
    return sOk;  // the stub goes here, outside the lock
  }

  // The object that stands for a by-value handle on `side` while it is being
  // unmarshalled: first the temporary proxy, then what ReplaceProxy puts there.
  void SetStandIn(int side, std::uint64_t handle, iface_ptr_t<IObject> object) {
    // Declared before `lock` and so destroyed after it; swapping these two lines would release the
    // old object with the table locked.
    iface_ptr_t<IObject> previous;
    tsa::Lock lock(tableMutex_);
    auto& slot = standIns_[std::make_pair(side, handle)];
    previous = std::move(slot);
    slot = std::move(object);
  }
  result_t ReplaceStandIn(int side, std::uint64_t handle, IObject* object) noexcept {
    iface_ptr_t<IObject> previous;
    tsa::Lock lock(tableMutex_);
    const auto found = standIns_.find(std::make_pair(side, handle));
    // Only a handle that is being unmarshalled on this side has a slot, so a replacement at
    // another time is refused.
    if (found == standIns_.end()) return eNotFound;
    previous = std::move(found->second);
    found->second = iface_ptr_t<IObject>(object);
    return sOk;
  }
  void DropStandIn(int side, std::uint64_t handle) noexcept {
    iface_ptr_t<IObject> previous;
    tsa::Lock lock(tableMutex_);
    const auto found = standIns_.find(std::make_pair(side, handle));
    if (found == standIns_.end()) return;
    previous = std::move(found->second);
    standIns_.erase(found);
  }

  // Whether `caller` may name `handle` as a stub of the other end.
  bool IsRemote(int caller, std::uint64_t handle) noexcept {
    tsa::Lock lock(tableMutex_);
    const auto found = stubs_.find(handle);
    return found != stubs_.end() && found->second.owner != caller;
  }

 private:
  bool AddReferenceToExisting(const std::tuple<int, IObject*, iid_t>& key, std::uint64_t* handle) noexcept {
    tsa::Lock lock(tableMutex_);
    // A handle found in the index has an entry in stubs_ too, as Drop and Disconnect remove both
    // under one lock; at() counts on that.
    const auto found = index_.find(key);
    if (found == index_.end()) return false;
    ++stubs_.at(found->second).references;
    *handle = found->second;
    return true;
  }

  // The end whose serving thread this is, -1 on any other thread.
  int OnServingThread() const noexcept {
    const std::thread::id self = std::this_thread::get_id();
    for (int side = 0; side < 2; ++side) {
      // A slot without a thread holds the default id, which no running thread has, so it never
      // matches.
      if (serverIds_[side].load() == self) return side;
    }
    return -1;
  }

  // Lets `lock` go around the job, which the analysis cannot follow through a reference.
  void RunFront(int side, tsa::UniqueLock& lock) noexcept TSA_REQUIRES(queueMutex_) TSA_NO_ANALYSIS {
    // The job leaves the queue before the lock is let go, so no other thread can run it as well.
    Job* job = queues_[side].front();
    queues_[side].pop_front();
    lock.unlock();
    RunJob(*job);
    lock.lock();
    // Set only with the lock held again, and `job` isn't touched after it: once the lock is free,
    // the caller may return and the job on its stack is gone.
    job->done = true;
    queueChanged_.notify_all();
  }

  void Serve(int side) noexcept {
    tsa::UniqueLock lock(queueMutex_);
    for (;;) {
      // Jobs queued before the stop are still run, because the thread leaves only when its queue
      // is empty. That way each waiting caller gets its answer before Disconnect can join the
      // thread.
      queueChanged_.wait(lock.native(), [&]() TSA_REQUIRES(queueMutex_) { return stopping_ || !queues_[side].empty(); });
      if (queues_[side].empty()) return;  // stopping, and nothing left to answer
      RunFront(side, lock);
    }
  }

  const Options options_;
  End ends_[2];

  tsa::Mutex tableMutex_;
  std::unordered_map<std::uint64_t, StubRecord> stubs_ TSA_GUARDED_BY(tableMutex_);
  std::map<std::tuple<int, IObject*, iid_t>, std::uint64_t> index_ TSA_GUARDED_BY(tableMutex_);
  std::map<std::pair<int, std::uint64_t>, iface_ptr_t<IObject>> standIns_ TSA_GUARDED_BY(tableMutex_);
  std::uint64_t nextHandle_ TSA_GUARDED_BY(tableMutex_) = 1;
  bool disconnected_ TSA_GUARDED_BY(tableMutex_) = false;

  tsa::Mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<Job*> queues_[2] TSA_GUARDED_BY(queueMutex_);
  bool stopping_ TSA_GUARDED_BY(queueMutex_) = false;
  std::thread servers_[2];
  // Read without the lock; cleared once joined, as ids are reused.
  std::atomic<std::thread::id> serverIds_[2];
};

// Both ends and the control interface share the link's count, so holding one end keeps the other
// end and the stub table alive too.
std::int32_t End::AddRef() noexcept {
  return static_cast<ILoopbackControl&>(link_).AddRef();
}
std::int32_t End::Release() noexcept {
  return static_cast<ILoopbackControl&>(link_).Release();
}

result_t End::QueryInterface(iid_t iid, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  switch (iid) {
    // Each interface is a separate base with its own address, so each case casts to the type that
    // was asked for. IObject goes through IConnection, which gives an end one fixed identity
    // pointer.
    case IObject::Iid:
    case remoting::IConnection::Iid:
      *out = static_cast<remoting::IConnection*>(this);
      break;
    case remoting::IRopeTransport::Iid:
      *out = static_cast<remoting::IRopeTransport*>(this);
      break;
    case remoting::IStubRegistry::Iid:
      *out = static_cast<remoting::IStubRegistry*>(this);
      break;
    case remoting::IStubRegistry2::Iid:
      *out = static_cast<remoting::IStubRegistry2*>(this);
      break;
    case remoting::ISyncRpcWithFiles::Iid:
      *out = static_cast<remoting::ISyncRpcWithFiles*>(this);
      break;
    case remoting::IStubHostConnection::Iid:
      *out = static_cast<remoting::IStubHostConnection*>(this);
      break;
    // This interface belongs to the link and not to the end, so either end hands out the same
    // object. The AddRef below still fits, as an end's count is the link's.
    case ILoopbackControl::Iid:
      *out = static_cast<ILoopbackControl*>(&link_);
      break;
    default:
      *out = nullptr;
      return eNoInterface;
  }
  AddRef();
  return sOk;
}

result_t End::SendReceive(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t methodId, std::uint32_t size,
                          const void* data, ByteVector* reply) noexcept {
  if (reply == nullptr || (data == nullptr && size != 0)) return eInvalidArgument;
  return Guarded([&] {
    Job job;
    job.form = RequestForm::Flat;
    const result_t found = link_.Acquire(side_, remoting::MakeHandle(handleLow, handleHigh), job.form, job.target);
    if (UVO_FAILED(found)) return found;
    job.servingEnd = &link_.EndOf(1 - side_);
    job.methodId = methodId;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size <= kSmallRequest) {
      job.small = true;
      job.smallSize = size;
      // memcpy may not be given a null pointer even for 0 bytes, and data may be null when size is
      // 0.
      if (size != 0) std::memcpy(job.smallRequest, bytes, size);
    } else {
      job.request.AssignRange(bytes, bytes + size);
    }
    link_.Call(1 - side_, job);
    // Checked before reply is written, so a failed call leaves the caller's vector as it was.
    if (UVO_FAILED(job.result)) return job.result;
    reply->AssignRange(job.reply.begin(), job.reply.end());
    // The stub's own code is handed on, so a success other than sOk still reaches the caller.
    return job.result;
  });
}

result_t End::SendReceiveWithRopes(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t methodId,
                                   const rope_v1::ChunkNode* request, remoting::OutPacket* reply) noexcept {
  if (reply == nullptr) return eInvalidArgument;
  return Guarded([&] {
    Job job;
    job.form = RequestForm::Rope;
    result_t result = link_.Acquire(side_, remoting::MakeHandle(handleLow, handleHigh), job.form, job.target);
    if (UVO_FAILED(result)) return result;
    job.servingEnd = &link_.EndOf(1 - side_);
    job.methodId = methodId;
    const unsigned char* first = nullptr;
    const unsigned char* second = nullptr;
    // The length is compared in 64 bits before it is narrowed: 4294967306 bytes would otherwise
    // shrink to 10 and pass as small.
    if (remoting::StreamInOneChunk(request, remoting::stream_ids::RequestData, &first, &second) &&
        static_cast<std::uint64_t>(second - first) <= kSmallRequest) {
      job.small = true;
      job.smallSize = static_cast<std::uint32_t>(second - first);
      if (job.smallSize != 0) std::memcpy(job.smallRequest, first, job.smallSize);
    } else {
      result = remoting::ReadStreamToVector(request, remoting::stream_ids::RequestData, job.request);
      if (UVO_FAILED(result)) return result;
    }
    // A rope stub answers straight into the caller's packet; a flat one into job.reply.
    if (job.target.rope) job.ropeReply = reply;
    // Blocks until the job is done, so a rope reply may be written into the caller's packet from
    // the serving thread in the meantime.
    link_.Call(1 - side_, job);
    if (UVO_FAILED(job.result)) return job.result;
    // The packet is filled already in that case; a flat stub's bytes still have to be moved into
    // it as one node.
    if (job.ropeReply != nullptr) return job.result;
    result = reply->AddNodeWithData(std::move(job.reply), remoting::stream_ids::RequestData);
    return UVO_FAILED(result) ? result : job.result;
  });
}

result_t End::SendReceiveWithFiles(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t methodId,
                                   std::uint32_t size, const void* data, const FileList* files, ByteVector* reply,
                                   FileList* receivedFiles) noexcept {
  if (reply == nullptr || receivedFiles == nullptr || (data == nullptr && size != 0)) return eInvalidArgument;
  // No serving entry takes files in; refusing them beats dropping them.
  if (files != nullptr && !files->empty()) return eNotSupported;
  return Guarded([&] {
    Job job;
    job.form = RequestForm::State;
    const result_t found = link_.Acquire(side_, remoting::MakeHandle(handleLow, handleHigh), job.form, job.target);
    if (UVO_FAILED(found)) return found;
    // Acquire succeeds for a stub without a state source as well and leaves this null.
    if (!job.target.state) return eNotSupported;
    job.servingEnd = &link_.EndOf(1 - side_);
    job.methodId = methodId;
    const auto* bytes = static_cast<const unsigned char*>(data);
    job.request.AssignRange(bytes, bytes + size);
    link_.Call(1 - side_, job);
    if (UVO_FAILED(job.result)) return job.result;
    reply->AssignRange(job.reply.begin(), job.reply.end());
    // Room is made first so that the loop doesn't have to allocate between files. They go after
    // those the caller already has in the list.
    receivedFiles->reserve(receivedFiles->size() + job.files.size());
    for (remoting::FileHandle& file : job.files) receivedFiles->push_back(std::move(file));
    return job.result;
  });
}

result_t End::ReleaseHandle(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t count) noexcept {
  return link_.Drop(side_, remoting::MakeHandle(handleLow, handleHigh), count);
}

result_t End::RegisterStub(iid_t iid, IObject* object, std::uint64_t* handle) noexcept {
  return link_.Register(side_, iid, object, handle);
}

result_t End::MarshalObject(iid_t iid, IObject* object, std::uint64_t* handle) noexcept {
  if (handle == nullptr) return eInvalidArgument;
  // Null travels as handle 0 with success, and UnmarshalObject turns 0 back into null.
  if (object == nullptr) {
    *handle = 0;
    return sOk;
  }
  iface_ptr_t<IObject> byValue;
  (void)object->QueryInterface(kMarshalByValueIid, byValue.put_void());
  // The by-value id takes the place of iid in the table key, so an object sent for several
  // interfaces shares one by-value handle. The interface wanted is asked for on the receiving
  // side, in UnmarshalObject.
  if (byValue) {
    return link_.Register(side_, kMarshalByValueIid, byValue.get(), handle, true);
  }
  return link_.Register(side_, iid, object, handle);
}

result_t End::CreateProxy(std::uint32_t handleLow, std::uint32_t handleHigh, iid_t iid, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  // An end's own handles are refused, as a proxy here sends to the other end, which doesn't serve
  // them.
  if (!link_.IsRemote(side_, remoting::MakeHandle(handleLow, handleHigh))) return eNotFound;
  iface_ptr_t<IPSFactory> factory;
  const result_t result = FindFactory(locator_.get(), iid, factory);
  if (UVO_FAILED(result)) return result;
  return factory->CreateProxy(iid, this, handleLow, handleHigh, out);
}

result_t End::UnmarshalObject(std::uint32_t handleLow, std::uint32_t handleHigh, iid_t iid, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (handleLow == 0 && handleHigh == 0) return sOk;
  const std::uint64_t handle = remoting::MakeHandle(handleLow, handleHigh);
  if ((handle & kByValueBit) == 0) return CreateProxy(handleLow, handleHigh, iid, out);
  // By value: the first query on the temporary proxy fetches the state and
  // puts the re-created object in its place (ReplaceProxy); the handle's
  // reference is not needed after that.
  iface_ptr_t<IObject> standIn;
  // The temporary proxy is made for the id that the stub was registered under, not for the
  // interface the caller wants.
  result_t result = CreateProxy(handleLow, handleHigh, kMarshalByValueIid, standIn.put_void());
  if (UVO_FAILED(result)) return result;
  result = Guarded([&] {
    // The slot has to exist before the query below, or ReplaceProxy would give eNotFound. The
    // local standIn keeps a reference of its own, so the proxy survives being replaced in the
    // middle of its own QueryInterface.
    link_.SetStandIn(side_, handle, standIn);
    return sOk;
  });
  if (UVO_SUCCEEDED(result)) result = standIn->QueryInterface(iid, out);
  // The clean-up runs after a failed query as well, so no slot stays behind for the handle.
  link_.DropStandIn(side_, handle);
  (void)link_.Drop(side_, handle, 1);
  return result;
}

std::int32_t End::OnProxyReleased(std::uint32_t handleLow, std::uint32_t handleHigh) noexcept {
  // The proxy's reference on the stub goes with it; the proxy itself is not kept.
  (void)link_.Drop(side_, remoting::MakeHandle(handleLow, handleHigh), 1);
  return 0;
}

result_t End::ReplaceProxy(std::uint32_t handleLow, std::uint32_t handleHigh, iid_t, IObject* object) noexcept {
  if (object == nullptr) return eInvalidArgument;
  return link_.ReplaceStandIn(side_, remoting::MakeHandle(handleLow, handleHigh), object);
}

}  // namespace

result_t CreateConnectionPair(IServiceLocator* firstLocator, IServiceLocator* secondLocator, const Options& options,
                              iface_ptr_t<remoting::IConnection>& first,
                              iface_ptr_t<remoting::IConnection>& second) noexcept {
  // Cleared first, so a failure below leaves both pointers empty whatever they held before.
  first.reset();
  second.reset();
  if (firstLocator == nullptr || secondLocator == nullptr) return eInvalidArgument;
  iface_ptr_t<ILoopbackControl> control;
  const result_t result =
      CreateObjectInstance<Link, SimpleObjectFactory>(nullptr, control, firstLocator, secondLocator, options);
  if (UVO_FAILED(result)) return result;
  // The object was just created as a Link, which makes the downcast valid. `control` keeps it
  // alive until both ends have been taken.
  auto& link = static_cast<Link&>(*control);
  first = iface_ptr_t<remoting::IConnection>(&link.EndOf(0));
  second = iface_ptr_t<remoting::IConnection>(&link.EndOf(1));
  return sOk;
}

std::uint32_t ServingThreadCount() noexcept {
  return servingThreads.load();
}

result_t Disconnect(remoting::IConnection* connection) noexcept {
  // The pointer holds a reference of its own, so the link lasts through its Disconnect even if a
  // dropped stub gives up the last other one.
  const auto control = query_interface_cast<ILoopbackControl>(connection);
  if (!control) return eNoInterface;
  return control->Disconnect();
}

}  // namespace uvo::loopback
