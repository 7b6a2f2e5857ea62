/*
 * Checks pass-by-value marshalling from three sides: a stub that hands out an object's state, a
 * proxy that rebuilds the object from such state against a scripted peer, and both ends joined by
 * a loopback transport. On the sending side a payload makes a state provider, which fills in a
 * class id, raw bytes and a duplicated file handle. On the receiving side an object factory double
 * gives a class factory, which builds a new local payload from that state. Both sides write to
 * plain log structs, which the tests read afterwards and also set beforehand to make a chosen step
 * fail. The fixtures put their services in a locator before a stub or proxy is made, and on
 * teardown compare allocator blocks and reference counts with their starting values.
 */
#include "by_value.h"

#include "remoting/by_value_peer.h"
#include "remoting/loopback_rig.h"
#include "remoting/proxy_test_support.h"
#include "support/serializer_services.h"
#include "support/temp_directory.h"
#include "support/test_services.h"

#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/serialization/schedule_records.h>
#include <component/uvo/system/ps_factory_registry.h>
#include <component/uvo/util/rtl_impl/remote/argument_signatures.h>
#include <component/uvo/util/rtl_impl/remote/marshal_by_value.h>
#include <component/uvo/util/rtl_impl/remote/proxy_object.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace uvo::remoting::test {
namespace {

using detail::ByValueRow;
using detail::kReleaseStateMethod;
using detail::PSMap;
using detail::PSMapRow;

// The stub puts this id in front of the payload's bytes, lowest byte first, so the tests spell it
// E5 55 1A 0C.
constexpr clsid_t kPayloadClass = 0x0C1A55E5;

// Descriptors open in this process; a file's descriptor closes with the last handle on it.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  // The iterator holds a descriptor of its own while it walks the directory, so the count is one
  // too high. Each reading has the same excess, so two readings can be compared but a single one
  // says little.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A file with `text`, opened for reading: the only handle on it.
HANDLE OpenFileWith(const uvo::test::TempDirectory& directory, const std::string& name, const std::string& text) {
  const std::u16string path = directory.WideFile(name);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed open comes back as INVALID_HANDLE_VALUE, unlike Duplicate below, which reports
  // failure as null.
  if (file == INVALID_HANDLE_VALUE) return file;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // The writing handle was opened with share mode 0, so the second open would be refused while it
  // lives. The new handle also starts reading at the first byte.
  CloseHandle(file);
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// The copy has its own lifetime but shares the file position with `file`: reading through one
// moves the other. The caller owns the copy and gets null on failure.
HANDLE Duplicate(HANDLE file) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

std::string ReadAll(HANDLE file) {
  // One read of at most 64 bytes from the current position, which is enough for the short texts
  // used here. A second call on the same file finds its end and returns an empty string.
  char buffer[64];
  DWORD read = 0;
  if (!ReadFile(file, buffer, sizeof(buffer), &read, nullptr)) return "<unreadable>";
  return std::string(buffer, read);
}

struct IPayload : IObject {
  static constexpr iid_t Iid = 0x5A1E0B02;
  // The bytes it was made with and what its file holds.
  virtual result_t Read(std::string* data, std::string* file) = 0;

 protected:
  // Deleting through an IPayload pointer does not compile, so an object's lifetime stays with its
  // reference count.
  ~IPayload() = default;
};

// What the sender's payloads and their providers report.
struct SenderLog {
  // Made minus destroyed providers. The tests use it to see when the stub lets go of the state it
  // holds between requests.
  std::atomic<int> providersMade{0};
  std::atomic<int> providersAlive{0};
  // Counts the calls that reached a payload with a context object, which shows whether a request
  // asked the payload again or used the provider already held.
  std::atomic<int> contextObjects{0};
  // A failing code here stops CreateStateProvider, and the one below stops GetState. Tests set
  // them before the call that is to fail.
  result_t providerFailure = sOk;
  result_t stateFailure = sOk;
};

// Holds a copy of the payload's bytes and its own file handle, so it can answer repeated requests
// without going back to the payload.
class StateProvider : public IStateProvider {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IStateProvider>, InterfaceEntry<IStateProvider::Iid, IStateProvider>>;

  // Takes ownership of `file`; null means the payload has no file.
  StateProvider(SenderLog* log, std::string data, HANDLE file) : log_(log), data_(std::move(data)), file_(file) {
    ++log_->providersMade;
    ++log_->providersAlive;
  }
  ~StateProvider() { --log_->providersAlive; }

  // The configured failure is checked before anything is written, so a failed call leaves `state`
  // as it was.
  result_t GetState(MarshalledState* state) noexcept override {
    if (UVO_FAILED(log_->stateFailure)) return log_->stateFailure;
    // The id goes in a field of its own and is not part of `data`. The four bytes in front of the
    // data, seen by the stub tests, are added by the stub.
    state->classId = kPayloadClass;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_.data());
    state->data.AssignRange(bytes, bytes + data_.size());
    // A duplicate is given away, not file_ itself, so the next GetState still has a handle to
    // copy. Without a file the list stays empty; no null entry is added.
    if (file_.Get() != nullptr) state->files.push_back(FileHandle(Duplicate(file_.Get())));
    return sOk;
  }

 private:
  SenderLog* log_;
  std::string data_;
  FileHandle file_;
};

// Made by the test on the sending side (with a log) and by PayloadFactory on the receiving one.
class Payload : public IPayload, public IMarshalByValue {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IPayload>, InterfaceEntry<IPayload::Iid, IPayload>,
                                     InterfaceEntry<IMarshalByValue::Iid, IMarshalByValue>>;

