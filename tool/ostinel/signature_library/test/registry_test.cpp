// Reading registries, selecting keys, checking a registry's signature and copying statuses back.

#include <signature_library/objects.h>
#include <signature_library/registry.h>

#include "registry_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace truv_test {
namespace {

using signing_kit::RegistryKey;
using signing_kit::RegistryOptions;

// Filler of the right length for two coordinates, not a real key. That is enough where keys are
// only read and selected, and the fill byte tells them apart.
Bytes PublicKey(std::uint8_t fill) {
  return Bytes(2 * signing_kit::kKeyLength, fill);
}

// An unsigned registry with two keys, one for type 0x100 and one for 0x200. Reading does not ask
// for a signature; CheckRegistrySignature does.
Bytes KeyRegistry(const RegistryOptions& options = {}) {
  return signing_kit::WriteRegistry(TRUV_REG_TYPE_KEYS, {{PublicKey(1), 0x100}, {PublicKey(2), 0x200}}, options);
}

class ReadRegistryTest : public RegistryTest {
 protected:
  // Reads straight from memory, without a callback. An expected type of 0 accepts any type, and a
  // null output checks the registry without handing back its content.
  TRUV_RESULT Read(const Bytes& bytes, std::uint32_t expected, TRUV_PARLIST** output) {
    return TRUV_ReadRegistry(&TRUV_Gost2012Provider, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr,
                             nullptr, expected, output);
  }
};

TEST_F(ReadRegistryTest, HeaderIsCheckedInOrder) {
  RegistryOptions version3;
  version3.version = 3;
  Bytes wrongMagic = KeyRegistry();
  // Changes the case of one letter of the magic, which must match exactly.
  wrongMagic[2] = 'R';
  const Bytes good = KeyRegistry();
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t expected;
    TRUV_RESULT result;
  } cases[] = {
      {"good, any type", good, 0, TRUV_OK},
      {"good, its type", good, TRUV_REG_TYPE_KEYS, TRUV_OK},
      {"another type expected", good, TRUV_REG_TYPE_BASE, TRUV_ERR_REG_BAD_OBJECTS_TYPE},
      {"version 3", KeyRegistry(version3), 0, TRUV_ERR_REG_BAD_VERSION},
      {"wrong magic", wrongMagic, 0, TRUV_ERR_REG_BAD_SIGNATURE},
      {"shorter than the header", Bytes(good.begin(), good.begin() + 7), 0, TRUV_ERR_REG_BAD_SIGNATURE},
  };
  for (const Case& c : cases) {
    // Adds the case's name to failure messages, since the cases share the same lines.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.bytes, c.expected, nullptr), c.result);
  }
  // Null data is an empty object even though the size says 8, while a missing provider is a bad
  // parameter.
  EXPECT_EQ(TRUV_ReadRegistry(&TRUV_Gost2012Provider, nullptr, 8, nullptr, nullptr, 0, nullptr), TRUV_ERR_EMPTY_OBJECT);
  EXPECT_EQ(TRUV_ReadRegistry(nullptr, good.data(), 8, nullptr, nullptr, 0, nullptr), TRUV_ERR_INVALID_PARAMETERS);
}

TEST_F(ReadRegistryTest, ContentTakesTypeAndSupplementaryFlagFromHeader) {
  RegistryOptions supplementary;
  supplementary.supplementary = true;
  const Bytes registry = signing_kit::WriteRegistry(0x100, {{PublicKey(7), 0}}, supplementary);
  // A null pointer here asks the function to create the content list, which the caller then has to
  // delete.
  TRUV_PARLIST* content = nullptr;
  ASSERT_EQ(Read(registry, 0x100, &content), TRUV_OK);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(content, TRUV_ID_REG_TYPE)), 0x100u);
  EXPECT_NE(TRUV_FindParam(content, TRUV_ID_REG_SUPPLEMENTARY), nullptr);
  ASSERT_EQ(ChildCount(content), 1u);

  // A second read becomes the last child of the first output.
  const Bytes plain = KeyRegistry();
  // With a list already in the output, the new content is appended to it and the pointer stays as
  // it was.
  TRUV_PARLIST* output = content;
  ASSERT_EQ(Read(plain, 0, &output), TRUV_OK);
  EXPECT_EQ(output, content);
  TRUV_PARLIST* second = TRUV_GetLastChild(content);
  ASSERT_NE(second, nullptr);
  // The flag belongs to the content it was read with, so the plain registry does not pick it up
  // from its supplementary parent.
  EXPECT_EQ(TRUV_FindParam(second, TRUV_ID_REG_SUPPLEMENTARY), nullptr);
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(second, TRUV_ID_REG_TYPE)), TRUV_REG_TYPE_KEYS);
  // Deletes the second content too, as it is a child of this list.
  TRUV_DeleteParList(content);
}

