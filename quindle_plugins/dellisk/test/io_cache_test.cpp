// The caching proxy of IID_IO against a far side that the runtime's remote manager serves: what
// is fetched and when, what is written back, and the cache object made at the first read or write.
#include "dellisk_test.h"

#include "io_cache.h"

#include "support/temp_directory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <ostream>

namespace dellisk::test {
namespace {

// Negative as a tERROR, which is how Read below tells a failure from a short read.
constexpr tERROR kInjected = static_cast<tERROR>(0x80000101u);
// The size the tests expect for each remote read that fills the memory cache.
constexpr tDWORD kBlock = 8192;

// The remote object: its bytes, served by IID_IO's methods, every call counted.
struct FarSide {
  // Comparable as a whole, so that a test can check a complete call sequence, order included, with
  // one EXPECT_EQ. GoogleTest finds PrintTo by argument lookup and prints the fields instead of
  // raw bytes.
  struct Call {
    tDWORD method;
    // 0 for the methods that take no offset.
    std::uint64_t offset;
    // The requested size for reads and writes, not the delivered one; the new size for SetSize; 0
    // for GetSize and Flush.
    std::uint64_t size;
    bool operator==(const Call&) const = default;
    friend void PrintTo(const Call& call, std::ostream* out) {
      *out << "{method " << call.method << ", offset " << call.offset << ", size " << call.size << "}";
    }
  };

  std::vector<unsigned char> bytes;
  std::vector<Call> calls;
  // The answer of the n-th ReadAt (counting from 1) instead of serving it; 0: none.
  std::size_t failRead = 0;
  // Counts one more byte than it delivers.
  bool overstate = false;

  std::size_t Count(tDWORD method) const {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& call) { return call.method == method; }));
  }

  // A static function, since the handler is registered as a plain pointer with a context. Each
  // argument arrives as a 64-bit value, and pointers among them are cast back and written through
  // directly. Unknown methods are refused without being recorded.
  static tERROR Serve(void* context, tIID, tDWORD method, tDWORD, const std::uint64_t* values, std::size_t) {
    auto& far = *static_cast<FarSide*>(context);
    switch (method) {
      case 0: {  // ReadAt (count, offset, buffer, size)
        // Recorded before the failure check, so a refused read counts too and failRead can be
        // compared with the number of reads including this one.
        far.calls.push_back({method, values[1], values[3]});
        if (far.failRead != 0 && far.Count(0) == far.failRead) return kInjected;
        // The offset is limited first so that the subtraction in the next step cannot wrap. With
        // 30000 bytes, a read of 8192 at 24576 delivers 5424; one at 40000 delivers 0.
        const std::uint64_t offset = std::min<std::uint64_t>(values[1], far.bytes.size());
        const auto delivered = static_cast<tDWORD>(std::min<std::uint64_t>(values[3], far.bytes.size() - offset));
        if (delivered != 0) std::memcpy(reinterpret_cast<void*>(values[2]), far.bytes.data() + offset, delivered);
        // Only the count is raised by overstate; the extra byte is never copied.
        if (values[0] != 0) *reinterpret_cast<tDWORD*>(values[0]) = delivered + (far.overstate ? 1 : 0);
        // A short delivery is marked by kEndOfData, with the bytes and the count still valid. A
        // read of size 0 is not short and answers kOk.
        return delivered < values[3] ? kEndOfData : kOk;
      }
      case 1: {  // WriteAt (count, offset, buffer, size)
        far.calls.push_back({method, values[1], values[3]});
        const std::uint64_t end = values[1] + values[3];
        // Grows but never shrinks. An empty write at 8192 into 20000 bytes changes nothing, which
        // the write back of a partial cache relies on.
        if (end > far.bytes.size()) far.bytes.resize(end);
        if (values[3] != 0)
          std::memcpy(far.bytes.data() + values[1], reinterpret_cast<const void*>(values[2]), values[3]);
        if (values[0] != 0) *reinterpret_cast<tDWORD*>(values[0]) = static_cast<tDWORD>(values[3]);
        return kOk;
      }
      case 2:  // GetSize (out size, kind)
        far.calls.push_back({method, 0, 0});
        *reinterpret_cast<tQWORD*>(values[0]) = far.bytes.size();
        return kOk;
      case 3:  // SetSize (size)
        far.calls.push_back({method, 0, values[0]});
        // Cuts the end off, or extends with zero bytes.
        far.bytes.resize(values[0]);
        return kOk;
      case 4:  // Flush
        far.calls.push_back({method, 0, 0});
        return kOk;
      default:
        return kErrNotImplemented;
    }
  }
};

