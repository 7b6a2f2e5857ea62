// tovrin.so loaded as the plug-in loads it, asked for the classes the plug-in creates, each with the
// framework's root locator.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/memory/memory_cache.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/file_channels.h>
#include <component/uvo/tracer/pattern_formatter.h>
#include <component/uvo/tracer/tracer_impl.h>
#include <pal/windows.h>
#include <tovrin/host_name_encoder.h>
#include <tovrin/host_name_resolver.h>
#include <tovrin/sha256_hasher.h>

#include "support/framework_root.h"
#include "support/scoped_environment.h"
#include "support/string_io.h"
#include "support/temp_directory.h"
#include "system_module/runnable_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using uvo::clsid_t;
using uvo::iface_ptr_t;
using uvo::iid_t;

// Loads tovrin.so for each test and finds its two entry points by name. Create takes the full path
// of a client: entry point, factory, instance, with the framework root as locator. The module must
// report no living object before and after each test, so a test has to release its pointers before
// it returns.
class TovrinModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::u16string file = std::filesystem::path(TOVRIN_MODULE_FILE).u16string();
    module_ = LoadLibraryW(file.c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
    getFactory_ = reinterpret_cast<uvo::GetObjectFactoryFn>(GetProcAddress(module_, "uvoGetObjectFactory"));
    canUnload_ = reinterpret_cast<uvo::CanUnloadModuleFn>(GetProcAddress(module_, "uvoCanUnloadModule"));
    ASSERT_NE(getFactory_, nullptr);
    ASSERT_NE(canUnload_, nullptr);
    // The answer is 0 while no object lives and 1 while one does. Asking before the test keeps an
    // earlier leak from being blamed on this one.
    ASSERT_EQ(canUnload_(), 0) << "an object of the module is alive";
  }
  void TearDown() override {
    // The order matters: the root is shut down before the module is asked about living objects,
    // and the library goes last, because `canUnload_` points into it. The null checks are needed
    // because GoogleTest runs TearDown even after a failed assertion in SetUp.
    root_.Shutdown();
    if (canUnload_ != nullptr) {
      EXPECT_EQ(canUnload_(), 0);
    }
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // A new object of `classId` from the module, as `iid`.
  template <class T = uvo::IObject>
  iface_ptr_t<T> Create(clsid_t classId, iid_t iid) {
    iface_ptr_t<uvo::IObject> object;
    iface_ptr_t<uvo::IObject> created;
    // ASSERT macros work only in functions that return void, so failures are recorded with EXPECT
    // and answered with an empty pointer, which the callers test.
    EXPECT_EQ(getFactory_(root_.get(), classId, created.put()), uvo::sOk) << std::hex << classId;
    if (!created) return {};
    iface_ptr_t<uvo::IObjectFactory> factory = uvo::query_interface_cast<uvo::IObjectFactory>(created.get());
    EXPECT_TRUE(factory) << std::hex << classId;
    if (!factory) return {};
    iface_ptr_t<T> answer;
    // `T` and `iid` must name the same interface: the pointer is filled through an untyped
    // address, so the compiler cannot notice a mismatch.
    EXPECT_EQ(factory->CreateInstance(root_.get(), iid, answer.put_void()), uvo::sOk) << std::hex << classId;
    return answer;
  }

  uvo::test::FrameworkRoot root_;
  HMODULE module_ = nullptr;
  uvo::GetObjectFactoryFn getFactory_ = nullptr;
  uvo::CanUnloadModuleFn canUnload_ = nullptr;
};

// Both functions are linked into the module and used in its chain, so they exist there; the test
// makes sure that a lookup by name does not reach them.
TEST_F(TovrinModuleTest, ExportsOnlyTheEntryPair) {
  for (const char* internal : {"uvoGetSystemObjectFactory", "uvoGetSerializationObjectFactory"})
    EXPECT_EQ(GetProcAddress(module_, internal), nullptr) << internal;
}