TEST_F(ReadRegistryTest, DamagedBodyAndFailedAllocationLeaveNothing) {
  Bytes damaged = KeyRegistry();
  // Damage in the middle leaves the header intact, so the checks on magic, version and type pass
  // and the failure comes from the body.
  damaged[damaged.size() / 2] ^= 0x5a;
  TRUV_PARLIST* content = nullptr;
  EXPECT_EQ(Read(damaged, 0, &content), TRUV_ERR_INTERNAL);
  EXPECT_EQ(content, nullptr);

  const Bytes good = KeyRegistry();
  // The registry itself is good; only the memory for reading it is refused, and the output must
  // still be null afterwards.
  FailAllocation(0);
  EXPECT_EQ(Read(good, 0, &content), TRUV_ERR_OUT_OF_MEMORY);
  StopFailing();
  EXPECT_EQ(content, nullptr);
}

struct CallbackSource {
  // Not owned; the registry bytes must outlive the source.
  const Bytes* bytes;
  // What the open operation answers; a negative value refuses it.
  std::int64_t openResult = 0;
  // How many bytes fewer than possible a read delivers.
  std::int64_t shortBy = 0;
  // Counts close calls, so a test can tell that an opened source was closed once and a refused one
  // not at all.
  int closes = 0;
};

// One function serves all three operations; whatever is neither open nor close is taken as a read.
std::int64_t ReadThrough(void* context, std::uint8_t* buffer, std::size_t size, std::uint32_t operation) {
  auto* source = static_cast<CallbackSource*>(context);
  if (operation == TRUV_CALLBACK_OPEN) return source->openResult;
  if (operation == TRUV_CALLBACK_CLOSE) {
    ++source->closes;
    return 0;
  }
  // Starts from the first byte on each call, so it serves a single read of the whole registry.
  // shortBy must not exceed the smaller of the two sizes, because the subtraction is unsigned and
  // would wrap.
  const std::size_t n = std::min(size, source->bytes->size()) - static_cast<std::size_t>(source->shortBy);
  std::memcpy(buffer, source->bytes->data(), n);
  return static_cast<std::int64_t>(n);
}

TEST_F(ReadRegistryTest, ReadsThroughCallbackAndClosesIt) {
  const Bytes registry = KeyRegistry();
  // With a callback, the data pointer is a work buffer to be filled, so it is given the size of
  // the registry.
  Bytes work(registry.size());
  const auto size = static_cast<std::uint32_t>(work.size());

  CallbackSource ok{&registry};
  TRUV_PARLIST* content = nullptr;
  ASSERT_EQ(TRUV_ReadRegistry(&TRUV_Gost2012Provider, work.data(), size, ReadThrough, &ok, 0, &content), TRUV_OK);
  EXPECT_EQ(ChildCount(content), 2u);
  EXPECT_EQ(ok.closes, 1);
  TRUV_DeleteParList(content);

  // Opening fails, so there is nothing to close and the close count must stay at zero.
  CallbackSource refused{&registry, -1};
  EXPECT_EQ(TRUV_ReadRegistry(&TRUV_Gost2012Provider, work.data(), size, ReadThrough, &refused, 0, nullptr),
            TRUV_ERR_REG_FILE_READ);
  EXPECT_EQ(refused.closes, 0);

  // Leaves 7 bytes to be read, one fewer than the header needs.
  CallbackSource tooShort{&registry, 0, static_cast<std::int64_t>(registry.size()) - 7};
  EXPECT_EQ(TRUV_ReadRegistry(&TRUV_Gost2012Provider, work.data(), size, ReadThrough, &tooShort, 0, nullptr),
            TRUV_ERR_REG_FILE_READ);
  // Opening succeeded this time, so the source must be closed even though the read failed.
  EXPECT_EQ(tooShort.closes, 1);
}