std::vector<unsigned char> Pattern(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  // The second term keeps blocks apart. i * 7 alone repeats every 256 bytes, so each 8192-byte
  // block would look the same; with it, byte 0 is 0, byte 8192 is 32 and byte 16384 is 65. A block
  // fetched from the wrong offset thus shows up.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return bytes;
}

class IoCache : public DelliskTest {
 protected:
  // The plug-in has to be loaded before MakeProxy, since loading registers the proxy for kIidIO.
  // No manager is published here, so the runtime's own one carries the calls to FarSide.
  void SetUp() override {
    DelliskTest::SetUp();
    module_ = Load();
    Hooks().SetRemoteHandler(kIidIO, &FarSide::Serve, &far_);
    ASSERT_EQ(Hooks().MakeProxy(nullptr, kIidIO, &proxy_), kOk);
  }
  // The proxy is closed before the module is released, because its table and hooks live in the
  // plug-in. Closing may still write to far_, which is a member and outlives this function.
  void TearDown() override {
    if (proxy_ != nullptr) {
      EXPECT_EQ(proxy_->system->CloseObject(), kOk);
    }
    Release(module_);
    DelliskTest::TearDown();
  }

  // Calls go straight through the registered table, so the cast holds only while the proxy was
  // made from the kIidIO registration.
  const IoCachedMethods& Methods() const { return *static_cast<const IoCachedMethods*>(proxy_->table); }
  // The proxy's own state, read to check the extent and flags that the calls alone would not
  // reveal.
  const IoCacheRecord& Record() const { return *static_cast<const IoCacheRecord*>(proxy_->data); }

  // Reads through the proxy; the bytes read, or nothing when the read fails.
  std::vector<unsigned char> Read(std::uint64_t offset, tDWORD size, tERROR expected = kOk) {
    std::vector<unsigned char> buffer(size);
    tDWORD count = 0;
    EXPECT_EQ(Methods().readAt(proxy_, &count, offset, buffer.data(), size), expected);
    // Only negative answers drop the bytes. kEndOfData is passed as an expected result too, and
    // the buffer is then cut to the count delivered.
    buffer.resize(expected < 0 ? 0 : count);
    return buffer;
  }
  // The range must lie inside the far side's bytes; unlike Read, it is not shortened at the end.
  std::vector<unsigned char> Slice(std::size_t offset, std::size_t size) const {
    return {far_.bytes.begin() + offset, far_.bytes.begin() + offset + size};
  }

  FarSide far_;
  hOBJECT module_ = nullptr;
  hOBJECT proxy_ = nullptr;
};

TEST_F(IoCache, ReadsInsideTheFilledExtentMakeNoRemoteCall) {
  far_.bytes = Pattern(20000);
  EXPECT_EQ(Read(0, 10), Slice(0, 10));
  ASSERT_EQ(far_.calls.size(), 1u);
  EXPECT_EQ(far_.calls[0].offset, 0u);
  // Ten bytes were asked for, yet a whole block is fetched.
  EXPECT_EQ(far_.calls[0].size, kBlock);
  EXPECT_EQ(Read(8000, 100), Slice(8000, 100));
  // Ending at the extent.
  EXPECT_EQ(Read(kBlock - 92, 92), Slice(kBlock - 92, 92));
  // The two reads end at 8100 and at exactly 8192, both within the extent.
  EXPECT_EQ(far_.calls.size(), 1u);
  // One byte past it: the next block.
  EXPECT_EQ(Read(kBlock, 1), Slice(kBlock, 1));
  ASSERT_EQ(far_.calls.size(), 2u);
  EXPECT_EQ(far_.calls[1].offset, kBlock);
}

TEST_F(IoCache, AReadPastTheExtentFetchesWholeBlocksUntilEnoughOrAShortOneWhichCompletesTheCache) {
  far_.bytes = Pattern(30000);
  EXPECT_EQ(Read(0, 20000), Slice(0, 20000));
  // 20000 bytes need three blocks: two reach only 16384, three reach 24576.
  ASSERT_EQ(far_.Count(0), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(far_.calls[i].offset, i * kBlock);
    EXPECT_EQ(far_.calls[i].size, kBlock);
  }
  // The extent follows the fetched blocks, 24576, not the 20000 bytes requested.
  EXPECT_EQ(Record().extent, 3u * kBlock);
  // The rest comes back short, with the end-of-data answer.
  EXPECT_EQ(Read(25000, 5000), Slice(25000, 5000));
  // The fourth fetch starts at 24576 and delivers 5424 of 8192 bytes. That short answer tells the
  // cache where the data ends.
  EXPECT_EQ(far_.Count(0), 4u);
  EXPECT_NE(Record().flags & kCacheComplete, 0u);
  // Complete: nothing more is fetched, and the size is the cache's.
  far_.calls.clear();
  // The request runs to 30090, so ten bytes come back.
  EXPECT_EQ(Read(29990, 100, kEndOfData), Slice(29990, 10));
  tQWORD size = 0;
  EXPECT_EQ(Methods().getSize(proxy_, &size, 0), kOk);
  EXPECT_EQ(size, 30000u);
  EXPECT_TRUE(far_.calls.empty());
}