// Every class the plug-in asks for answers each of its interfaces.
TEST_F(TovrinModuleTest, EveryClassAnswersItsInterfaces) {
  struct Row {
    clsid_t classId;
    std::vector<iid_t> interfaces;
  };
  // An object is created with the first interface of its row and then asked for each one listed,
  // the first included. The last three rows are the module's own classes; the others are answered
  // further along the chain, by the framework's factories.
  const Row rows[] = {
      {0xD7F83506, {0x9F0EFFD8, 0xFE7DA4E6, 0xA53230CB}},
      {0x59E90960, {0x3E301F74, 0x75D05098, 0xA96F285B}},
      {0x7BBEDF0D, {0x239FC1DB}},
      {0x79131E29, {0x16FB48D6}},
      {0x81AC2EDF, {0xA574505F, 0xE6F54175, 0x9B94957F}},
      {0x16FAFD30, {0x6EF3329B, 0xFA0CE748}},
      {0x50BCFEFB, {0x140002B4}},
      {0x3D3C6B28, {0x029286C5, 0x46295B21}},
      {0x88130F32, {0x7E948C48, 0x9375D75A, 0xFE5341D4}},
      {0x1B494082, {0x0BAD44EB}},
      {tovrin::kHostNameEncoderClassId, {tovrin::IHostNameEncoder::Iid}},
      {tovrin::kSha256HasherClassId, {tovrin::ISha256Hasher::Iid}},
      {tovrin::kHostNameResolverClassId, {tovrin::IHostNameResolver::Iid}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.classId);
    iface_ptr_t<uvo::IObject> object = Create(row.classId, row.interfaces.front());
    ASSERT_TRUE(object);
    // The previous row ended at 0 and the factory used by Create has been released, so it is this
    // object that keeps the module in use.
    EXPECT_EQ(canUnload_(), 1) << "an object lives";
    for (iid_t iid : row.interfaces) {
      iface_ptr_t<uvo::IObject> face;
      EXPECT_EQ(object->QueryInterface(iid, face.put_void()), uvo::sOk) << std::hex << iid;
      EXPECT_TRUE(face);
    }
    // Shut down while `object` still holds its reference. The pointer from the cast lives only as
    // long as the if statement, so the reset below drops the last reference held here.
    if (auto shutdown = uvo::query_interface_cast<uvo::IShutdown>(object.get())) shutdown->Shutdown();
    object.reset();
    EXPECT_EQ(canUnload_(), 0);
  }
}

