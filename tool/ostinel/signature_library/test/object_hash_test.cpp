/*
 * Exercises the digest functions of the provider on objects held in memory: hashing a buffer or a
 * callback stream, chaining an object's named values into its digest, and splitting a signed file
 * into a content digest and its armour text. Objects hang under one list of the fixture, whose
 * helpers copy the blocks handed out by the functions into vectors and free them. Expected digests
 * are rebuilt from Digest and Mix, so a test states the formula rather than stored numbers.
 * SignedObjectTest carries the path on to decoding the armour and verifying the signature it
 * holds.
 */
#include <signature_library/provider.h>
#include "vectors/signed_vectors.h"

#include "armour_test_support.h"
#include "object_data.h"
#include "provider_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using truv_test::Bytes;
using truv_test::Concat;
using truv_test::Digest;
using truv_test::ToBytes;

// (previous digest followed by value), as the named parameters are chained in.
Bytes Mix(const Bytes& digest, const Bytes& value) {
  // The old digest goes in front, which makes the result depend on order: chaining a and then b
  // gives Digest(Digest(d + a) + b), not the value for b and then a.
  return Digest(Concat(digest, value));
}

// A file name as the tool attaches it: UTF-16 with its terminating zero.
Bytes NameBytes(const std::u16string& name) {
  Bytes out;
  for (char16_t c : name) {
    // Low byte first. The name u"x" becomes the four bytes 78 00 00 00, the last two being the
    // terminator, which is hashed along with the name.
    out.push_back(static_cast<std::uint8_t>(c & 0xff));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// Fixture for objects kept as children of one list. Tests do not delete objects one by one; they
// are left to the deletion of that list.
class ObjectHashTest : public truv_test::ProviderTest {
 protected:
  void SetUp() override {
    // The base is set up first and torn down last, so the list is created and deleted while the
    // base fixture is still in force.
    ProviderTest::SetUp();
    objects_ = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
    ASSERT_NE(objects_, nullptr);
  }
  void TearDown() override {
    TRUV_DeleteParList(objects_);
    ProviderTest::TearDown();
  }

  // A buffer object over `data`, which must outlive it.
  TRUV_PARLIST* BufferObject(const Bytes& data, std::uint32_t type = TRUV_ID_BUFFER_OBJECT) {
    // The counter is or-ed into the type, so repeated calls in one test ask for different indexes:
    // type | 1, then type | 2. Empty data goes in as a null pointer with size 0, which gives a
    // node that has no content to hash.
    TRUV_PARLIST* node = nullptr;
    EXPECT_EQ(truv::CreateObjectNode(objects_, type | ++index_, data.empty() ? nullptr : data.data(),
                                     static_cast<std::uint32_t>(data.size()), &node),
              TRUV_OK);
    return node;
  }
  // Returns void because ASSERT_NE needs that. A failure ends this helper but not the test that
  // called it. The index lets one object carry several names.
  static void Name(TRUV_PARLIST* object, std::uint32_t index, const Bytes& value) {
    ASSERT_NE(
        TRUV_AddParam(object, TRUV_ID_OBJECT_NAME | index, value.data(), static_cast<std::uint32_t>(value.size())),
        nullptr);
  }
  // A null buffer becomes an empty vector, so an empty result does not prove that the parameter is
  // absent. Where that matters, a test asks TRUV_FindParam as well.
  static Bytes Cached(const TRUV_PARLIST* object, std::uint32_t id) {
    std::uint32_t size = 0;
    const std::uint8_t* bytes = TRUV_GetParamBuffer(TRUV_FindParam(object, id), &size);
    return bytes == nullptr ? Bytes{} : Bytes(bytes, bytes + size);
  }

  TRUV_RESULT ObjectHash(TRUV_PARLIST* object, Bytes* digest) {
    std::uint8_t* block = nullptr;
    std::uint32_t size = 0;
    const TRUV_RESULT result = TRUV_GetObjectHash(instance_, object, &block, &size);
    // The digest is assigned just when a block came back. After a failure without a block the
    // caller's vector keeps its earlier content, so a test that expects nothing must pass in an
    // empty one.
    if (block != nullptr) digest->assign(block, block + size);
    TRUV_Free(block);
    return result;
  }
  TRUV_RESULT HashAndSignature(TRUV_PARLIST* object, Bytes* digest, Bytes* armour) {
    std::uint8_t* digestBlock = nullptr;
    std::uint8_t* armourBlock = nullptr;
    std::uint32_t digestSize = 0, armourSize = 0;
    const TRUV_RESULT result =
        TRUV_GetHashAndSignature(instance_, object, &digestBlock, &digestSize, &armourBlock, &armourSize);
    // Both blocks are handed over together on success. On failure neither may be set, even when a
    // digest was worked out and cached on the way, and the caller's vectors stay as they were.
    if (result == TRUV_OK) {
      digest->assign(digestBlock, digestBlock + digestSize);
      armour->assign(armourBlock, armourBlock + armourSize);
    } else {
      EXPECT_EQ(digestBlock, nullptr);
      EXPECT_EQ(armourBlock, nullptr);
    }
    TRUV_Free(digestBlock);
    TRUV_Free(armourBlock);
    return result;
  }

  TRUV_PARLIST* objects_ = nullptr;
  // Last index given out. BufferObject and SignedObjectTest::Check both draw from it, so their
  // nodes under objects_ do not ask for the same one twice.
  std::uint32_t index_ = 0;
};

// ---------------------------------------------------------------------------------------------
// TRUV_HashObject

TEST_F(ObjectHashTest, HashObjectHandsTheDigestOverAsAsked) {
  Bytes data = ToBytes("The quick brown fox jumps over the lazy dog, then over the lazy cat.");
  const Bytes expected = Digest(data);

  // A preset output pointer means the digest is written into the caller's buffer. The 0xee filling
  // makes bytes that were left unwritten show up in the comparison.
  Bytes into(32, 0xee);
  std::uint8_t* out = into.data();
  std::uint32_t size = 0;
  ASSERT_EQ(TRUV_HashObject(instance_, data.data(), data.size(), nullptr, nullptr, &out, &size), TRUV_OK);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(into, expected);

  // A null output pointer asks for a new block, which the caller must release with TRUV_Free. The
  // size pointer may be left out, as the digest is known to be 32 bytes here.
  std::uint8_t* handed = nullptr;
  ASSERT_EQ(TRUV_HashObject(instance_, data.data(), data.size(), nullptr, nullptr, &handed, nullptr), TRUV_OK);
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(Bytes(handed, handed + 32), expected);
  TRUV_Free(handed);

  // With no place for the digest the call still succeeds and reports the size.
  size = 0;
  EXPECT_EQ(TRUV_HashObject(instance_, data.data(), data.size(), nullptr, nullptr, nullptr, &size), TRUV_OK);
  EXPECT_EQ(size, 32u);
}

TEST_F(ObjectHashTest, HashObjectRefusesMissingInputAndProvider) {
  std::uint8_t byte = 0;
  // A null pointer with a size and a pointer with size 0 are refused alike, so an empty buffer
  // cannot be hashed this way. Empty data is accepted through the callback, as the next test
  // shows.
  EXPECT_EQ(TRUV_HashObject(instance_, nullptr, 1, nullptr, nullptr, nullptr, nullptr), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_HashObject(instance_, &byte, 0, nullptr, nullptr, nullptr, nullptr), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_HashObject(nullptr, &byte, 1, nullptr, nullptr, nullptr, nullptr), TRUV_ERR_UNKNOWN_GOST_VERSION);
  // Each of the first three allocations fails in turn. The third one counts too, although no
  // digest output is asked for.
  for (long n : {0L, 1L, 2L}) {
    FailAllocation(n);
    EXPECT_EQ(TRUV_HashObject(instance_, &byte, 1, nullptr, nullptr, nullptr, nullptr), TRUV_ERR_OUT_OF_MEMORY) << n;
  }
}

// A reader over a byte string through the callback protocol, recording what it was asked.
struct Reader {
  Bytes data;
  std::size_t at = 0;
  int failOpen = 0;
  std::int64_t readResult = 0;       // when non-zero, every read returns it
  std::size_t failAfter = SIZE_MAX;  // reads that succeed before one fails
  std::string calls;

  static std::int64_t Call(void* context, std::uint8_t* buffer, std::size_t size, std::uint32_t operation) {
    auto& r = *static_cast<Reader*>(context);
    r.calls += static_cast<char>('0' + operation);
    if (operation == TRUV_CALLBACK_OPEN) return r.failOpen;
    if (operation != TRUV_CALLBACK_READ) return -7;  // close: ignored
    // The value is tested before it is lowered, so failAfter = 2 lets two reads through and fails
    // the third. The default SIZE_MAX is far too large to run out in these tests.
    if (r.failAfter-- == 0) return -1;
    if (r.readResult != 0) return r.readResult;
    // Serves no more than the buffer holds, and returns 0 at the end of the data. 100 bytes
    // through a buffer of 7 come as fourteen reads of 7 and one of 2. The copy is skipped for 0
    // bytes because an empty vector may have a null data pointer.
    const std::size_t n = std::min(size, r.data.size() - r.at);
    if (n != 0) std::memcpy(buffer, r.data.data() + r.at, n);
    r.at += n;
    return static_cast<std::int64_t>(n);
  }
};

Reader MakeReader(Bytes data, int failOpen = 0, std::int64_t readResult = 0, std::size_t failAfter = SIZE_MAX) {
  Reader reader;
  reader.data = std::move(data);
  reader.failOpen = failOpen;
  reader.readResult = readResult;
  reader.failAfter = failAfter;
  return reader;
}

TEST_F(ObjectHashTest, HashObjectReadsThroughTheCallback) {
  // One run of the callback: work is the size of the work buffer, and a null calls string leaves
  // the exact sequence unchecked.
  struct Case {
    const char* name;
    Reader reader;
    std::size_t work;
    TRUV_RESULT result;
    const char* calls;
  };
  Bytes data(100);
  // Neighbouring bytes differ, so a chunk that is lost, repeated or swapped changes the digest.
  // The product is cut to a byte: index 20 gives 260, stored as 4.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
  // "12224" is an open, two good reads, the failing third and a close. A failed read is thus still
  // followed by a close, while a failed open is not. Empty data takes one read that returns 0. The
  // last case returns 17 for a buffer of 16, a count that must be refused before it is used as a
  // length.
  Case cases[] = {
      {"chunks through a small work buffer", MakeReader(data), 7, TRUV_OK, nullptr},
      {"empty data", MakeReader({}), 16, TRUV_OK, "124"},
      {"open fails", MakeReader(data, -1), 16, TRUV_ERR_GETBUFFER_CALLBACK, "1"},
      {"read fails", MakeReader(data, 0, 0, 2), 16, TRUV_ERR_GETBUFFER_CALLBACK, "12224"},
      {"read claims more than the buffer", MakeReader(data, 0, 17), 16, TRUV_ERR_GETBUFFER_CALLBACK, "124"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // When a callback is given, the first buffer argument is working space that the reads fill,
    // not the data to hash.
    Bytes work(c.work);
    Bytes digest(32);
    std::uint8_t* out = digest.data();
    EXPECT_EQ(TRUV_HashObject(instance_, work.data(), work.size(), Reader::Call, &c.reader, &out, nullptr), c.result);
    if (c.calls != nullptr) {
      EXPECT_EQ(c.reader.calls, c.calls);
    }
    if (c.result == TRUV_OK) {
      EXPECT_EQ(digest, Digest(c.reader.data));
      EXPECT_EQ(c.reader.calls.back(), '4');
    }
  }
  // Ties the reference helper to a fixed constant, since the empty data case above is compared
  // with that helper's result.
  EXPECT_EQ(Digest({}), truv_test::kEmptyDigest);
}

// ---------------------------------------------------------------------------------------------
// TRUV_MixNamedParams

TEST_F(ObjectHashTest, NamedParametersAreChainedInChainOrder) {
  const Bytes data = ToBytes("data");
  TRUV_PARLIST* object = BufferObject(data);
  const Bytes first = NameBytes(u"velmoss.xml");
  const Bytes second = {1, 2, 3};
  Name(object, 1, first);
  ASSERT_NE(TRUV_AddParam(object, TRUV_ID_OBJECT_NAME | 2, nullptr, 0), nullptr);  // empty: left out
  ASSERT_NE(TRUV_AddParam(object, 0x2a650001u, second.data(), 3), nullptr);        // another group
  Name(object, 3, second);
  // Text values count with their terminator.
  ASSERT_NE(TRUV_AddParam(object, TRUV_MakeParamId(TRUV_TYPE_WTEXT, TRUV_GROUP_NAMED, 4), u"ab", 0), nullptr);

  // The digest is both input and output: it starts as the content digest and is replaced in place.
  Bytes digest = Digest(data);
  ASSERT_EQ(TRUV_MixNamedParams(instance_, object, digest.data(), 32), TRUV_OK);
  // Indexes 1, 3 and 4 are chained in that order. The empty value at 2 adds no step at all, which
  // differs from hashing the digest with nothing appended.
  EXPECT_EQ(digest, Mix(Mix(Mix(Digest(data), first), second), NameBytes(u"ab")));

  // A missing digest or a zero size is an argument error, while a size of 31 gets as far as the
  // hashing and is reported as a crypto error.
  EXPECT_EQ(TRUV_MixNamedParams(instance_, object, nullptr, 32), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_MixNamedParams(instance_, object, digest.data(), 0), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_MixNamedParams(instance_, object, digest.data(), 31), TRUV_ERR_CRYPTO);
  EXPECT_EQ(TRUV_MixNamedParams(nullptr, object, digest.data(), 32), TRUV_ERR_UNKNOWN_GOST_VERSION);
}

TEST_F(ObjectHashTest, NamedHeaderIsChainedBeforeTheParameters) {
  const Bytes header = {7, 8, 9};
  const Bytes name = NameBytes(u"x");
  // The list's own type belongs to the named group here, so its header value counts as a named
  // value and comes ahead of the parameters. The header of a buffer object is not mixed in, as the
  // test before shows.
  TRUV_PARLIST* list = TRUV_CreateParList(objects_, TRUV_ID_OBJECT_NAME | 0x100u, header.data(), 3);
  ASSERT_NE(list, nullptr);
  Name(list, 1, name);

  const Bytes start = Digest(ToBytes("start"));
  Bytes digest = start;
  ASSERT_EQ(TRUV_MixNamedParams(instance_, list, digest.data(), 32), TRUV_OK);
  EXPECT_EQ(digest, Mix(Mix(start, header), name));
}

// ---------------------------------------------------------------------------------------------
// TRUV_GetObjectHash

TEST_F(ObjectHashTest, ObjectHashOfEachKind) {
  const Bytes data = ToBytes("contents of a file");
  const Bytes name = NameBytes(u"file.bin");
  TRUV_PARLIST* buffer = BufferObject(data);
  Name(buffer, 1, name);
  Bytes digest;
  ASSERT_EQ(ObjectHash(buffer, &digest), TRUV_OK);
  EXPECT_EQ(digest, Mix(Digest(data), name));
  // Success also stores the digest in the object, name included, where later calls find it.
  EXPECT_EQ(Cached(buffer, TRUV_ID_PLAIN_DIGEST), digest);

  // A value object carries a ready digest in its header. The 32 bytes are taken as they are, not
  // hashed again, and the name is chained onto them.
  const Bytes given(32, 0x5a);
  TRUV_PARLIST* value = TRUV_CreateParList(objects_, TRUV_ID_VALUE_OBJECT | 1, given.data(), 32);
  ASSERT_NE(value, nullptr);
  Name(value, 1, name);
  ASSERT_EQ(ObjectHash(value, &digest), TRUV_OK);
  EXPECT_EQ(digest, Mix(given, name));

  // A value object without a value and an object of the file kind both have no digest to offer.
  // The refusal must not leave a cached digest behind, as a later call would return it.
  TRUV_PARLIST* emptyValue = TRUV_CreateParList(objects_, TRUV_ID_VALUE_OBJECT | 2, nullptr, 0);
  EXPECT_EQ(ObjectHash(emptyValue, &digest), TRUV_ERR_HASH_NOT_FOUND);
  EXPECT_EQ(ObjectHash(BufferObject(data, TRUV_ID_FILE_OBJECT), &digest), TRUV_ERR_HASH_NOT_FOUND);
  EXPECT_EQ(TRUV_FindParam(emptyValue, TRUV_ID_PLAIN_DIGEST), nullptr);

  // A registry buffer's digest leaves its armour out.
  const Bytes content = ToBytes("QNrg registry body");
  const Bytes registry = Concat(content, ToBytes(truv::armour::test::kArmourOfCountingSignature));
  ASSERT_EQ(ObjectHash(BufferObject(registry, TRUV_ID_REGISTRY_BUFFER), &digest), TRUV_OK);
  EXPECT_EQ(digest, Digest(content));

  // The digest already cached in this object does not spare the check of the instance.
  EXPECT_EQ(TRUV_GetObjectHash(nullptr, buffer, nullptr, nullptr), TRUV_ERR_UNKNOWN_GOST_VERSION);
}

TEST_F(ObjectHashTest, CachedObjectHashIsReturnedWithoutHashingAgain) {
  const Bytes data = ToBytes("abc");
  TRUV_PARLIST* object = BufferObject(data);
  // Not the digest of "abc", so getting it back shows that the cache was used.
  const Bytes planted(32, 0x11);
  ASSERT_NE(TRUV_AddParam(object, TRUV_ID_PLAIN_DIGEST, planted.data(), 32), nullptr);
  Bytes digest;
  ASSERT_EQ(ObjectHash(object, &digest), TRUV_OK);
  EXPECT_EQ(digest, planted);
}

TEST_F(ObjectHashTest, FailedStoreOfTheObjectHashGivesNothing) {
  const Bytes data = ToBytes("abc");
  TRUV_PARLIST* object = BufferObject(data);
  // Context, its state and the digest block succeed; storing the result does not.
  FailAllocation(3);
  Bytes digest;
  EXPECT_EQ(ObjectHash(object, &digest), TRUV_ERR_UNKNOWN_INTERNAL);
  StopFailing();
  // ObjectHash found no block to copy, so the digest block made before the failed store was not
  // handed out.
  EXPECT_TRUE(digest.empty());
}

// ---------------------------------------------------------------------------------------------
// TRUV_GetHashAndSignature

TEST_F(ObjectHashTest, SignedContentStopsAtTheArmourAndBindsTheName) {
  const std::string armourText = truv::armour::test::kArmourOfCountingSignature;
  const Bytes content = ToBytes("<manifest/>");
  const Bytes name = NameBytes(u"velmoss.xml");
  // The layout is content, armour, trailing bytes. The digest covers just the first part, then the
  // name, so the recorded armour offset is the length of the content, 11 here.
  const Bytes signedFile = Concat(Concat(content, ToBytes(armourText)), ToBytes("\r\ntrailing bytes"));
  TRUV_PARLIST* object = BufferObject(signedFile);
  Name(object, 1, name);

  Bytes digest, armour;
  ASSERT_EQ(HashAndSignature(object, &digest, &armour), TRUV_OK);
  EXPECT_EQ(digest, Mix(Digest(content), name));
  EXPECT_EQ(armour, ToBytes(armourText));
  EXPECT_EQ(Cached(object, TRUV_ID_SIGNED_DIGEST), digest);
  EXPECT_EQ(Cached(object, TRUV_ID_ARMOUR_TEXT), armour);
  std::uint64_t offset = 0;
  ASSERT_EQ(TRUV_GetParamValueById(object, TRUV_ID_ARMOUR_OFFSET, &offset, sizeof offset), sizeof offset);
  EXPECT_EQ(offset, content.size());

  // Other trailing bytes: the same digest. Another name: another digest.
  const Bytes otherTrailer = Concat(Concat(content, ToBytes(armourText)), ToBytes("else"));
  TRUV_PARLIST* sameContent = BufferObject(otherTrailer);
  Name(sameContent, 1, name);
  Bytes again;
  ASSERT_EQ(HashAndSignature(sameContent, &again, &armour), TRUV_OK);
  EXPECT_EQ(again, digest);
  TRUV_PARLIST* renamed = BufferObject(signedFile);
  Name(renamed, 1, NameBytes(u"velmoss2.xml"));
  ASSERT_EQ(HashAndSignature(renamed, &again, &armour), TRUV_OK);
  EXPECT_NE(again, digest);
}

TEST_F(ObjectHashTest, ObjectWithoutArmourCachesItsWholeDigest) {
  const Bytes data = ToBytes("no signature here, but long enough to be searched for one: " + std::string(80, '.'));
  TRUV_PARLIST* object = BufferObject(data);
  Bytes digest, armour;
  EXPECT_EQ(HashAndSignature(object, &digest, &armour), TRUV_ERR_SIGNATURE_NOT_FOUND);
  // The call fails, yet the digest of the whole data is kept.
  EXPECT_EQ(Cached(object, TRUV_ID_SIGNED_DIGEST), Digest(data));
  // An armour parameter that is present but empty records that a search was made and found
  // nothing. Presence is checked on its own because Cached gives an empty vector in either case.
  EXPECT_NE(TRUV_FindParam(object, TRUV_ID_ARMOUR_TEXT), nullptr);
  EXPECT_TRUE(Cached(object, TRUV_ID_ARMOUR_TEXT).empty());
  // The second call answers from the cache alike.
  EXPECT_EQ(HashAndSignature(object, &digest, &armour), TRUV_ERR_SIGNATURE_NOT_FOUND);
}

TEST_F(ObjectHashTest, CachedSignedDigestIsUsedOnlyAtItsSize) {
  // No data at all: anything computed would fail as an empty object.
  TRUV_PARLIST* object = BufferObject({});
  // A digest of the right size is accepted from the cache, but without an armour beside it the
  // answer is still that no signature was found. Adding the armour parameter below turns the same
  // call into a success.
  const Bytes planted(32, 0x22);
  ASSERT_NE(TRUV_AddParam(object, TRUV_ID_SIGNED_DIGEST, planted.data(), 32), nullptr);
  Bytes digest, armour;
  EXPECT_EQ(HashAndSignature(object, &digest, &armour), TRUV_ERR_SIGNATURE_NOT_FOUND);

  const Bytes armourText = ToBytes(truv::armour::test::kArmourOfCountingSignature);
  ASSERT_NE(
      TRUV_AddParam(object, TRUV_ID_ARMOUR_TEXT, armourText.data(), static_cast<std::uint32_t>(armourText.size())),
      nullptr);
  ASSERT_EQ(HashAndSignature(object, &digest, &armour), TRUV_OK);
  EXPECT_EQ(digest, planted);
  EXPECT_EQ(armour, armourText);

  // Cut to 31 bytes, the cached digest no longer counts. The call falls back to computing one and
  // fails on the empty object.
  ASSERT_EQ(TRUV_SetParamValue(TRUV_FindParam(object, TRUV_ID_SIGNED_DIGEST), planted.data(), 31, nullptr), 1u);
  EXPECT_EQ(HashAndSignature(object, &digest, &armour), TRUV_ERR_EMPTY_OBJECT);
}

TEST_F(ObjectHashTest, HashAndSignatureRefusesIncompleteObjects) {
  const Bytes data = ToBytes("abc");
  std::uint8_t* digest = nullptr;
  std::uint8_t* armour = nullptr;
  std::uint32_t digestSize = 0, armourSize = 0;
  TRUV_PARLIST* object = BufferObject(data);
  EXPECT_EQ(TRUV_GetHashAndSignature(nullptr, object, &digest, &digestSize, &armour, &armourSize),
            TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_GetHashAndSignature(instance_, object, &digest, nullptr, &armour, &armourSize),
            TRUV_ERR_INVALID_PARAMETERS);
  // The callback and context words must be present even for plain memory, where both hold null.
  // Taking away one of the three makes the object incomplete.
  for (std::uint32_t word : {TRUV_ID_OBJECT_SIZE, TRUV_ID_OBJECT_CALLBACK, TRUV_ID_OBJECT_CALLBACK_CONTEXT}) {
    TRUV_PARLIST* partial = BufferObject(data);
    ASSERT_EQ(TRUV_RemoveParam(partial, TRUV_FindParam(partial, word)), 1u);
    EXPECT_EQ(TRUV_GetHashAndSignature(instance_, partial, &digest, &digestSize, &armour, &armourSize),
              TRUV_ERR_INVALID_PARAMETERS)
        << std::hex << word;
  }
  // A header value that is not an address.
  TRUV_PARLIST* odd = TRUV_CreateParList(objects_, TRUV_ID_BUFFER_OBJECT | 0x99, data.data(), 3);
  ASSERT_NE(odd, nullptr);
  EXPECT_FALSE(truv::ReadObjectData(odd, nullptr));
  truv::ObjectData read;
  EXPECT_FALSE(truv::ReadObjectData(odd, &read));
  // Adding the size does not help, since the three header bytes still cannot be read as a pointer.
  ASSERT_NE(TRUV_AddParam(odd, TRUV_ID_OBJECT_SIZE, TRUV_Value(3), 4), nullptr);
  EXPECT_FALSE(truv::ReadObjectData(odd, &read));

  TRUV_PARLIST* instanceWithoutProvider = TRUV_CreateParList(objects_, TRUV_ID_ALGORITHM_INSTANCE, nullptr, 0);
  EXPECT_EQ(TRUV_GetHashAndSignature(instanceWithoutProvider, object, &digest, &digestSize, &armour, &armourSize),
            TRUV_ERR_UNKNOWN_GOST_VERSION);
  EXPECT_EQ(digest, nullptr);
}

TEST_F(ObjectHashTest, ObjectNodeCarriesItsDataWords) {
  const Bytes data = ToBytes("abc");
  TRUV_PARLIST* object = BufferObject(data);
  truv::ObjectData read;
  ASSERT_TRUE(truv::ReadObjectData(object, &read));
  // The node holds the caller's pointer and not a copy, hence the rule that the data must outlive
  // the object.
  EXPECT_EQ(read.data, data.data());
  EXPECT_EQ(read.size, 3u);
  EXPECT_EQ(read.callback, nullptr);
  EXPECT_EQ(read.context, nullptr);
  EXPECT_EQ(truv::ObjectKind(object), TRUV_ID_BUFFER_OBJECT);

  // Each of the first five allocations fails in turn. Either error code is accepted, but the
  // output must stay null, so a caller never receives a half-built node.
  for (long n : {0L, 1L, 2L, 3L, 4L}) {
    FailAllocation(n);
    TRUV_PARLIST* node = nullptr;
    const TRUV_RESULT result = truv::CreateObjectNode(objects_, TRUV_ID_BUFFER_OBJECT | 0x777, data.data(), 3, &node);
    EXPECT_TRUE(result == TRUV_ERR_INTERNAL || result == TRUV_ERR_OUT_OF_MEMORY) << n;
    EXPECT_EQ(node, nullptr);
  }
  StopFailing();
}

// ---------------------------------------------------------------------------------------------
// A signed file made with independent tools verifies through the object's signed-content digest.

using truv_test::kSignedObject;

// Takes a signed file the whole way: digest and armour from the object, signature from the armour,
// then the verdict of the provider on the two.
class SignedObjectTest : public ObjectHashTest {
 protected:
  // The verdict of the provider on a file's armour, for the file under a name.
  TRUV_RESULT Check(const Bytes& file, const std::u16string& name) {
    TRUV_PARLIST* object = BufferObject(file);
    Name(object, 1, NameBytes(name));
    Bytes digest, armour;
    const TRUV_RESULT found = HashAndSignature(object, &digest, &armour);
    // A file without armour ends here with the code of the search, before the provider is asked.
    if (found != TRUV_OK) return found;
    const TRUV_SIGNATURE_LOCATOR* locator = TRUV_GetSignatureLocator(instance_);
    // Check runs several times in one test under the same parent, so each list of signatures takes
    // a fresh index.
    TRUV_PARLIST* signatures = TRUV_CreateParList(objects_, TRUV_ID_PLAIN_LIST | ++index_, nullptr, 0);
    EXPECT_EQ(locator->DecodeSignatureList(armour.data(), armour.size(), signatures), TRUV_OK);
    std::uint32_t size = 0;
    // The decoded signature is parameter 0 of the first node in the list. Further signatures, if
    // present, are not looked at.
    const std::uint8_t* signature = TRUV_GetParamBuffer(TRUV_FindParam(TRUV_GetFirstChild(signatures), 0), &size);
    if (signature == nullptr) return TRUV_ERR_SIGNATURE_NOT_FOUND;
    const Bytes key = truv_test::FromHex(kSignedObject.key);
    return TRUV_Gost2012Provider.VerifySignatureValue(instance_, signature, size, digest.data(),
                                                      static_cast<std::uint32_t>(digest.size()), key.data(),
                                                      static_cast<std::uint32_t>(key.size()));
  }

  // Nothing is signed here. The one stored signature is encoded and put behind whatever content is
  // given, which is how a test gets a file whose signature does not match.
  Bytes SignedFile(const Bytes& content) {
    const Bytes signature = truv_test::FromHex(kSignedObject.signature);
    Bytes armour(TRUV_ARMOUR_MIN_SIZE);
    EXPECT_EQ(TRUV_Gost2012SignatureLocator()->EncodeSignature(signature.data(), signature.size(), armour.data(),
                                                               armour.size()),
              TRUV_OK);
    return Concat(content, armour);
  }

  const Bytes content_ = truv_test::FromHex(kSignedObject.content);
  const std::u16string name_ = kSignedObject.name;
};

TEST_F(SignedObjectTest, SignatureCoversTheContentAndTheName) {
  const Bytes file = SignedFile(content_);
  EXPECT_EQ(Check(file, name_), TRUV_OK);
  // Bytes behind the armour are outside the digest, so appending them leaves the verdict
  // unchanged.
  EXPECT_EQ(Check(Concat(file, ToBytes("\r\nappended after signing")), name_), TRUV_OK);
  EXPECT_EQ(Check(file, u"renamed.xml"), TRUV_ERR_INVALID_SIGNATURE);
  Bytes changed = content_;
  // Flips a single bit of the content while the signature stays the one made for the original.
  changed[3] ^= 0x20;
  EXPECT_EQ(Check(SignedFile(changed), name_), TRUV_ERR_INVALID_SIGNATURE);
  EXPECT_EQ(Check(content_, name_), TRUV_ERR_SIGNATURE_NOT_FOUND);
}

}  // namespace