TEST_F(IoCache, GetSizeAsksTheFarSideWhileTheCacheIsIncomplete) {
  far_.bytes = Pattern(20000);
  tQWORD size = 0;
  EXPECT_EQ(Methods().getSize(proxy_, &size, 0), kOk);
  EXPECT_EQ(size, 20000u);
  EXPECT_EQ(far_.Count(2), 1u);
  // No cache was prepared for it.
  EXPECT_EQ(Record().cache, nullptr);
}

TEST_F(IoCache, AFailedFarReadStopsTheFillAndKeepsWhatCameBefore) {
  far_.bytes = Pattern(30000);
  // The block at 0 arrives and the one at 8192 fails, so the whole read of 20000 fails while the
  // first 8192 bytes remain usable.
  far_.failRead = 2;
  Read(0, 20000, kInjected);
  EXPECT_EQ(Record().extent, kBlock);
  far_.calls.clear();
  EXPECT_EQ(Read(100, 200), Slice(100, 200));
  EXPECT_TRUE(far_.calls.empty());
}

TEST_F(IoCache, AFarSideCountingMoreThanABlockIsTakenAtOneBlock) {
  far_.bytes = Pattern(3 * kBlock);
  // The far side now reports 8193 bytes for a block of 8192. Taking that count would put a byte
  // into the extent that was never delivered.
  far_.overstate = true;
  EXPECT_EQ(Read(0, 10), Slice(0, 10));
  EXPECT_EQ(Record().extent, kBlock);
}

TEST_F(IoCache, SetSizeBelowTheExtentCompletesTheCacheAndTheWriteBackCutsTheFarSideToIt) {
  far_.bytes = Pattern(20000);
  // Copied now, because the flush cuts the far side to these 100 bytes.
  const std::vector<unsigned char> head = Slice(0, 100);
  Read(0, 10);
  far_.calls.clear();
  EXPECT_EQ(Methods().setSize(proxy_, 100), kOk);
  EXPECT_TRUE(far_.calls.empty());
  // Complete, since the size is now known without asking; dirty, since the far side still has
  // 20000 bytes.
  EXPECT_EQ(Record().flags & (kCacheComplete | kCacheDirty), kCacheComplete | kCacheDirty);
  EXPECT_EQ(Methods().flush(proxy_), kOk);
  // The cache's bytes, the size, the far side's own flush.
  EXPECT_EQ(far_.calls, (std::vector<FarSide::Call>{{1, 0, 100}, {3, 0, 100}, {4, 0, 0}}));
  EXPECT_EQ(far_.bytes, head);
  EXPECT_EQ(Record().flags & kCacheDirty, 0u);
}

TEST_F(IoCache, SetSizeAtOrBeyondTheExtentOfAnIncompleteCacheGoesToTheFarSide) {
  far_.bytes = Pattern(20000);
  Read(0, 10);
  EXPECT_EQ(Methods().setSize(proxy_, 50000), kOk);
  EXPECT_EQ(far_.Count(3), 1u);
  EXPECT_EQ(far_.bytes.size(), 50000u);
  // 50000 lies above the extent of 8192, and the bytes in between are unknown here, so the cache
  // must not count as complete.
  EXPECT_EQ(Record().flags & kCacheComplete, 0u);
}

TEST_F(IoCache, TheWriteBackOfAPartialCacheCopiesItsBytesButNeverCutsTheFarSide) {
  far_.bytes = Pattern(20000);
  std::vector<unsigned char> expected = far_.bytes;
  Read(0, 10);
  const unsigned char change[] = {1, 2, 3, 4, 5};
  tDWORD written = 0;
  EXPECT_EQ(Methods().writeAt(proxy_, &written, 100, change, sizeof change), kOk);
  EXPECT_EQ(written, sizeof change);
  std::copy(std::begin(change), std::end(change), expected.begin() + 100);
  far_.calls.clear();
  EXPECT_EQ(Methods().flush(proxy_), kOk);
  // The one block the cache holds, then the empty read past it; no size.
  EXPECT_EQ(far_.calls, (std::vector<FarSide::Call>{{1, 0, kBlock}, {1, kBlock, 0}, {4, 0, 0}}));
  // Compares all 20000 bytes. Sending the extent as the size would have lost the 11808 bytes
  // behind the first block.
  EXPECT_EQ(far_.bytes, expected);
}