  // Takes ownership of `file`. A null `log` marks a copy rebuilt on the receiving side.
  Payload(SenderLog* log, std::string data, HANDLE file) : log_(log), data_(std::move(data)), file_(file) {}

  // Reading moves the file position, so a second Read returns the same `data` but an empty `file`
  // text.
  result_t Read(std::string* data, std::string* file) noexcept override {
    *data = data_;
    *file = file_.Get() == nullptr ? "" : ReadAll(file_.Get());
    return sOk;
  }

  result_t CreateStateProvider(StateContext context, IStateProvider** provider) noexcept override {
    // The context's object arrives with a reference that belongs to this method. It is given back
    // before any return, so the failure paths below keep the count even too.
    if (context.object != nullptr) {
      if (log_ != nullptr) ++log_->contextObjects;
      context.object->Release();
    }
    *provider = nullptr;
    // A rebuilt copy has no log and therefore cannot be passed on by value a second time.
    if (log_ == nullptr) return eNotSupported;
    if (UVO_FAILED(log_->providerFailure)) return log_->providerFailure;
    // The provider gets its own duplicate and outlives changes to this payload's handle: the two
    // are closed independently.
    const HANDLE file = file_.Get() == nullptr ? nullptr : Duplicate(file_.Get());
    return CreateObjectInstance<StateProvider, SimpleObjectFactory>(nullptr, IStateProvider::Iid,
                                                                     reinterpret_cast<void**>(provider), log_, data_,
                                                                     file);
  }

 private:
  SenderLog* log_;
  std::string data_;
  FileHandle file_;
};

// What the receiving side's factories were asked and give.
struct ReceiverLog {
  // Class ids in the order they were asked for, so a test can check both which class was wanted
  // and how often.
  std::vector<clsid_t> classes;
  std::vector<iid_t> factoryIids;
  // Starts true and is combined with each call's answer, so a single nonzero word in any call
  // leaves it false.
  bool reservedWordsZero = true;
  IServiceLocator* locator = nullptr;
  std::vector<std::string> dataSeen;
  std::vector<std::size_t> filesSeen;
  // This code fails the request for a class factory, while stateFailure lets that succeed and
  // fails the rebuilding after it. The two reach different steps of the proxy.
  result_t factoryFailure = sOk;
  result_t stateFailure = sOk;
};

class PayloadFactory : public IMarshalledObjectFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IMarshalledObjectFactory>,
                                     InterfaceEntry<IMarshalledObjectFactory::Iid, IMarshalledObjectFactory>>;

  explicit PayloadFactory(ReceiverLog* log) : log_(log) {}

  result_t CreateFromState(MarshalledState* state, iid_t iid, void** out) noexcept override {
    *out = nullptr;
    // Data and file count are logged before the configured failure is looked at, so a refused
    // state is recorded as well.
    log_->dataSeen.emplace_back(state->data.begin(), state->data.end());
    log_->filesSeen.push_back(state->files.size());
    if (UVO_FAILED(log_->stateFailure)) return log_->stateFailure;
    // Release takes the handle out of the list, because the new payload will close it; left in
    // both places it would be closed twice. When stateFailure returns earlier, the handle stays
    // with `state` and closes with it.
    const HANDLE file = state->files.empty() ? nullptr : state->files[0].Release();
    iface_ptr_t<IPayload> made;
    // The second null is the log: the copy reads like the original but refuses
    // CreateStateProvider.
    const result_t result = CreateObjectInstance<Payload, SimpleObjectFactory>(
        nullptr, made, nullptr, std::string(state->data.begin(), state->data.end()), file);
    if (UVO_FAILED(result)) return result;
    // The caller's reference is taken here, before `made` drops its own at the end of the scope.
    // An interface the payload lacks therefore destroys the copy again.
    return made->QueryInterface(iid, out);
  }

 private:
  ReceiverLog* log_;
};

// Stands in the locator as IObjectFactory2 and makes a fresh PayloadFactory for each successful
// request, all of them sharing one log.
class ObjectFactory2Double final : public uvo::test::StackObject<IObjectFactory2> {
 public:
  explicit ObjectFactory2Double(ReceiverLog* log) : log_(log) {}

  result_t CreateInstance(clsid_t classId, iid_t iid, IServiceLocator* locator, std::uintptr_t a, std::uintptr_t b,
                          std::uintptr_t c, std::uintptr_t d, void** out) override {
    *out = nullptr;
    // The arguments are logged first, so the failing cases leave their trace in the log too.
    log_->classes.push_back(classId);
    log_->factoryIids.push_back(iid);
    log_->locator = locator;
    log_->reservedWordsZero = log_->reservedWordsZero && a == 0 && b == 0 && c == 0 && d == 0;
    if (UVO_FAILED(log_->factoryFailure)) return log_->factoryFailure;
    // Only kPayloadClass is known, so a class id read from the blob in the wrong byte order ends
    // here as eNotFound.
    if (classId != kPayloadClass) return eNotFound;
    iface_ptr_t<IMarshalledObjectFactory> factory;
    const result_t result = CreateObjectInstance<PayloadFactory, SimpleObjectFactory>(nullptr, factory, log_);
    if (UVO_FAILED(result)) return result;
    return factory->QueryInterface(iid, out);
  }

 private:
  ReceiverLog* log_;
};

std::vector<std::string> Texts(const uvo::test::CapturingTracer& tracer) {
  return tracer.Texts();
}

// ---------------------------------------------------------------------------------------------
// The stub, on its own.