TEST_F(RegistryTest, AddRegistryBufferChecksArgumentsThenHooks) {
  const Bytes registry = KeyRegistry();
  EXPECT_EQ(TRUV_AddRegistryBuffer(registries_, nullptr, 8), nullptr);
  // The null result does not say why, so the reason is left on the list as its error.
  EXPECT_EQ(TRUV_GetParListError(registries_), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_AddRegistryBuffer(registries_, registry.data(), 0), nullptr);
  EXPECT_EQ(TRUV_GetParListError(registries_), TRUV_ERR_INVALID_PARAMETERS);

  TRUV_PARLIST* node = Add(registry);
  ASSERT_NE(node, nullptr);
  // The upper half of the id marks a registry buffer and the lower half is a nonzero index. That
  // id is what later ties a node to its status.
  EXPECT_EQ(TRUV_GetParListType(node) & 0xffff0000u, TRUV_ID_REGISTRY_BUFFER);
  EXPECT_NE(TRUV_GetParListType(node) & 0xffffu, 0u);
  // A successful call also clears the error left by the two failures above.
  EXPECT_EQ(TRUV_GetParListError(registries_), TRUV_OK);

  const TRUV_ALLOCATE_HOOK saved = TRUV_AllocateHook;
  TRUV_AllocateHook = nullptr;
  EXPECT_EQ(TRUV_AddRegistryBuffer(registries_, registry.data(), 8), nullptr);
  TRUV_AllocateHook = saved;
  // Only the node added before the hook was removed; the failed call left none behind.
  EXPECT_EQ(ChildCount(registries_), 1u);
}

// A key with attributes of the three filter groups.
TRUV_PARLIST* AddKey(TRUV_PARLIST* content, std::uint16_t index, std::uint32_t type, std::uint32_t number,
                     const char* text) {
  const Bytes key = PublicKey(static_cast<std::uint8_t>(index));
  TRUV_PARLIST* node =
      TRUV_CreateParList(content, 0x2a1e0000u + index, key.data(), static_cast<std::uint32_t>(key.size()));
  EXPECT_NE(node, nullptr);
  // The type is what CollectKeys compares with its first argument; the two parameters below, in
  // groups 1 and 2, are what filter entries are matched against.
  EXPECT_NE(TRUV_AddParam(node, TRUV_ID_REG_TYPE, TRUV_Value(type), 4), nullptr);
  EXPECT_NE(TRUV_AddParam(node, TRUV_MakeParamId(TRUV_TYPE_UINT32, 1, 1), TRUV_Value(number), 4), nullptr);
  EXPECT_NE(TRUV_AddParam(node, TRUV_MakeParamId(TRUV_TYPE_TEXT, 2, 1), text, 0), nullptr);
  return node;
}