TEST_F(IoCache, AWriteBeyondTheExtentFillsFirstAndRaisesTheExtent) {
  far_.bytes = Pattern(20000);
  const unsigned char change[] = {9, 9};
  // Bytes 10000 and 10001 lie in the second block, which has to be fetched first; otherwise their
  // neighbours would be undefined. The null pointer shows that the count is optional.
  EXPECT_EQ(Methods().writeAt(proxy_, nullptr, 10000, change, sizeof change), kOk);
  EXPECT_EQ(far_.Count(0), 2u);
  EXPECT_EQ(Record().extent, 2u * kBlock);
  // Not flushed yet, so the far side still has its old bytes at 10000 and 10001, while 9999 and
  // 10002 must match it.
  EXPECT_EQ(Read(9999, 4), (std::vector<unsigned char>{far_.bytes[9999], 9, 9, far_.bytes[10002]}));
}

TEST_F(IoCache, FlushOfACleanCacheMakesExactlyOneRemoteCall) {
  far_.bytes = Pattern(100);
  // Before any read or write there is no cache object, and flush must cope with that.
  EXPECT_EQ(Methods().flush(proxy_), kOk);
  Read(0, 10);
  far_.calls.clear();
  EXPECT_EQ(Methods().flush(proxy_), kOk);
  EXPECT_EQ(far_.calls, (std::vector<FarSide::Call>{{4, 0, 0}}));
}

TEST_F(IoCache, ClosingTheProxyWritesADirtyCacheBack) {
  far_.bytes = Pattern(100);
  const unsigned char change[] = {0xAA};
  EXPECT_EQ(Methods().writeAt(proxy_, nullptr, 5, change, 1), kOk);
  EXPECT_EQ(proxy_->system->CloseObject(), kOk);
  // Keeps TearDown from closing the proxy a second time.
  proxy_ = nullptr;
  EXPECT_EQ(far_.bytes.size(), 100u);
  EXPECT_EQ(far_.bytes[5], 0xAA);
  // Closing writes the bytes back but does not call the far side's Flush.
  EXPECT_EQ(far_.Count(4), 0u);
}

TEST_F(IoCache, AfterAFailedPreparationReadsAndWritesFailWithoutARemoteCall) {
  for (const char* operation : {"CreateObject", "CreateObjectDone"}) {
    SCOPED_TRACE(operation);
    // A failed preparation sticks to its proxy, so each pass starts with a new one. In the second
    // pass this also checks that closing such a proxy succeeds.
    ASSERT_EQ(proxy_->system->CloseObject(), kOk);
    ASSERT_EQ(Hooks().MakeProxy(nullptr, kIidIO, &proxy_), kOk);
    far_.bytes = Pattern(100);
    far_.calls.clear();
    Hooks().FailOperation(operation, kInjected);
    Read(0, 10, kInjected);
    // The first access reports the error itself; later ones answer kErrTimedOut and do not try
    // again.
    Read(0, 10, quindle::kErrTimedOut);
    const unsigned char byte = 1;
    EXPECT_EQ(Methods().writeAt(proxy_, nullptr, 0, &byte, 1), quindle::kErrTimedOut);
    EXPECT_TRUE(far_.calls.empty());
    // What needs no cache still works.
    tQWORD size = 0;
    EXPECT_EQ(Methods().getSize(proxy_, &size, 0), kOk);
    EXPECT_EQ(Methods().flush(proxy_), kOk);
    // One GetSize and one Flush.
    EXPECT_EQ(far_.calls.size(), 2u);
  }
}

