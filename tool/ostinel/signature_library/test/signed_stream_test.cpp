/*
 * Exercises the stream layer beneath the tree reader: the running CRC-32, the component table of
 * an IoContext, and the source that strips the "QNsw" wrapper and stacks a decoder when the kind
 * asks for one. A read enters StreamSourceRead, finds its context through the ReadHolder, and gets
 * its bytes from the function in state.lower. Components are reference counted, and registering
 * adds a reference, so the tests release their own afterwards. The allocator pair has to be set
 * before components are created.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crc32.h"
#include "signed_stream.h"
#include "truv_test_hooks.h"

namespace {

using namespace truv::stream;
using Bytes = std::vector<std::uint8_t>;

TEST(Crc32Test, CheckValueWithoutFinalInversion) {
  const char* digits = "123456789";
  // The function leaves out the final inversion of standard CRC-32, whose check value 0xCBF43926
  // is the complement of this one. That is what lets a result be passed back in as the start of
  // the next piece.
  EXPECT_EQ(Crc32Update(9, digits, kCrc32Start), 0x340BC6D9u);
  EXPECT_EQ(~Crc32Update(9, digits, kCrc32Start), 0xCBF43926u);
  // Running in pieces gives the same value.
  EXPECT_EQ(Crc32Update(5, digits + 4, Crc32Update(4, digits, kCrc32Start)), 0x340BC6D9u);
  EXPECT_EQ(Crc32Update(0, nullptr, 0x12345678u), 0x12345678u);
}

// The stream model allocates through the library's hooks, which the fixture counts.
class SignedStreamTest : public truv_test::TruvHooksTest {
 protected:
  void SetUp() override {
    TruvHooksTest::SetUp();
    // A pair left from earlier would make StreamSetAllocator refuse a different one, so the reset
    // comes first.
    test::ResetAllocator();
    ASSERT_EQ(StreamSetAllocator(TRUV_Allocate, TRUV_Free), 1u);
  }
  void TearDown() override {
    // The default context is released while the allocator pair it was created with is still set.
    IoReleaseDefaultContext();
    test::ResetAllocator();
    TruvHooksTest::TearDown();
  }

  // A context with one byte source over `bytes`.
  struct Stream {
    // span points into the member bytes, which is declared first and therefore already built.
    explicit Stream(Bytes data) : bytes(std::move(data)), span{bytes.data(), bytes.size()} {
      context = IoContextCreate(nullptr);
      Component* source = StreamSourceCreate();
      source->state.lower = MemoryRead;
      EXPECT_EQ(IoContextRegister(context, source), 1u);
      // Drops the creation reference; the context keeps its own, so releasing the context in the
      // destructor also frees the source.
      source->ops->release(source);
      holder = {context, &span};
    }
    ~Stream() { context->ops->release(context); }
    // Reads up to `capacity` bytes; false when the read fails.
    bool Read(Bytes* out, std::uint32_t capacity) {
      out->assign(capacity, 0);
      std::uint32_t n = 0;
      if (StreamSourceRead(out->data(), capacity, &n, &holder) == 0) return false;
      out->resize(n);
      return true;
    }
    Bytes bytes;
    MemorySpan span;
    IoContext* context = nullptr;
    ReadHolder holder{};
  };
};

TEST_F(SignedStreamTest, PlainKindsDeliverTheBytesAfterTheHeader) {
  for (std::uint8_t kind : {0, 3}) {
    Stream stream({'Q', 'N', 's', 'w', kind, 0, 'a', 'b', 'c', 'd', 'e'});
    Bytes out;
    ASSERT_TRUE(stream.Read(&out, 3)) << int{kind};
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));
    // The header is consumed once; later reads are plain.
    ASSERT_TRUE(stream.Read(&out, 16));
    EXPECT_EQ(out, (Bytes{'d', 'e'}));
    // The end of the data is a successful read of zero bytes, not a failure.
    ASSERT_TRUE(stream.Read(&out, 16));
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(SignedStreamTest, BadHeadersFailTheFirstRead) {
  const Bytes good = {'Q', 'N', 's', 'w', 0, 0, 'x'};
  std::vector<Bytes> cases = {
      {'Q', 'N', 's', 'w', 1, 0, 'x'},  // a decoding kind with no component registered
      {'Q', 'N', 's', 'w', 0, 1, 'x'},  // kind 256
      {'Q', 'N', 's'},
      {'Q', 'N', 's', 'w', 0},
      {},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    Bytes wrong = good;
    // Flips the case of one marker letter, such as 'Q' to 'q', so the marker must match exactly.
    wrong[i] ^= 0x20;
    cases.push_back(wrong);
  }
  for (const Bytes& bytes : cases) {
    Stream stream(bytes);
    Bytes out;
    EXPECT_FALSE(stream.Read(&out, 8)) << std::string(bytes.begin(), bytes.end());
  }
}

// A decoding component for kind 1 that flips bits of what it reads; stacked above the source, it
// reads the source's former input and finds itself one level up.
constexpr std::uint8_t kXorMask = 0x5A;
constexpr std::uint32_t kXorKind = 1;
int gXorHeaders = 0;

// The callback receives a holder but no component, so it has to look itself up by key. Raising the
// context first makes the lookup land on this instance and keeps the read below on the next level
// down. Each raise needs its lower, so both outcomes leave through the same exit. *delivered is
// used only after the lower read has succeeded.
std::uint32_t XorRead(void* buffer, std::uint32_t capacity, std::uint32_t* delivered, void* holder) {
  IoContext* context = static_cast<ReadHolder*>(holder)->context;
  context->ops->raise(context);
  Component* self = context->ops->find(context, kXorKind);
  std::uint32_t ok = 0;
  if (self != nullptr && self->state.lower(buffer, capacity, delivered, holder) != 0) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < *delivered; ++i) bytes[i] ^= kXorMask;
    ok = 1;
  }
  context->ops->lower(context);
  return ok;
}
std::uint32_t XorAddRef(Component* self) {
  return ++self->references;
}
std::uint32_t XorRelease(Component* self) {
  const std::uint32_t left = --self->references;
  if (left == 0) TRUV_Free(self);
  return left;
}
std::uint32_t XorKey(const Component*) {
  return kXorKind;
}
std::uint32_t XorOnStack(Component*, const std::uint8_t* header, std::size_t size) {
  gXorHeaders += size == kWrapperSize && header[4] == kXorKind ? 1 : 0;
  return 1;
}
// Declared early because XorCreate needs kXorOps, and that table needs the two functions below,
// which call XorCreate.
Component* XorCreate();
Component* XorInstantiate(const Component*, IoContext* context) {
  Component* fresh = XorCreate();
  if (fresh != nullptr && IoContextRegister(context, fresh) == 0) {
    // Registration failed and took no reference, so this release drops the last one and frees the
    // instance.
    fresh->ops->release(fresh);
    return nullptr;
  }
  return fresh;
}
Component* XorClone(const Component*) {
  return XorCreate();
}
constexpr ComponentOps kXorOps = {XorAddRef, XorRelease, XorKey, XorOnStack, XorInstantiate, XorClone};
// The block comes from TRUV_Allocate because XorRelease frees it with TRUV_Free. Zeroing leaves
// state.lower null until the instance is stacked, and the single reference belongs to the caller.
Component* XorCreate() {
  auto* c = static_cast<Component*>(TRUV_Allocate(sizeof(Component)));
  if (c == nullptr) return nullptr;
  std::memset(static_cast<void*>(c), 0, sizeof(Component));
  c->ops = &kXorOps;
  c->references = 1;
  c->state.read = XorRead;
  return c;
}

TEST_F(SignedStreamTest, RegisteredDecoderIsStackedForItsKind) {
  Bytes inner = {'Q', 'N', 's', 'w', 0, 0, 'a', 'b', 'c'};
  // The decoded bytes must form a wrapped stream of their own, here of plain kind 0. Only the
  // outer header stays readable, since it is what selects the decoder.
  for (std::uint8_t& b : inner) b ^= kXorMask;
  Bytes bytes = {'Q', 'N', 's', 'w', kXorKind, 0};
  bytes.insert(bytes.end(), inner.begin(), inner.end());
  Stream stream(bytes);
  Component* prototype = XorCreate();
  ASSERT_EQ(IoContextRegister(stream.context, prototype), 1u);
  prototype->ops->release(prototype);
  gXorHeaders = 0;
  Bytes out;
  ASSERT_TRUE(stream.Read(&out, 16));
  EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(gXorHeaders, 1);
  EXPECT_EQ(stream.context->slots, 4u);  // source, prototype, the stacked instance, end mark
}

TEST_F(SignedStreamTest, NullBufferAndMissingContext) {
  Stream stream({'Q', 'N', 's', 'w', 0, 0, 'a'});
  std::uint32_t n = 7;
  // A null buffer is a successful read of nothing, even with a capacity of 8.
  EXPECT_EQ(StreamSourceRead(nullptr, 8, &n, &stream.holder), 1u);
  EXPECT_EQ(n, 0u);
  std::uint8_t byte = 0;
  ReadHolder empty{nullptr, &stream.span};
  EXPECT_EQ(StreamSourceRead(&byte, 1, &n, &empty), 0u);
  EXPECT_EQ(StreamSourceRead(&byte, 1, &n, nullptr), 0u);
  // Nothing was consumed by the calls above.
  Bytes out;
  ASSERT_TRUE(stream.Read(&out, 8));
  EXPECT_EQ(out, Bytes{'a'});
}

TEST_F(SignedStreamTest, ContextWithoutSourceFails) {
  IoContext* context = IoContextCreate(nullptr);
  ASSERT_NE(context, nullptr);
  ReadHolder holder{context, nullptr};
  std::uint8_t byte = 0;
  std::uint32_t n = 0;
  EXPECT_EQ(StreamSourceRead(&byte, 1, &n, &holder), 0u);
  context->ops->release(context);
}

// Behaves like TRUV_Allocate but has another address, which is enough for the pair to count as
// different.
void* OtherAllocate(std::size_t size) {
  return TRUV_Allocate(size);
}
void OtherFree(void* block) {
  TRUV_Free(block);
}

TEST_F(SignedStreamTest, AllocatorPairIsSetOnce) {
  test::ResetAllocator();
  EXPECT_EQ(StreamSetAllocator(nullptr, TRUV_Free), 0u);
  EXPECT_EQ(StreamSetAllocator(TRUV_Allocate, nullptr), 0u);
  EXPECT_EQ(StreamSetAllocator(TRUV_Allocate, TRUV_Free), 1u);
  EXPECT_EQ(StreamSetAllocator(TRUV_Allocate, TRUV_Free), 1u);
  EXPECT_EQ(StreamSetAllocator(OtherAllocate, TRUV_Free), 0u);
  EXPECT_EQ(StreamSetAllocator(TRUV_Allocate, OtherFree), 0u);
  // The first pair is still in force: a source made now is freed through it.
  Component* source = StreamSourceCreate();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(Live(), 1);
  source->ops->release(source);
  EXPECT_EQ(Live(), 0);
}

TEST_F(SignedStreamTest, RegistrationPutsNewestFirstAndClonesKeepTheOrder) {
  IoContext* context = IoContextCreate(nullptr);
  ASSERT_NE(context, nullptr);
  Component* sources[3];
  for (Component*& source : sources) {
    source = StreamSourceCreate();
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(IoContextRegister(context, source), 1u);
    // One reference from creation and one held by the table.
    EXPECT_EQ(source->references, 2u);
  }
  ASSERT_EQ(context->slots, 4u);
  EXPECT_EQ(context->table[0].component, sources[2]);
  EXPECT_EQ(context->table[1].component, sources[1]);
  EXPECT_EQ(context->table[2].component, sources[0]);
  EXPECT_EQ(context->table[3].key, kEndKey);
  EXPECT_EQ(context->table[3].component, nullptr);
  EXPECT_EQ(context->ops->isRegistered(context, kSourceKey), 1u);
  EXPECT_EQ(context->ops->isRegistered(context, 1), 0u);

  // Tell the originals apart through a field the clone copies.
  for (std::uint32_t i = 0; i < 3; ++i) sources[i]->state.read = i == 0 ? MemoryRead : StreamSourceRead;
  IoContext* copy = IoContextCreate(context);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->slots, 4u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_NE(copy->table[i].component, context->table[i].component);
    EXPECT_EQ(copy->table[i].component->state.read, context->table[i].component->state.read);
    EXPECT_EQ(copy->table[i].component->references, 1u);
  }
  // The counts fall from 2 to 1 here, so the sources live on until their context is released.
  for (Component* source : sources) source->ops->release(source);
  copy->ops->release(copy);
  context->ops->release(context);
  EXPECT_EQ(Live(), 0);
}

TEST_F(SignedStreamTest, CloningAnEmptyContextOrRunningOutOfMemoryGivesNull) {
  IoContext* empty = IoContextCreate(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(IoContextCreate(empty), nullptr);
  Component* source = StreamSourceCreate();
  ASSERT_EQ(IoContextRegister(empty, source), 1u);
  source->ops->release(source);
  // Each allocation of the copy fails in turn; the partial copy is released.
  for (long n = 0; n < 4; ++n) {
    FailAllocation(n);
    IoContext* copy = IoContextCreate(empty);
    StopFailing();
    if (copy != nullptr) copy->ops->release(copy);
  }
  empty->ops->release(empty);
  EXPECT_EQ(Live(), 0);
}

TEST_F(SignedStreamTest, DefaultContextLivesUntilReleased) {
  EXPECT_EQ(IoDefaultContext(), nullptr);
  Component* source = StreamSourceCreate();
  // A null context stands for the default one, which this call creates; its 2 slots are the source
  // and the end mark.
  ASSERT_EQ(IoContextRegister(nullptr, source), 1u);
  source->ops->release(source);
  ASSERT_NE(IoDefaultContext(), nullptr);
  EXPECT_EQ(IoDefaultContext()->slots, 2u);
  IoReleaseDefaultContext();
  EXPECT_EQ(IoDefaultContext(), nullptr);
  EXPECT_EQ(Live(), 0);
}

}  // namespace