TEST_F(RegistryTest, CollectKeysSelectsByTypeAndFilter) {
  TRUV_PARLIST* content = TRUV_CreateParList(nullptr, 0x011e0000u, nullptr, 0);
  // Key 1 has number 5 and "alpha", key 2 has 6 and "beta", key 3 has 5 and "alpha" under another
  // type. Type 0x100 therefore selects keys 1 and 2, and number 5 selects keys 1 and 3.
  AddKey(content, 1, 0x100, 5, "alpha");
  AddKey(content, 2, 0x100, 6, "beta");
  AddKey(content, 3, 0x200, 5, "alpha");
  TRUV_PARLIST* filter = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
  // Object nodes in a filter are not entries.
  const Bytes registry = KeyRegistry();
  ASSERT_NE(TRUV_AddRegistryBuffer(filter, registry.data(), static_cast<std::uint32_t>(registry.size())), nullptr);

  struct Case {
    const char* name;
    std::uint32_t type;
    std::uint32_t number;    // 0: no group-1 entry
    const char* text;        // null: no group-2 entry
    std::uint32_t expected;  // keys copied
  } cases[] = {
      {"type 0x100, no entries", 0x100, 0, nullptr, 2},
      {"any type", 0, 0, nullptr, 3},
      {"number 5", 0, 5, nullptr, 2},
      {"number 5 and text beta", 0, 5, "beta", 0},
      {"text alpha, type 0x200", 0x200, 0, "alpha", 1},
      {"unknown type", 0x300, 0, nullptr, 0},
  };
  // Entries of different groups must all match: number 5 leaves keys 1 and 3, "beta" is only on
  // key 2, so together they select nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, because entries are added to it. The registry node comes along
    // in the copy, so all cases also show that it is ignored.
    TRUV_PARLIST* entries = TRUV_CloneParList(nullptr, nullptr, filter, 0);
    if (c.number != 0) TRUV_CreateParList(entries, TRUV_MakeParamId(TRUV_TYPE_UINT32, 1, 1), TRUV_Value(c.number), 4);
    if (c.text != nullptr) TRUV_CreateParList(entries, TRUV_MakeParamId(TRUV_TYPE_TEXT, 2, 1), c.text, 0);
    TRUV_PARLIST* keys = TRUV_CollectKeys(c.type, entries, content, nullptr);
    EXPECT_EQ(ChildCount(keys), c.expected);
    // No match gives a null list and not an empty one.
    EXPECT_EQ(keys == nullptr, c.expected == 0);
    for (const TRUV_PARLIST* key = TRUV_GetFirstChild(keys); key != nullptr; key = TRUV_GetNextSibling(key)) {
      EXPECT_NE(TRUV_ParamIndex(TRUV_GetParListType(key)), 0u);
      EXPECT_NE(TRUV_FindParam(key, 0), nullptr);
    }
    TRUV_DeleteParList(keys);
    TRUV_DeleteParList(entries);
  }

  // Into a list the caller gives, after what it holds.
  TRUV_PARLIST* output = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
  EXPECT_EQ(TRUV_CollectKeys(0x100, nullptr, content, output), output);
  EXPECT_EQ(TRUV_CollectKeys(0x200, nullptr, content, output), output);
  // Two keys of type 0x100 and then one of type 0x200; a null filter selects by type alone.
  EXPECT_EQ(ChildCount(output), 3u);
  // Null here means that this call matched nothing. The list with its three keys is still the
  // caller's to delete.
  EXPECT_EQ(TRUV_CollectKeys(0x300, nullptr, content, output), nullptr);
  TRUV_DeleteParList(output);
  TRUV_DeleteParList(filter);
  TRUV_DeleteParList(content);
}

class RegistrySignatureTest : public RegistryTest {
 protected:
  // Offers the root registry's bytes as the only source of keys, with no key list.
  TRUV_RESULT CheckWithRoot(TRUV_PARLIST* node, std::uint32_t type) {
    const Bytes& root = TestHierarchy().rootRegistry;
    return TRUV_CheckRegistrySignature(instance_, nullptr, type, node, nullptr, root.data(),
                                       static_cast<std::uint32_t>(root.size()));
  }
  static std::uint32_t TrustedDigests(const TRUV_PARLIST* instance) {
    std::uint32_t count = 0;
    for (const TRUV_PARLIST* node = TRUV_GetFirstChild(instance); node != nullptr; node = TRUV_GetNextSibling(node)) {
      // The mask drops the low 16-bit index and the top bit of the id, so trusted digests count
      // alike whatever their index.
      if ((TRUV_GetParListType(node) & 0x7fff0000u) == TRUV_ID_TRUSTED_DIGEST) ++count;
    }
    return count;
  }
};

TEST_F(RegistrySignatureTest, BaseRegistryVerifiesWithRootKeysAndIsTrustedAfterwards) {
  const signing_kit::Hierarchy& h = TestHierarchy();
  TRUV_PARLIST* base = Add(h.baseRegistry);
  ASSERT_EQ(CheckWithRoot(base, TRUV_REG_TYPE_BASE), TRUV_OK);
  EXPECT_EQ(TrustedDigests(instance_), 1u);

  // Trusted by digest: no key is needed the second time, and nothing more is remembered.
  TRUV_PARLIST* again = Add(h.baseRegistry);
  TRUV_PARLIST* empty = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
  // With an empty key list and no root data, only the remembered digest can make this succeed.
  EXPECT_EQ(TRUV_CheckRegistrySignature(instance_, nullptr, TRUV_REG_TYPE_BASE, again, empty, nullptr, 0), TRUV_OK);
  EXPECT_EQ(TrustedDigests(instance_), 1u);
  TRUV_DeleteParList(empty);
}