TEST_F(IoCache, WithoutARemoteManagerEveryCachedMethodAnswersUnexpected) {
  PublishManager(nullptr);
  tERROR result = kOk;
  // The plug-in looks the manager up when it is loaded, so publishing null takes effect only
  // through another load call.
  ASSERT_EQ(Entry()(root_, QL_PLUGIN_LOAD, &result), 1);
  unsigned char buffer[4] = {};
  tQWORD size = 0;
  EXPECT_EQ(Methods().readAt(proxy_, nullptr, 0, buffer, 4), kErrUnexpected);
  EXPECT_EQ(Methods().writeAt(proxy_, nullptr, 0, buffer, 4), kErrUnexpected);
  EXPECT_EQ(Methods().getSize(proxy_, &size, 0), kErrUnexpected);
  EXPECT_EQ(Methods().setSize(proxy_, 0), kErrUnexpected);
  EXPECT_EQ(Methods().flush(proxy_), kErrUnexpected);
  EXPECT_TRUE(far_.calls.empty());
  // The missing manager is noticed before a cache is prepared.
  EXPECT_EQ(Record().cache, nullptr);
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_UNLOAD, nullptr), 1);
}

// A proxy whose object names a file that opens here.
class DirectIoCache : public IoCache {
 protected:
  void SetUp() override {
    IoCache::SetUp();
    path_ = directory_.File("object.bin");
    contents_ = Pattern(10000);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the proxy can open it.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(contents_.data()), contents_.size());
    // Must come before the first read or write, because the way the cache works is settled there.
    ASSERT_EQ(proxy_->system->SetPropertyString(nullptr, 0x20900060, path_.c_str(), 0, kCodePageNarrow), kOk);
  }
  std::vector<unsigned char> FileBytes() const {
    std::ifstream file(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  uvo::test::TempDirectory directory_;
  std::string path_;
  std::vector<unsigned char> contents_;
};

TEST_F(DirectIoCache, ANamedObjectOpensItsFileDirectlyAndFetchesNothing) {
  // The far side is empty in this test, so these bytes can only come from the file.
  EXPECT_EQ(Read(5000, 100), std::vector<unsigned char>(contents_.begin() + 5000, contents_.begin() + 5100));
  EXPECT_EQ(Record().flags & (kCacheDirect | kCacheComplete), kCacheDirect | kCacheComplete);
  tQWORD size = 0;
  EXPECT_EQ(Methods().getSize(proxy_, &size, 0), kOk);
  EXPECT_EQ(size, contents_.size());
  EXPECT_TRUE(far_.calls.empty());
}

TEST_F(DirectIoCache, AFirstWriteGoesIntoTheFileAndTheWriteBackTouchesTheFarSidesFirstByte) {
  // Differs from the file's contents, so a mix-up of the two would show.
  far_.bytes = {0x5A, 1, 2};
  const unsigned char change[] = {0xEE, 0xEF};
  tDWORD written = 0;
  EXPECT_EQ(Methods().writeAt(proxy_, &written, 20, change, sizeof change), kOk);
  EXPECT_EQ(written, sizeof change);
  contents_[20] = 0xEE;
  contents_[21] = 0xEF;
  // The change is on disk before any flush.
  EXPECT_EQ(FileBytes(), contents_);
  EXPECT_TRUE(far_.calls.empty());

  EXPECT_EQ(Methods().flush(proxy_), kOk);
  // The first byte read and written back as it is, then the far side's own flush.
  EXPECT_EQ(far_.calls, (std::vector<FarSide::Call>{{0, 0, 1}, {1, 0, 1}, {4, 0, 0}}));
  EXPECT_EQ(far_.bytes, (std::vector<unsigned char>{0x5A, 1, 2}));
}

TEST_F(DirectIoCache, TheWriteBackWritesNoByteToAnEmptyFarSide) {
  const unsigned char change[] = {0xEE};
  EXPECT_EQ(Methods().writeAt(proxy_, nullptr, 0, change, 1), kOk);
  EXPECT_EQ(Methods().flush(proxy_), kOk);
  EXPECT_EQ(far_.Count(0), 1u);
  // Writing a byte would turn an empty far object into one of size 1, so the read that delivers
  // nothing must not be followed by a write.
  EXPECT_EQ(far_.Count(1), 0u);
  EXPECT_TRUE(far_.bytes.empty());
}

TEST_F(DirectIoCache, AFileThatDoesNotOpenFallsBackToAnEmptyMemoryCache) {
  // The proxy keeps the name, but the file is gone by the time the first read tries to open it.
  std::filesystem::remove(path_);
  far_.bytes = Pattern(100);
  EXPECT_EQ(Read(0, 10), Slice(0, 10));
  EXPECT_EQ(Record().flags & kCacheDirect, 0u);
  // One fetch is enough: 100 bytes are less than a block.
  EXPECT_EQ(far_.Count(0), 1u);
  // The file the failed attempt made is closed again: only the memory cache is a child.
  EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 2u);
}

}  // namespace
}  // namespace dellisk::test