TEST_F(TovrinModuleTest, UnknownClassGivesNotImplementedAndNoFactory) {
  for (clsid_t classId : {clsid_t{0x12345678}, clsid_t{0}, clsid_t{0xBAD1BAD1}, clsid_t{0x97E38358}}) {
    // Starts as a pointer that is neither null nor usable, so the null check below proves that the
    // entry point clears it on failure.
    uvo::IObject* out = reinterpret_cast<uvo::IObject*>(&classId);
    // The answer stands for the whole chain: each of its factories has to decline the id before
    // the module may say so.
    EXPECT_EQ(getFactory_(root_.get(), classId, &out), uvo::eNotImplemented) << std::hex << classId;
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(TovrinModuleTest, CacheSettingsWrittenAreReadBack) {
  iface_ptr_t<uvo::IObject> manager = Create(0x81AC2EDF, uvo::IMemoryCacheManager::Iid);
  ASSERT_TRUE(manager);
  auto settings = uvo::query_interface_cast<uvo::IMemoryCacheManagerSettings>(manager.get());
  ASSERT_TRUE(settings);
  uvo::MemoryCacheSettings read{};
  ASSERT_EQ(settings->GetSettings(&read), uvo::sOk);
  // Changes one field of what was read and writes the whole structure back, so the checks below
  // also show that the other two fields survive.
  read.high = 104857600;
  ASSERT_EQ(settings->SetSettings(&read), uvo::sOk);
  uvo::MemoryCacheSettings again{};
  ASSERT_EQ(settings->GetSettings(&again), uvo::sOk);
  EXPECT_EQ(again.low, read.low);
  EXPECT_EQ(again.high, 104857600u);
  EXPECT_EQ(again.idleTime, read.idleTime);
}

// The plug-in's chain: tracer, formatting channel, file channel.
TEST_F(TovrinModuleTest, TracerWritesThroughTheFormatterIntoTheFile) {
  uvo::test::TempDirectory folder;
  const std::string path = folder.File("plugin.log");
  {
    // The objects live in a block of their own, so the tracer, the formatter and the file channel
    // are released before the log is read back.
    iface_ptr_t<uvo::ITracer> tracer = Create<uvo::ITracer>(uvo::trace::kTracerClassId, uvo::ITracer::Iid);
    iface_ptr_t<uvo::tracer::IFileChannelFactory> files =
        Create<uvo::tracer::IFileChannelFactory>(uvo::trace::kFileChannelClassId, uvo::tracer::IFileChannelFactory::Iid);
    iface_ptr_t<uvo::tracer::IChannel> formatter =
        Create<uvo::tracer::IChannel>(uvo::trace::kPatternFormatterClassId, uvo::tracer::IChannel::Iid);
    ASSERT_TRUE(tracer && files && formatter);
    iface_ptr_t<uvo::tracer::IChannel> file;
    const std::u16string widePath = std::filesystem::path(path).u16string();
    ASSERT_EQ(files->CreateChannel(widePath.c_str(), file.put()), uvo::sOk);
    auto pattern = uvo::query_interface_cast<uvo::tracer::IPatternFormatter>(formatter.get());
    ASSERT_TRUE(pattern);
    // The chain is built from its far end: the file goes behind the formatter, then the formatter
    // behind the tracer, so the tracer gets a channel that is already complete.
    ASSERT_EQ(pattern->SetChannel(file.get()), uvo::sOk);
    auto control = uvo::query_interface_cast<uvo::tracer::ITracerControl>(tracer.get());
    ASSERT_TRUE(control);
    // The level is an upper bound: with 700 set, the message of level 600 is written and that of
    // level 800 is dropped.
    ASSERT_EQ(control->SetLevel(700), uvo::sOk);
    ASSERT_EQ(control->SetChannel(formatter.get()), uvo::sOk);
    UVO_TRACE(tracer.get(), 600, "Trace level: " << 700u);
    UVO_TRACE(tracer.get(), 800, "filtered out");
    // Takes the formatter off the tracer before the local pointers go, so the tracer's release
    // does not have to undo the chain.
    EXPECT_EQ(control->SetChannel(nullptr), uvo::sOk);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(content, line);) lines.push_back(line);
  // The first line is the header and the message comes after it. The search text starts with a
  // tab, because the formatter puts other columns ahead of the message.
  ASSERT_GE(lines.size(), 2u) << content.str();
  EXPECT_EQ(lines[0].find("Trace level: "), std::string::npos) << "the header comes first";
  EXPECT_NE(content.str().find("\tTrace level: 700"), std::string::npos) << content.str();
  EXPECT_EQ(content.str().find("filtered out"), std::string::npos);
}

TEST_F(TovrinModuleTest, HostNamesEncodeLabelByLabel) {
  iface_ptr_t<tovrin::IHostNameEncoder> encoder =
      Create<tovrin::IHostNameEncoder>(tovrin::kHostNameEncoderClassId, tovrin::IHostNameEncoder::Iid);
  ASSERT_TRUE(encoder);
  struct Case {
    const char* host;
    const char* extra;
    std::uint32_t mode;
    uvo::result_t result;
    const char* encoded;  // for a failure: the output left as it was
  };
  // Literals such as "b\xC3\xBC" "cher" are split because a hex escape takes in the hex digits
  // that follow it, and 'c' is one. In the second row the capital B is folded, as its label goes
  // through IDNA, while "Example" keeps its capital as a plain ASCII label. The failing rows cover
  // a symbol without an IDNA2008 form, a hyphen at the end of an encoded label, broken UTF-8 and
  // the modes 0 and 3 on either side of the known ones.
  const Case cases[] = {
      {"b\xC3\xBC" "cher.example", "*", tovrin::kEncodeUrl, uvo::sOk, "xn--bcher-kva.example"},
      {"B\xC3\xBC" "cher.Example", "*", tovrin::kEncodeUrl, uvo::sOk, "xn--bcher-kva.Example"},
      {"*.example.com", "*", tovrin::kEncodeUrl, uvo::sOk, "*.example.com"},
      // ASCII labels stay as written, whatever IDNA thinks of them.
      {"-A_b-.EXAMPLE..", "", tovrin::kEncodeUrlMask, uvo::sOk, "-A_b-.EXAMPLE.."},
      {"", "*", tovrin::kEncodeUrl, uvo::sOk, ""},
      {"www.\xC3\xBC.b\xC3\xBC" "cher", "*", tovrin::kEncodeUrlMask, uvo::sOk, "www.xn--tda.xn--bcher-kva"},
      // An extra character keeps its label as written even when it is not ASCII.
      {"\xC3\xBC" "x.example", "\xC3\xBC", tovrin::kEncodeUrl, uvo::sOk, "\xC3\xBC" "x.example"},
      {"\xE2\x98\x83.example", "*", tovrin::kEncodeUrl, uvo::eInvalidArgument, "before"},
      {"ok.b\xC3\xBC" "cher-", "*", tovrin::kEncodeUrl, uvo::eInvalidArgument, "before"},
      {"\xC3\x28.example", "*", tovrin::kEncodeUrl, uvo::eInvalidArgument, "before"},
      {"example.com", "*", 0, uvo::eInvalidArgument, "before"},
      {"example.com", "*", 3, uvo::eInvalidArgument, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // The starting text lets the failing rows prove that a refusal does not touch the output, not
    // even after a first label such as "ok" was accepted.
    uvo::types::string_t encoded("before");
    EXPECT_EQ(encoder->EncodeHostName(uvo::types::string_t(c.host), uvo::types::string_t(c.extra), &c.mode, encoded),
              c.result);
    EXPECT_EQ(encoded.view(), std::string_view(c.encoded));
  }
  uvo::types::string_t out("before");
  EXPECT_EQ(encoder->EncodeHostName(uvo::types::string_t("a"), uvo::types::string_t("*"), nullptr, out),
            uvo::eInvalidArgument);
}

TEST_F(TovrinModuleTest, UrlsEncodeTheirHostOnly) {
  iface_ptr_t<tovrin::IHostNameEncoder> encoder =
      Create<tovrin::IHostNameEncoder>(tovrin::kHostNameEncoderClassId, tovrin::IHostNameEncoder::Iid);
  ASSERT_TRUE(encoder);
  struct Case {
    const char* url;
    std::uint32_t mode;
    uvo::result_t result;
    const char* encoded;  // for a failure: the output left as it was
  };
  const Case cases[] = {
      {"http://user:pw@B\xC3\xBC" "cher.example:8080/p\xC3\xA4th?q=\xC3\xBC#f\xC3\xBC", tovrin::kEncodeUrl, uvo::sOk,
       "http://user:pw@xn--bcher-kva.example:8080/p\xC3\xA4th?q=\xC3\xBC#f\xC3\xBC"},
      {"b\xC3\xBC" "cher.example/x", tovrin::kEncodeUrlMask, uvo::sOk, "xn--bcher-kva.example/x"},
      {"URL:HTTP://Example.COM", tovrin::kEncodeUrl, uvo::sOk, "URL:HTTP://Example.COM"},
      {"http://[::1]:80/", tovrin::kEncodeUrl, uvo::sOk, "http://[::1]:80/"},
      // Nothing to encode: the text as it came.
      {"", tovrin::kEncodeUrl, uvo::sOk, ""},
      {"mailto:a@b", tovrin::kEncodeUrl, uvo::sOk, "mailto:a@b"},
      {"http://", tovrin::kEncodeUrl, uvo::eInvalidArgument, "before"},
      {"http://[::1/", tovrin::kEncodeUrl, uvo::eInvalidArgument, "before"},
      {"http://\xE2\x98\x83.example/", tovrin::kEncodeUrl, uvo::eInvalidArgument, "before"},
      {"http://example.com", 0, uvo::eInvalidArgument, "before"},
      {"http://example.com", 3, uvo::eInvalidArgument, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    uvo::types::string_t encoded("before");
    EXPECT_EQ(encoder->EncodeUrl(uvo::types::string_t(c.url), &c.mode, encoded), c.result);
    EXPECT_EQ(encoded.view(), std::string_view(c.encoded));
  }
  uvo::types::string_t out("before");
  // The URL itself is valid, so the refusal can only come from the null mode.
  EXPECT_EQ(encoder->EncodeUrl(uvo::types::string_t("http://a"), nullptr, out), uvo::eInvalidArgument);
  EXPECT_EQ(out.view(), "before");
}

// The GUI stub's thread services: a thread manager set up as the plug-in does, and a pool it makes.
TEST_F(TovrinModuleTest, PoolFromTheThreadManagerRunsATask) {
  iface_ptr_t<uvo::IThreadManager> manager = Create<uvo::IThreadManager>(0x88130F32, uvo::IThreadManager::Iid);
  ASSERT_TRUE(manager);
  auto construct = uvo::query_interface_cast<uvo::IThreadManagerConstruct>(manager.get());
  ASSERT_TRUE(construct);
  const uvo::ThreadManagerSettings managerSettings{1, 60000};
  ASSERT_EQ(construct->Construct(&managerSettings), uvo::sOk);
  auto pools = uvo::query_interface_cast<uvo::IThreadPoolFactory>(manager.get());
  ASSERT_TRUE(pools);
  const uvo::ThreadPoolSettings settings{0, 1, 0xFFFFFFFF, 1000, true};
  iface_ptr_t<uvo::IObject> pool;
  ASSERT_EQ(pools->CreateThreadPool(&settings, nullptr, pool.put()), uvo::sOk);
  auto tasks = uvo::query_interface_cast<uvo::IThreadPool2>(pool.get());
  ASSERT_TRUE(tasks);
  // Lives on the stack and is destroyed before `pool`, so the pool must be finished with it when
  // the test ends; the waits and the explicit shutdown below see to that.
  uvo::test::ProbeRunnable task;
  ASSERT_EQ(tasks->AddTask(&task, nullptr), uvo::sOk);
  task.WaitFinished();
  // The task reporting its end is not the same as the pool being done with it, so the pool is
  // asked as well.
  EXPECT_EQ(tasks->WaitForAllTasks(), uvo::sOk);
  // Leaves `pool` as the test's own last pointer to the pool. The pool is then shut down and
  // released ahead of the manager that made it.
  tasks.reset();
  if (auto shutdown = uvo::query_interface_cast<uvo::IShutdown>(pool.get())) shutdown->Shutdown();
  pool.reset();
  if (auto shutdown = uvo::query_interface_cast<uvo::IShutdown>(manager.get())) shutdown->Shutdown();
}

TEST_F(TovrinModuleTest, TheHasherDigestsTheWholeStreamFromItsStart) {
  iface_ptr_t<tovrin::ISha256Hasher> hasher =
      Create<tovrin::ISha256Hasher>(tovrin::kSha256HasherClassId, tovrin::ISha256Hasher::Iid);
  ASSERT_TRUE(hasher);
  // Takes the array by reference, which keeps its size of 32 in the type, so std::begin and
  // std::end work on it.
  const auto hex = [](const std::uint8_t (&digest)[32]) {
    std::string text;
    uvo::text::AppendHexBytes(text, std::begin(digest), std::end(digest), uvo::text::HexCase::Lower);
    return text;
  };
  struct Case {
    std::string content;
    std::size_t readFrom;                  // where the stream stands when handed over
    std::optional<std::size_t> shortRead;  // reads cut to this many bytes
    const char* digest;
  };
  const std::string million(1000000, 'a');
  // "abc" is handed over with the stream at its end: without the hasher's rewind it would give the
  // digest of the empty first row. The million bytes start at 17 and arrive 4093 at a time, in 244
  // full reads and one of 1308, each far below the 64 KiB asked for, so a short read taken for the
  // end would show.
  const Case cases[] = {
      {"", 0, std::nullopt, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 3, std::nullopt, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {million, 17, 4093, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    uvo::test::StringIO io(c.content);
    io.shortRead_ = c.shortRead;
    ASSERT_EQ(io.Seek(uvo::kIoSeekBegin, static_cast<std::int64_t>(c.readFrom), nullptr), uvo::sOk);
    std::uint8_t digest[32] = {};
    ASSERT_EQ(hasher->HashStream(&io, digest), uvo::sOk);
    EXPECT_EQ(hex(digest), c.digest);
  }

  // A failing read answers its code and leaves the digest alone.
  uvo::test::StringIO failing("data");
  // The fault lies in reading, not in seeking, so the hasher gets past its rewind and has a digest
  // under way when it fails.
  failing.readFails_ = uvo::eAccessDenied;
  // A first byte of 7 shows that the failed call wrote nothing there; a digest of zeros could not
  // be told from one that was cleared.
  std::uint8_t digest[32] = {7};
  EXPECT_EQ(hasher->HashStream(&failing, digest), uvo::eAccessDenied);
  EXPECT_EQ(digest[0], 7);
  EXPECT_EQ(hasher->HashStream(nullptr, digest), uvo::eInvalidArgument);
}

TEST_F(TovrinModuleTest, TheResolverAnswersFromItsTestMapInOrderEachOnce) {
  iface_ptr_t<tovrin::IHostNameResolver> resolver =
      Create<tovrin::IHostNameResolver>(tovrin::kHostNameResolverClassId, tovrin::IHostNameResolver::Iid);
  ASSERT_TRUE(resolver);
  // The module runs in this process, so its getenv sees the variable. "a.test" lists three
  // addresses, the third repeating the first, so two come back in the order of the list.
  const uvo::test::ScopedEnvironmentVariable map(tovrin::kHostNameResolverTestMap,
                                                 "a.test=10.0.0.2,fe80::1,10.0.0.2;empty.test=;b=1.2.3.4");
  // "empty.test" is listed without an address and answers eNotFound, just like a name that is not
  // listed. "A.test" fails because the map compares names byte for byte, and the empty host is
  // refused before the map is read.
  struct Case {
    const char* host;
    uvo::result_t result;
    std::vector<std::string> addresses;
  } const cases[] = {
      {"a.test", uvo::sOk, {"10.0.0.2", "fe80::1"}},
      {"b", uvo::sOk, {"1.2.3.4"}},
      {"empty.test", uvo::eNotFound, {}},
      {"A.test", uvo::eNotFound, {}},
      {"", uvo::eInvalidArgument, {}},
  };
  for (const Case& c : cases) {
    // A new vector for each host, because the resolver appends to what it is given and leaves out
    // addresses already in it.
    uvo::types::vector_t<uvo::types::string_t> found;
    EXPECT_EQ(resolver->ResolveHostName(uvo::types::string_t(c.host), found), c.result) << c.host;
    std::vector<std::string> texts;
    for (const auto& text : found) texts.emplace_back(text.data(), text.size());
    EXPECT_EQ(texts, c.addresses) << c.host;
  }
}

TEST_F(TovrinModuleTest, TheResolverAsksTheNameServiceWithoutAMap) {
  iface_ptr_t<tovrin::IHostNameResolver> resolver =
      Create<tovrin::IHostNameResolver>(tovrin::kHostNameResolverClassId, tovrin::IHostNameResolver::Iid);
  ASSERT_TRUE(resolver);
  // A null value removes the variable, in case the test run inherited one; while it is set, even
  // to an empty text, the resolver does not reach getaddrinfo.
  const uvo::test::ScopedEnvironmentVariable map(tovrin::kHostNameResolverTestMap, nullptr);
  // Numeric hosts need no name server.
  uvo::types::vector_t<uvo::types::string_t> found;
  ASSERT_EQ(resolver->ResolveHostName(uvo::types::string_t("127.0.0.1"), found), uvo::sOk);
  // One entry: the request names a single socket type, and AppendOnce would drop a repeated
  // address anyway.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(std::string(found[0].data(), found[0].size()), "127.0.0.1");
}

}  // namespace