TEST_F(RegistrySignatureTest, WrongSignerOrMissingKeyFails) {
  const signing_kit::Hierarchy& h = TestHierarchy();
  const Bytes forged = signing_kit::SignedRegistry(TRUV_REG_TYPE_BASE, {{h.base.publicKey, TRUV_REG_TYPE_KEYS}},
                                                   OtherKeyPair().privateKey);
  EXPECT_EQ(CheckWithRoot(Add(forged), TRUV_REG_TYPE_BASE), TRUV_ERR_INVALID_SIGNATURE);
  // The root holds no key for key registries.
  EXPECT_EQ(CheckWithRoot(Add(h.keyRegistry), TRUV_REG_TYPE_KEYS), TRUV_ERR_KEY_NOT_FOUND);
  // A failed check must not leave a trusted digest, or the same registry would pass the next time
  // without a key.
  EXPECT_EQ(TrustedDigests(instance_), 0u);
  // An unsigned registry has no armour.
  EXPECT_EQ(CheckWithRoot(Add(KeyRegistry()), TRUV_REG_TYPE_BASE), TRUV_ERR_SIGNATURE_NOT_FOUND);
}

TEST_F(RegistryTest, CopyRegsStatusesMatchesNodesById) {
  const Bytes registry = KeyRegistry();
  TRUV_PARLIST* first = Add(registry);
  TRUV_PARLIST* second = Add(registry);
  // Not a registry buffer, so the copy must pass over it and leave it without a status.
  TRUV_PARLIST* unrelated = TRUV_CreateParList(registries_, TRUV_ID_PLAIN_LIST + 5, nullptr, 0);

  // Without a source list, the given result is put on all the registry nodes.
  ASSERT_EQ(TRUV_CopyRegsStatuses(registries_, nullptr, TRUV_ERR_INTERNAL), TRUV_OK);
  EXPECT_EQ(TRUV_GetParListError(first), TRUV_ERR_INTERNAL);
  EXPECT_EQ(TRUV_GetParListError(second), TRUV_ERR_INTERNAL);
  EXPECT_EQ(TRUV_FindParam(unrelated, TRUV_ID_STATUS), nullptr);

  // `first` has a counterpart with a type and a status; `second` has none and loses its status.
  TRUV_PARLIST* counterpart = TRUV_CloneParList(out_, nullptr, first, 0);
  ASSERT_NE(counterpart, nullptr);
  TRUV_SetParListError(counterpart, TRUV_ERR_REG_BAD_VERSION);
  ASSERT_NE(TRUV_AddParam(counterpart, TRUV_ID_REG_TYPE, TRUV_Value(TRUV_REG_TYPE_KEYS), 4), nullptr);
  ASSERT_EQ(TRUV_CopyRegsStatuses(registries_, out_, TRUV_OK), TRUV_OK);
  EXPECT_EQ(TRUV_GetParListError(first), TRUV_ERR_REG_BAD_VERSION);
  std::uint32_t type = 0;
  std::uint32_t size = sizeof type;
  // The type was set on the counterpart only, so finding it here shows that it is copied along
  // with the status.
  EXPECT_EQ(TRUV_GetObjectProperty(first, nullptr, TRUV_OBJ_PROP_REGISTRY_TYPE, &type, &size), TRUV_OK);
  EXPECT_EQ(type, TRUV_REG_TYPE_KEYS);
  EXPECT_EQ(TRUV_FindParam(second, TRUV_ID_STATUS), nullptr);
  EXPECT_EQ(TRUV_CopyRegsStatuses(nullptr, out_, TRUV_OK), TRUV_ERR_INVALID_PARAMETERS);
}

}  // namespace
}  // namespace truv_test