class ByValueStubTest : public ::testing::Test {
 protected:
  ByValueStubTest() {
    // Allocator and tracer go in before the serializer services are built, since those are made
    // from this locator.
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
    serialization_.emplace(locator_);
    // EXPECT is used because an ASSERT returns from the enclosing function and does not compile in
    // a constructor.
    EXPECT_EQ(serialization_->Status(), sOk);
    tracer_.Clear();  // what the descriptor tables' registration said
  }
  ~ByValueStubTest() override {
    serialization_.reset();
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }

  // The stub of `payload` made through the system map's row.
  iface_ptr_t<IObjectStub2> MakeStub(IObject* payload) {
    // The two null pointers stand where the proxy fixture passes its peer. These tests use the
    // stub without any connection.
    const CreationContext context{&locator_, &allocator_, &tracer_, serialization_->Serializer(), &engine_,
                                  nullptr,   nullptr,     serialization_->MetaInfo(), 0};
    iface_ptr_t<IObjectStub2> stub;
    EXPECT_EQ(detail::CreateStubFromRow(ByValueRow(), context, payload, stub.put_void()), sOk);
    return stub;
  }

  result_t GetState(IObjectStub2* stub, MarshalledState& state) {
    const auto source = query_interface_cast<IMarshalledStateSource>(stub);
    if (!source) return eNoInterface;
    StateContext context;
    // The object is lent without an AddRef, while the payload releases what it receives. The count
    // is 1 afterwards only if the stub adds a reference for the payload.
    context.object = &contextObject_;
    return source->GetMarshalledState(context, &state);
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  std::optional<uvo::test::SerializerServices> serialization_;
  EngineDouble engine_;
  FakeRemoteObject contextObject_;
  FakeRemoteObject connection_;
  SenderLog log_;
};

TEST_F(ByValueStubTest, AnswersTheStateSourceAndTheStubInterfacesOnly) {
  iface_ptr_t<IMarshalByValue> payload;
  ASSERT_EQ((CreateObjectInstance<Payload, SimpleObjectFactory>(nullptr, payload, &log_, "", nullptr)), sOk);
  const iface_ptr_t<IObjectStub2> stub = MakeStub(payload.get());
  ASSERT_TRUE(stub);
  iface_ptr_t<IObject> zero;
  iface_ptr_t<IObject> source;
  ASSERT_EQ(stub->QueryInterface(0, zero.put_void()), sOk);
  ASSERT_EQ(stub->QueryInterface(IMarshalledStateSource::Iid, source.put_void()), sOk);
  // Id 0 and the state source must give the same pointer, so the stub has one identity whichever
  // way it is asked.
  EXPECT_EQ(zero.get(), source.get());
  iface_ptr_t<IObject> other;
  EXPECT_EQ(stub->QueryInterface(IObjectStub3::Iid, other.put_void()), sOk);
  EXPECT_EQ(stub->QueryInterface(IObjectStub2::Iid, other.put_void()), sOk);
  // The payload behind the stub does implement this interface. The refusal shows that the stub
  // answers for itself and does not forward queries to the object it holds.
  EXPECT_EQ(stub->QueryInterface(IMarshalByValue::Iid, other.put_void()), eNoInterface);
  EXPECT_FALSE(other);
}

TEST_F(ByValueStubTest, GivesTheClassIdInFrontOfTheDataAndKeepsItsProviderUntilMethod1002) {
  const uvo::test::TempDirectory directory;
  // Counted before the payload opens its file, so the final comparison covers the handles of the
  // payload, the provider and each returned state.
  const std::size_t descriptors = OpenDescriptors();
  {
    iface_ptr_t<IMarshalByValue> payload;
    ASSERT_EQ((CreateObjectInstance<Payload, SimpleObjectFactory>(nullptr, payload, &log_, "abc",
                                                                  OpenFileWith(directory, "f", "file text"))),
              sOk);
    const iface_ptr_t<IObjectStub2> stub = MakeStub(payload.get());
    ASSERT_TRUE(stub);
    for (int round = 0; round < 2; ++round) {
      // Declared inside the loop, so each round starts from an empty state and closes the
      // duplicate it received.
      MarshalledState state;
      ASSERT_EQ(GetState(stub.get(), state), sOk);
      const std::vector<unsigned char> expected = {0xE5, 0x55, 0x1A, 0x0C, 'a', 'b', 'c'};
      EXPECT_EQ(std::vector<unsigned char>(state.data.begin(), state.data.end()), expected);
      ASSERT_EQ(state.files.size(), 1u);
      // Both rounds get duplicates of the same handle, which share one position. The first read
      // reaches the end of the file, so a second would return an empty string.
      if (round == 0) {
        EXPECT_EQ(ReadAll(state.files[0].Get()), "file text");
      }
    }
    // One provider for both; the context's object came with a reference of its own.
    EXPECT_EQ(log_.providersMade.load(), 1);
    EXPECT_EQ(log_.contextObjects.load(), 1);
    EXPECT_EQ(contextObject_.RefCount(), 1);

    ByteVector reply;
    // The stub survives this request and drops just its provider, which is why the next GetState
    // makes a second one.
    EXPECT_EQ(stub->Invoke(kReleaseStateMethod, nullptr, 0, &reply, nullptr), sOk);
    EXPECT_EQ(log_.providersAlive.load(), 0);
    MarshalledState state;
    ASSERT_EQ(GetState(stub.get(), state), sOk);
    EXPECT_EQ(log_.providersMade.load(), 2);
    EXPECT_TRUE(Texts(tracer_).empty());
  }
  // The second provider was never released by a request. It goes with the stub at the end of the
  // scope.
  EXPECT_EQ(log_.providersAlive.load(), 0);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(ByValueStubTest, EmptyDataGivesTheClassIdAlone) {
  iface_ptr_t<IMarshalByValue> payload;
  ASSERT_EQ((CreateObjectInstance<Payload, SimpleObjectFactory>(nullptr, payload, &log_, "", nullptr)), sOk);
  const iface_ptr_t<IObjectStub2> stub = MakeStub(payload.get());
  MarshalledState state;
  ASSERT_EQ(GetState(stub.get(), state), sOk);
  // An object without data is still a valid state: four bytes of class id and nothing behind them.
  EXPECT_EQ(state.data.size(), 4u);
  EXPECT_TRUE(state.files.empty());
}

TEST_F(ByValueStubTest, OtherMethodsAndFailuresOfTheObjectAreTracedAndReturned) {
  iface_ptr_t<IMarshalByValue> payload;
  ASSERT_EQ((CreateObjectInstance<Payload, SimpleObjectFactory>(nullptr, payload, &log_, "", nullptr)), sOk);
  const iface_ptr_t<IObjectStub2> stub = MakeStub(payload.get());
  ByteVector reply;
  // Besides the release request, the stub refuses calls by method id; the id appears in the trace
  // text.
  EXPECT_EQ(stub->Invoke(5, nullptr, 0, &reply, nullptr), eNotImplemented);
  EXPECT_EQ(Texts(tracer_),
            std::vector<std::string>{
                "UVO remoting: A stub for marshalled-by-value object is called with unsupported methodId 5"});
  // Method 1000 is not served either: the held object is not handed out by reference.
  tracer_.Clear();
  EXPECT_EQ(stub->Invoke(kQueryInterfaceMethod, nullptr, 0, &reply, nullptr), eNotImplemented);

  tracer_.Clear();
  log_.providerFailure = eAccessDenied;
  MarshalledState state;
  EXPECT_EQ(GetState(stub.get(), state), eAccessDenied);
  EXPECT_EQ(Texts(tracer_),
            std::vector<std::string>{"UVO remoting: cannot marshal an object for pass-by-value call."});
  // The payload released the context's object before failing, so the refusal costs no reference.
  EXPECT_EQ(contextObject_.RefCount(), 1);

  tracer_.Clear();
  log_.providerFailure = sOk;
  // No provider was kept from the failed attempt, so this call makes a new one, and that one then
  // fails in GetState. The two failures have separate trace texts.
  log_.stateFailure = eMediaError;
  EXPECT_EQ(GetState(stub.get(), state), eMediaError);
  EXPECT_EQ(Texts(tracer_), std::vector<std::string>{
                                "UVO remoting: error obtaining the state of the object for marshalling by value."});
}

// ---------------------------------------------------------------------------------------------
// The proxy, against a scripted peer.

class ByValueProxyTest : public ::testing::Test {
 protected:
  // Bit 62 plus 16: the low half is 16, the number at the end of kHandleText. The expected traces
  // contain that text, so the two constants must change together.
  static constexpr RemoteHandle kHandle = (RemoteHandle{1} << 62) | 16;
  static constexpr const char* kHandleText = "Lc-Wh-16";

  // The factory keeps a pointer to received_, which is declared before it. A test may assign a new
  // value to received_, and the factory then logs into the cleared struct.
  ByValueProxyTest() : factory_(&received_) {
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
    serialization_.emplace(locator_);
    EXPECT_EQ(serialization_->Status(), sOk);
    tracer_.Clear();  // what the descriptor tables' registration said
    locator_.Set(IObjectFactory2::Iid, &factory_);
    // Each call opens a new handle, so repeated transfers do not share a file position.
    peer_.stateFile = [this] { return OpenFileWith(directory_, "state", "state file"); };
  }
  ~ByValueProxyTest() override {
    // The peer holds the rebuilt object after a successful transfer. It is dropped here so that it
    // does not outlive the checks below.
    peer_.replacement.reset();
    serialization_.reset();
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(peer_.RefCount(), 1);
    // Holds for rebuilt, failed and never queried proxies alike: none of them reports its end to
    // the registry.
    EXPECT_EQ(peer_.proxyReleasedCalls, 0);
  }

  iface_ptr_t<IMarshalByValue> MakeProxy() { return MakeProxy(peer_); }
  iface_ptr_t<IMarshalByValue> MakeProxy(ScriptedPeer& peer) {
    // The same peer fills both places that are null for a stub, so it serves as the request
    // channel and as the registry. It must outlive the proxy.
    const CreationContext context{&locator_, &allocator_, &tracer_, serialization_->Serializer(), &engine_,
                                  &peer,     &peer,       serialization_->MetaInfo(), 0};
    iface_ptr_t<IMarshalByValue> proxy;
    EXPECT_EQ(detail::CreateProxyFromRow(ByValueRow(), context, kHandle, proxy.put_void()), sOk);
    return proxy;
  }

  const uvo::test::TempDirectory directory_;
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  std::optional<uvo::test::SerializerServices> serialization_;
  EngineDouble engine_;
  ReceiverLog received_;
  ObjectFactory2Double factory_;
  ScriptedPeer peer_;
};

TEST_F(ByValueProxyTest, TheFirstQueryReCreatesTheObjectReplacesTheProxyAndReleasesTheSendersState) {
  const std::size_t descriptors = OpenDescriptors();
  {
    iface_ptr_t<IMarshalByValue> proxy = MakeProxy();
    ASSERT_TRUE(proxy);
    iface_ptr_t<IPayload> payload;
    // The proxy does not have IPayload itself. Asking for it starts the transfer, and the pointer
    // that comes back belongs to the rebuilt local object.
    ASSERT_EQ(proxy->QueryInterface(IPayload::Iid, payload.put_void()), sOk);
    ASSERT_TRUE(payload);
    std::string data;
    std::string file;
    ASSERT_EQ(payload->Read(&data, &file), sOk);
    EXPECT_EQ(data, "xy");
    EXPECT_EQ(file, "state file");

    // The state is fetched first, as method 0, and its release is requested once the object
    // exists. In the other order the sender could drop state that is still needed.
    EXPECT_EQ(peer_.methods, (std::vector<std::uint32_t>{0, kReleaseStateMethod}));
    EXPECT_EQ(peer_.handles, (std::vector<RemoteHandle>{kHandle, kHandle}));
    EXPECT_FALSE(peer_.sentSomething);
    EXPECT_EQ(received_.classes, std::vector<clsid_t>{kPayloadClass});
    EXPECT_EQ(received_.factoryIids, std::vector<iid_t>{IMarshalledObjectFactory::Iid});
    EXPECT_TRUE(received_.reservedWordsZero);
    EXPECT_EQ(received_.locator, &locator_);
    EXPECT_EQ(received_.filesSeen, std::vector<std::size_t>{1});
    EXPECT_EQ(peer_.replacedHandle, kHandle);
    EXPECT_EQ(peer_.replacedIid, IMarshalByValue::Iid);
    // The caller and the registry must end up with the same object; a second copy would have its
    // own data and file position.
    EXPECT_EQ(query_interface_cast<IPayload>(peer_.replacement.get()).get(), payload.get());
    EXPECT_TRUE(Texts(tracer_).empty());
    // The proxy goes at its last release without asking the registry (checked on teardown).
  }
  // The peer's reference is now the last one on the rebuilt payload, whose file would otherwise
  // still be counted below.
  peer_.replacement.reset();
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(ByValueProxyTest, AFourByteBlobReCreatesFromEmptyDataAndAFailedReleaseRequestOnlyTraces) {
  // Exactly the class id: the smallest blob that is accepted. The three-byte case further down is
  // one byte short of it.
  peer_.blob = {0xE5, 0x55, 0x1A, 0x0C};
  peer_.stateFile = nullptr;
  // The object is already rebuilt when this request fails, so the query still succeeds and the
  // failure shows in the trace alone.
  peer_.releaseResult = eNotFound;
  iface_ptr_t<IMarshalByValue> proxy = MakeProxy();
  iface_ptr_t<IPayload> payload;
  ASSERT_EQ(proxy->QueryInterface(IPayload::Iid, payload.put_void()), sOk);
  EXPECT_EQ(received_.dataSeen, std::vector<std::string>{""});
  EXPECT_EQ(received_.filesSeen, std::vector<std::size_t>{0});
  EXPECT_EQ(Texts(tracer_),
            std::vector<std::string>{
                "UVO remoting: SendReceive failed when sending a request to release the object state blobs."});
}

// Another thread transfers through the same proxy while the first sends its release request: a
// transfer lock still held there would stop the second thread for good.
TEST_F(ByValueProxyTest, TheReleaseRequestIsSentOutsideTheTransferLock) {
  iface_ptr_t<IMarshalByValue> proxy = MakeProxy();
  // Starts as a failure, so the test does not pass if the hook never runs.
  result_t nested = eUnexpected;
  iface_ptr_t<IPayload> nestedPayload;
  peer_.whileReleasing = [&] {
    // A second thread is needed because a recursive lock would let the first one through again.
    // The join keeps the first thread inside its release request until the nested query is
    // finished.
    std::thread([&] { nested = proxy->QueryInterface(IPayload::Iid, nestedPayload.put_void()); }).join();
  };
  iface_ptr_t<IPayload> payload;
  ASSERT_EQ(proxy->QueryInterface(IPayload::Iid, payload.put_void()), sOk);
  EXPECT_EQ(nested, sOk);
  EXPECT_TRUE(nestedPayload);
  // The first release request is recorded before the hook runs, and the nested pair follows it.
  // The second query performs a transfer of its own and does not reuse the first result.
  EXPECT_EQ(peer_.methods, (std::vector<std::uint32_t>{0, kReleaseStateMethod, 0, kReleaseStateMethod}));
}

TEST_F(ByValueProxyTest, ItsOwnStateProviderIsRefused) {
  iface_ptr_t<IMarshalByValue> proxy = MakeProxy();
  FakeRemoteObject object;
  object.AddRef();  // the reference the callee receives
  StateContext context;
  context.object = &object;
  // Any non-null value will do, since it is not dereferenced. It shows that the refusal itself
  // sets the pointer to null.
  IStateProvider* provider = reinterpret_cast<IStateProvider*>(&object);
  EXPECT_EQ(proxy->CreateStateProvider(context, &provider), eNotSupported);
  EXPECT_EQ(provider, nullptr);
  // The count was 2 after the AddRef above: a refusing callee must still release the reference it
  // was given.
  EXPECT_EQ(object.RefCount(), 1);
  EXPECT_TRUE(peer_.methods.empty());
}

// Each step that fails: its code, its one line, nothing kept of what was received, the lock left.
TEST_F(ByValueProxyTest, EachFailingStepReturnsItsCodeWithItsTraceAndKeepsNothing) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what they
    // change is passed in.
    void (*arrange)(ScriptedPeer&, ReceiverLog&, uvo::test::TestLocator&);
    result_t expected;
    std::string trace;
  };
  const std::string h = kHandleText;
  // The cases follow the proxy's steps: find the file transfer, transfer, check the size, find the
  // object factory, get the class factory, rebuild, then find the registry interface and replace
  // the proxy.
  const Case cases[] = {
      {"no file transfer", [](ScriptedPeer& p, ReceiverLog&, uvo::test::TestLocator&) { p.refuseRpc = true; },
       eNoInterface,
       "UVO remoting: syncRPC does not implement the interface for transferring marshalled state of an object. "
       "While trying to reconstruct object " +
           h + " marshalled by value."},
      {"transfer fails",
       [](ScriptedPeer& p, ReceiverLog&, uvo::test::TestLocator&) { p.stateResult = eNotFound; }, eNotFound,
       "UVO remoting: Error in SendReceiveWithFiles. While obtaining data to reconstruct object " + h +
           " marshalled by value."},
      {"three bytes",
       [](ScriptedPeer& p, ReceiverLog&, uvo::test::TestLocator&) { p.blob = {0xE5, 0x55, 0x1A}; }, eInvalidSize,
       "UVO remoting: marshalled data for object " + h + " is too small."},
      {"no object factory",
       [](ScriptedPeer&, ReceiverLog&, uvo::test::TestLocator& l) { l.Remove(IObjectFactory2::Iid); },
       eNoInterface,
       "UVO remoting: unable to retrieve IObjectFactory2 from the service locator. While marshalling by value " + h},
      {"no class factory",
       [](ScriptedPeer&, ReceiverLog& r, uvo::test::TestLocator&) { r.factoryFailure = eNotFound; }, eNotFound,
       "UVO remoting: unable to create IMarshalledObjectFactory from the IObjectFactory2. While marshalling by "
       "value " +
           h},
      {"not re-created",
       [](ScriptedPeer&, ReceiverLog& r, uvo::test::TestLocator&) { r.stateFailure = eInvalidType; }, eInvalidType,
       "UVO remoting: Error reconstructing object " + h + " marshalled by value."},
      {"old registry", [](ScriptedPeer& p, ReceiverLog&, uvo::test::TestLocator&) { p.refuseRegistry2 = true; },
       eNoInterface, "UVO remoting: StubRegistry does not implement modern interface."},
      {"not replaced",
       [](ScriptedPeer& p, ReceiverLog&, uvo::test::TestLocator&) { p.replaceResult = eNotFound; }, eNotFound,
       "UVO remoting: StubRegistry failed to replace the temporary proxy object with reconstructed marshalled by "
       "value object."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new peer for each case, so scripted failures and recorded methods do not carry over to the
    // next one.
    ScriptedPeer peer;
    peer.stateFile = [this] { return OpenFileWith(directory_, "state", "state file"); };
    received_ = ReceiverLog{};
    // Puts back the entry that the "no object factory" case removes; without this the later cases
    // would stop at that same step.
    locator_.Set(IObjectFactory2::Iid, &factory_);
    tracer_.Clear();
    c.arrange(peer, received_, locator_);
    const std::size_t descriptors = OpenDescriptors();
    {
      iface_ptr_t<IMarshalByValue> proxy = MakeProxy(peer);
      ASSERT_TRUE(proxy);
      // Two threads: a lock kept by the first would hold the second forever.
      for (int attempt = 0; attempt < 2; ++attempt) {
        result_t result = sOk;
        // Preset to a non-null address, so the check below proves that the failing query cleared
        // it.
        void* out = &result;
        std::thread([&] { result = proxy->QueryInterface(IPayload::Iid, &out); }).join();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(out, nullptr);
      }
      // One line per attempt. A failure is not remembered by the proxy: the second query goes
      // through the steps again and fails at the same one.
      EXPECT_EQ(Texts(tracer_), (std::vector<std::string>{c.trace, c.trace}));
      // The sender is not told to drop its state after a failure, even in the last cases, where
      // the object was already rebuilt when the registry step failed.
      EXPECT_EQ(std::count(peer.methods.begin(), peer.methods.end(), kReleaseStateMethod), 0);
      EXPECT_FALSE(peer.replacement);
    }
    EXPECT_EQ(peer.RefCount(), 1);
    EXPECT_EQ(peer.proxyReleasedCalls, 0);
    // Covers the received files as well: one that was transferred but not given to a lasting
    // object must have been closed.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// The helpers' edge cases and the file list.

TEST_F(ByValueProxyTest, NullObjectsAndHandleZeroNeverReachTheRegistry) {
  MarshallingContext context{&peer_, &allocator_, &tracer_, serialization_->MetaInfo(), NullFlags{}, false};
  // A nonzero start shows that marshalling null writes handle 0 and does not merely leave the
  // variable alone.
  std::uint64_t handle = 7;
  EXPECT_EQ(detail::MarshalObjectHelper(IPayload::Iid, nullptr, &handle, context), sOk);
  EXPECT_EQ(handle, 0u);
  // Again just a non-null filler, which unmarshalling handle 0 must overwrite with null.
  IObject* object = reinterpret_cast<IObject*>(&handle);
  EXPECT_EQ(detail::UnmarshalObjectHelper(IPayload::Iid, 0, &object, context), sOk);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(peer_.registryCalls, 0);
}

TEST_F(ByValueProxyTest, SerializationIdZeroEmptiesAStructureHolder) {
  MarshallingContext context{&peer_, &allocator_, &tracer_, serialization_->MetaInfo(), NullFlags{}, false};
  uvo::detail::DescribedObjectPtr holder;
  ASSERT_EQ(detail::CreateStructureBySerId(ScheduleBase::SerializationId, ScheduleBase::SerializationId, holder,
                                           context),
            sOk);
  ASSERT_TRUE(holder);
  // Shows that the structure came from this allocator, so the zero after the next call means it
  // was really freed.
  EXPECT_GT(allocator_.LiveBlocks(), 0);
  // Id 0 stands for no structure: the call succeeds and releases what the holder had, where
  // leaving it would keep an outdated structure.
  EXPECT_EQ(detail::CreateStructureBySerId(ScheduleBase::SerializationId, 0, holder, context), sOk);
  EXPECT_FALSE(holder);
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
}

TEST(MarshalledStateTest, ItsFilesCloseWhenClearedOrDestroyedSkippingTheInvalidValue) {
  const uvo::test::TempDirectory directory;
  const std::size_t descriptors = OpenDescriptors();
  {
    MarshalledState state;
    state.files.push_back(FileHandle(OpenFileWith(directory, "a", "a")));
    state.files.push_back(FileHandle(INVALID_HANDLE_VALUE));
    // Two entries but one more descriptor, as the invalid value has none behind it.
    EXPECT_EQ(OpenDescriptors(), descriptors + 1);
    state.files.clear();
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // Not cleared by hand: this file must close when `state` is destroyed.
    state.files.push_back(FileHandle(OpenFileWith(directory, "b", "b")));
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);

  // The invalid value and null are never handed to CloseHandle; a failing close is ignored.
  const HANDLE file = OpenFileWith(directory, "c", "c");
  pal::test::FailNext("CloseHandle", ERROR_INVALID_HANDLE, 1);
  {
    FileList files;
    files.push_back(FileHandle(INVALID_HANDLE_VALUE));
    files.push_back(FileHandle());
  }
  // The armed failure is still waiting, so neither entry reached CloseHandle. Had one done so, the
  // count would be 0.
  EXPECT_EQ(pal::test::PendingFailures("CloseHandle"), 1u);
  {
    FileList files;
    files.push_back(FileHandle(file));
  }
  // The real handle did reach CloseHandle and met the failure, which the list's destructor
  // swallowed.
  EXPECT_EQ(pal::test::PendingFailures("CloseHandle"), 0u);
  // The failed close left the descriptor open, so it is closed here. That it succeeds also shows
  // the file had not been closed before.
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// ---------------------------------------------------------------------------------------------
// Through the loopback transport, with the system map and a test map on both ends.

struct ISink : IObject {
  static constexpr iid_t Iid = 0x5A1E0B01;
  virtual result_t Take(IObject* payload) = 0;

 protected:
  ~ISink() = default;
};

using TakeSig = Tuple2<arg::InObject<IPayload::Iid>>;

class SinkProxy : public detail::ProxyImpl<ISink> {
 public:
  // Index 0 must match the index that SinkStub::Dispatch tests for, and both sides use TakeSig so
  // that they agree on the argument's layout.
  result_t Take(IObject* payload) override { return Call<TakeSig>(0, payload); }
};

class SinkStub : public StubBase6<ISink> {
 protected:
  result_t Dispatch(MethodDescriptor& d, const rope_v1::ChunkNode* in, OutPacket& out,
                    IConnection* c) noexcept override {
    // Just the index bits of the method id are compared; any other index goes to the base class's
    // MethodNotFound.
    if ((d.methodId & kMethodIndexMask) == 0) return InvokeMethod<TakeSig>(d, 0, &CallTake, in, out, c);
    return MethodNotFound(d, in, out, c);
  }

 private:
  static result_t CallTake(ISink* target, IObject* payload) { return target->Take(payload); }
};

// The pairing lets one factory make the proxy on the calling end and the stub on the serving end.
// The 1 below is the number of rows and must grow with this array.
constexpr PSMapRow kSinkRows[] = {detail::ProxyStubRow<SinkProxy, SinkStub>()};
constexpr PSMap kSinkMap{kSinkRows, 1};
using SinkFactory = detail::ProxyStubStaticFactory<kSinkMap>;
using SystemFactory = detail::ProxyStubStaticFactory<detail::SystemPSMap>;

// Reads what it is given while the call runs: only a local object answers IPayload.
class SinkTarget final : public uvo::test::StackObject<ISink> {
 public:
  result_t Take(IObject* payload) override {
    // Set before the payload is examined, so a test can tell a call that never arrived from one
    // that brought an unusable object.
    taken = payload != nullptr;
    const auto local = query_interface_cast<IPayload>(payload);
    if (!local) return eNoInterface;
    // The texts are copied during the call and the payload is not kept, so no reference outlives
    // Take.
    return local->Read(&data, &file);
  }

  bool taken = false;
  std::string data;
  std::string file;
};

class ByValueLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both baselines are taken before the ends start, so TearDown covers everything that starting
    // them creates.
    liveBefore_ = uvo::detail::ModuleLockCount();
    descriptors_ = OpenDescriptors();
    ASSERT_NO_FATAL_FAILURE(ends_.Start({}, [&](EndServices& end, iface_ptr_t<IPSFactory>&) {
      // The setup function runs for both ends and gets no index, so it finds its slot by comparing
      // addresses.
      const std::size_t index = &end == &ends_.End(0) ? 0 : 1;
      serialization_[index].emplace(end.locator);
      if (UVO_FAILED(serialization_[index]->Status())) return serialization_[index]->Status();
      end.locator.Set(ISerializationEngine::Iid, &end.engine);
      // Both ends share one factory and therefore one ReceiverLog.
      end.locator.Set(IObjectFactory2::Iid, &factory_);
      const auto composite = query_interface_cast<ICompositePSFactoryRegistry>(end.registry.get());
      // Both maps go to both ends because the roles cross: the calling end has the sink's proxy
      // and the payload's stub, the serving end the sink's stub and the payload's proxy.
      for (int map = 0; map < 2; ++map) {
        iface_ptr_t<IPSFactoryRegistry2> factory;
        const result_t made =
            map == 0 ? CreateObjectInstance<SystemFactory, LocatorObjectFactory>(&end.locator, factory)
                     : CreateObjectInstance<SinkFactory, LocatorObjectFactory>(&end.locator, factory);
        if (UVO_FAILED(made)) return made;
        const result_t registered = composite->Register(factory.get());
        if (UVO_FAILED(registered)) return registered;
      }
      return sOk;
    }));
    // Drops what registration traced, so the tests see just the lines of their own calls.
    for (std::size_t i = 0; i < 2; ++i) ends_.End(i).tracer.Clear();
    control_ = query_interface_cast<loopback::ILoopbackControl>(ends_.First());
    std::uint64_t handle = 0;
    // The sink lives on the first end. Its handle is carried to the second end by hand, in two
    // halves, to make the proxy that the tests call.
    ASSERT_EQ(query_interface_cast<IStubRegistry>(ends_.First())->RegisterStub(ISink::Iid, &target_, &handle), sOk);
    ASSERT_EQ(query_interface_cast<IStubRegistry>(ends_.Second())
                  ->CreateProxy(HandleLow(handle), HandleHigh(handle), ISink::Iid, sink_.put_void()),
              sOk);
  }

  void TearDown() override {
    // The fixture's own pointers into the ends are released inside Stop; the checks below rely on
    // nothing being held any more.
    ends_.Stop([&] {
      sink_.reset();
      control_.reset();
    });
    for (std::size_t i = 0; i < 2; ++i) {
      ends_.End(i).locator.Remove(IObjectFactory2::Iid);
      serialization_[i].reset();
      EXPECT_EQ(ends_.End(i).allocator.LiveBlocks(), 0) << i;
    }
    EXPECT_EQ(target_.RefCount(), 1);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_);
    EXPECT_EQ(OpenDescriptors(), descriptors_);
  }

  // Members are destroyed in reverse order. The directory, logs, factory and target come before
  // ends_, so they still exist while the ends that refer to them are destroyed.
  uvo::test::TempDirectory directory_;
  ReceiverLog received_;
  ObjectFactory2Double factory_{&received_};
  SenderLog sent_;
  SinkTarget target_;
  LoopbackEnds ends_;
  std::optional<uvo::test::SerializerServices> serialization_[2];
  iface_ptr_t<ISink> sink_;
  iface_ptr_t<loopback::ILoopbackControl> control_;
  std::int32_t liveBefore_ = 0;
  std::size_t descriptors_ = 0;
};

TEST_F(ByValueLoopbackTest, AnArgumentPassedByValueIsReCreatedWithItsFileOnTheServingSide) {
  {
    iface_ptr_t<IPayload> payload;
    ASSERT_EQ((CreateObjectInstance<Payload, SimpleObjectFactory>(
                  nullptr, payload, &sent_, "by value", OpenFileWith(directory_, "payload", "across"))),
              sOk);
    // While this call is under way, the serving end asks back for the payload's state, rebuilds it
    // and passes the local copy to the target. The target's file text thus comes from a duplicate
    // of the payload's handle.
    ASSERT_EQ(sink_->Take(payload.get()), sOk);
  }
  EXPECT_TRUE(target_.taken);
  EXPECT_EQ(target_.data, "by value");
  EXPECT_EQ(target_.file, "across");
  // One entry means the object was rebuilt once for the call.
  EXPECT_EQ(received_.classes, std::vector<clsid_t>{kPayloadClass});
  EXPECT_EQ(sent_.providersMade.load(), 1);
  EXPECT_EQ(sent_.contextObjects.load(), 1);
  // The sender's state and by-value stub are gone; the sink's stub stays.
  EXPECT_EQ(sent_.providersAlive.load(), 0);
  EXPECT_EQ(control_->StubCount(), 1u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(Texts(ends_.End(i).tracer).empty()) << i;
}

TEST_F(ByValueLoopbackTest, ASenderThatCannotGiveItsStateFailsTheCallOnBothSidesTraces) {
  sent_.providerFailure = eAccessDenied;
  {
    iface_ptr_t<IPayload> payload;
    ASSERT_EQ((CreateObjectInstance<Payload, SimpleObjectFactory>(
                  nullptr, payload, &sent_, "by value", OpenFileWith(directory_, "payload", "across"))),
              sOk);
    // The sender's refusal makes unmarshalling the argument fail on the serving end, so the call
    // returns an error and the target's Take is not entered.
    EXPECT_TRUE(UVO_FAILED(sink_->Take(payload.get())));
  }
  EXPECT_FALSE(target_.taken);
  // The failed transfer leaves no by-value stub behind; the one counted belongs to the sink.
  EXPECT_EQ(control_->StubCount(), 1u);
  const std::vector<std::string> serving = Texts(ends_.End(0).tracer);
  const std::vector<std::string> calling = Texts(ends_.End(1).tracer);
  // Each end traces its own part: the serving end the transfer that failed, the calling end the
  // reason. The lines are searched for, so further lines around them do not matter.
  EXPECT_NE(std::find(serving.begin(), serving.end(),
                      "UVO remoting: Error in SendReceiveWithFiles. While obtaining data to reconstruct object "
                      "Lc-Wh-2 marshalled by value."),
            serving.end());
  EXPECT_NE(std::find(calling.begin(), calling.end(), "UVO remoting: cannot marshal an object for pass-by-value call."),
            calling.end());
}

}  // namespace
}  // namespace uvo::remoting::test
