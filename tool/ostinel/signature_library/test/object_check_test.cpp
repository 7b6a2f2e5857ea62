/*
 * Tests how a list of objects is checked against the registries held below instance_, either by an
 * embedded signature or by a digest that a typed registry lists. ObjectCheckTest builds those
 * registries by hand with small helpers, fills objects_, runs TRUV_CheckObjectsUsingRegsSet and
 * reads the outcome as a summary result and as the status and properties left on each object.
 * Registries and key types must be in place before the check runs. DigestLookupTest repeats one
 * lookup over a table of cases, and PreparedSetCheckTest checks objects against a set that
 * TRUV_PrepareRegsSet made from signed registries.
 */
#include <signature_library/objects.h>
#include <signature_library/registry.h>
#include "vectors/signed_vectors.h"

#include "provider_fixture.h"
#include "registry_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using truv_test::Bytes;
using truv_test::Concat;
using truv_test::Digest;
using truv_test::FromHex;
using truv_test::ToBytes;

using truv_test::kSignedObject;

constexpr std::uint32_t kObjectType = 0x123456;  // a typed registry type that keys name
// The low bits are free for a running number: the first key of a registry gets 0x2a1d0001.
constexpr std::uint32_t kKeyNode = 0x2a1d0000u;  // a key inside a registry content

// Writes each UTF-16 unit low byte first and ends with a two-byte zero, whatever the byte order of
// the machine: u"ab" becomes 61 00 62 00 00 00.
Bytes NameBytes(const std::u16string& name) {
  Bytes out;
  for (char16_t c : name) {
    out.push_back(static_cast<std::uint8_t>(c & 0xff));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.insert(out.end(), {0, 0});
  return out;
}

// Lays out a signed object as the content followed directly by the encoded signature. The armour
// buffer has the fixed size TRUV_ARMOUR_MIN_SIZE, and all of it is appended. The check is an
// EXPECT because a fatal assertion can't be used in a function that returns a value.
Bytes Armoured(const Bytes& content, const Bytes& signature) {
  Bytes armour(TRUV_ARMOUR_MIN_SIZE);
  EXPECT_EQ(TRUV_Gost2012SignatureLocator()->EncodeSignature(signature.data(), signature.size(), armour.data(),
                                                             armour.size()),
            TRUV_OK);
  return Concat(content, armour);
}

// A registry set assembled by hand in the instance, as preparation leaves it: the base set, the
// key registries, the key-type index and typed registries.
class ObjectCheckTest : public truv_test::ProviderTest {
 protected:
  void SetUp() override {
    // Has to come first: it sets up what the armour encoder and the list calls below depend on.
    ProviderTest::SetUp();
    signed_ = Armoured(content_, FromHex(kSignedObject.signature));
    // Created without a parent, so it belongs to the test and is deleted in TearDown. The key
    // registry set below hangs under instance_ instead.
    objects_ = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
    ASSERT_NE(objects_, nullptr);
    keyRegistries_ = TRUV_CreateParList(instance_, TRUV_ID_KEY_REGISTRY_SET, nullptr, 0);
    ASSERT_NE(keyRegistries_, nullptr);
  }
  void TearDown() override {
    TRUV_DeleteParList(objects_);
    ProviderTest::TearDown();
  }

  // A key registry content with one key per entry: {key bytes, type}.
  TRUV_PARLIST* KeyRegistry(const std::vector<std::pair<Bytes, std::uint32_t>>& keys, TRUV_PARLIST* parent = nullptr,
                            std::uint32_t id = 0) {
    // The parent is settled before the id, because a free id is looked up among the children of
    // that parent. A caller that passes its own id, such as TRUV_ID_BASE_SET, gets exactly that
    // node.
    if (parent == nullptr) parent = keyRegistries_;
    if (id == 0) id = TRUV_NextTypeIndex(parent, TRUV_MakeParamId(TRUV_TYPE_LIST, TRUV_GROUP_KEY_REGISTRY_SET, 0));
    TRUV_PARLIST* registry = TRUV_CreateParList(parent, id, nullptr, 0);
    EXPECT_NE(registry, nullptr);
    std::uint32_t index = 0;
    for (const auto& [key, type] : keys) {
      // Each key is a node of its own whose value is the key bytes and whose TRUV_ID_REG_TYPE
      // parameter is the key's type. Keys are numbered from 1 in the order given.
      TRUV_PARLIST* node =
          TRUV_CreateParList(registry, kKeyNode | ++index, key.data(), static_cast<std::uint32_t>(key.size()));
      EXPECT_NE(TRUV_AddParam(node, TRUV_ID_REG_TYPE, TRUV_Value(type), 4), nullptr);
    }
    return registry;
  }
  // Adds one entry whose value is the 4-byte key type, and creates the index group on first use.
  // Several types can be indexed by calling it again, and the entries can then be given attributes
  // for a filter to match.
  void IndexKeyType(std::uint32_t type) {
    TRUV_PARLIST* group = TRUV_FindChildList(instance_, TRUV_ID_KEY_TYPE_INDEX);
    if (group == nullptr) group = TRUV_CreateParList(instance_, TRUV_ID_KEY_TYPE_INDEX, nullptr, 0);
    ASSERT_NE(TRUV_CreateParList(group, TRUV_NextTypeIndex(group, TRUV_ID_KEY_TYPE_ENTRY), TRUV_Value(type), 4),
              nullptr);
  }
  TRUV_PARLIST* TypedSet(std::uint32_t type) {
    // Just the low 16 bits of the type go into the id, so different types can share a set:
    // 0x123456 and 0x223456 both give 0x3456. The set is looked up first so that a second registry
    // joins it.
    const std::uint32_t id = TRUV_ID_TYPED_SET | (type & 0xffff);
    TRUV_PARLIST* set = TRUV_FindChildList(instance_, id);
    return set != nullptr ? set : TRUV_CreateParList(instance_, id, nullptr, 0);
  }
  // A typed registry listing `digests` as an array, or as children when `asChildren`.
  TRUV_PARLIST* TypedRegistry(std::uint32_t type, const std::vector<Bytes>& digests, bool asChildren = false) {
    // Builds the two forms in which digests can be listed. As an array they are values of one
    // parameter and have positions from 0; as children each is a node with its own number from 1.
    // The index given to an object has to follow the form used.
    TRUV_PARLIST* set = TypedSet(type);
    TRUV_PARLIST* registry = TRUV_CreateParList(
        set, TRUV_NextTypeIndex(set, TRUV_MakeParamId(TRUV_TYPE_LIST, TRUV_GROUP_TYPED_SET, 0)), nullptr, 0);
    EXPECT_NE(registry, nullptr);
    // As reading a registry leaves it: the content names its type.
    EXPECT_NE(TRUV_AddParam(registry, TRUV_ID_REG_TYPE, TRUV_Value(type), 4), nullptr);
    if (asChildren) {
      std::uint32_t index = 0;
      for (const Bytes& digest : digests) {
        EXPECT_NE(TRUV_CreateParList(registry, TRUV_MakeParamId(TRUV_TYPE_BUFFER, 0x14, ++index), digest.data(),
                                     static_cast<std::uint32_t>(digest.size())),
                  nullptr);
      }
    } else {
      TRUV_PARAM* array = TRUV_AddParam(registry, TRUV_ID_REG_DIGEST_ARRAY, nullptr, 0);
      for (const Bytes& digest : digests) {
        EXPECT_NE(TRUV_AppendArrayValue(array, digest.data(), static_cast<std::uint32_t>(digest.size()), nullptr), 0u);
      }
    }
    return registry;
  }

  // Appends a buffer object to objects_. An empty name adds no name parameter at all, which is how
  // the objects checked by digest are made.
  TRUV_PARLIST* Object(const Bytes& data, const std::u16string& name = u"") {
    TRUV_PARLIST* object =
        TRUV_AddObjectToList(objects_, TRUV_ID_BUFFER_OBJECT, data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_NE(object, nullptr);
    if (!name.empty()) {
      const Bytes value = NameBytes(name);
      EXPECT_NE(TRUV_AddParam(object, TRUV_ID_OBJECT_NAME | 1, value.data(), static_cast<std::uint32_t>(value.size())),
                nullptr);
    }
    return object;
  }
  // Returns 0 both for a property that holds 0 and for one that can't be read, so a comparison
  // with 0 means that no method is recorded.
  static std::uint32_t Property(const TRUV_PARLIST* object, std::uint32_t property) {
    std::uint32_t value = 0, size = sizeof value;
    return TRUV_GetObjectProperty(object, nullptr, property, &value, &size) == TRUV_OK ? value : 0;
  }
  static void ExpectVerifiedBy(const TRUV_PARLIST* object, std::uint32_t method) {
    EXPECT_EQ(Property(object, TRUV_OBJ_PROP_VERIFIED_BY), method);
    EXPECT_EQ(Property(object, TRUV_OBJ_PROP_VERIFIED_BY_SLOT), method);
    // A passed object carries no status parameter, which is stricter than a status of TRUV_OK and
    // shows that the reason from an earlier failed check is gone.
    EXPECT_EQ(TRUV_FindParam(object, TRUV_ID_STATUS), nullptr);
    EXPECT_EQ(TRUV_GetParListError(object), TRUV_OK);
  }
  static void SetIndex(TRUV_PARLIST* object, std::uint32_t index) {
    ASSERT_EQ(TRUV_SetObjectProperty(nullptr, object, TRUV_OBJ_REG_INDEX, &index, sizeof index), TRUV_OK);
  }

  TRUV_PARLIST* objects_ = nullptr;
  TRUV_PARLIST* keyRegistries_ = nullptr;
  const Bytes key_ = FromHex(kSignedObject.key);
  const Bytes content_ = FromHex(kSignedObject.content);
  const std::u16string name_ = kSignedObject.name;
  Bytes signed_;  // the content with its armour; the encoder needs the hooks, so made in SetUp
  // Not a point of the curve: the provider refuses it.
  const Bytes otherKey_ = [] {
    Bytes key = FromHex(kSignedObject.key);
    key[5] ^= 1;
    return key;
  }();
};

// ---------------------------------------------------------------------------------------------
// Embedded signatures.

TEST_F(ObjectCheckTest, AnObjectSignedWithAKeyOfTheLastKeyRegistryPasses) {
  KeyRegistry({{otherKey_, kObjectType}});
  // The right key stands in the second registry behind a key the provider refuses, so one refused
  // key must not end the search.
  KeyRegistry({{otherKey_, 7}, {key_, kObjectType}});
  TRUV_PARLIST* object = Object(signed_, name_);

  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_OK);
  // The summary says nothing of how an object passed, so the method is read from the object
  // itself.
  ExpectVerifiedBy(object, TRUV_VERIFIED_BY_SIGNATURE);
  // What was computed on the working copy stays with the caller's object.
  EXPECT_NE(TRUV_FindParam(object, TRUV_ID_SIGNED_DIGEST), nullptr);
  EXPECT_NE(TRUV_FindParam(object, TRUV_ID_ARMOUR_TEXT), nullptr);
  // One prepared set verifies any number of lists.
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_OK);
  ExpectVerifiedBy(object, TRUV_VERIFIED_BY_SIGNATURE);
}

TEST_F(ObjectCheckTest, TheBaseSetsKeyRegistryKeysAreTheNextStage) {
  KeyRegistry({{otherKey_, kObjectType}});
  // Placed directly under instance_ as the base set. The key registry set holds just the refused
  // key, so a pass can come from here alone.
  KeyRegistry({{key_, TRUV_REG_TYPE_KEYS}}, instance_, TRUV_ID_BASE_SET);
  TRUV_PARLIST* object = Object(signed_, name_);
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_OK);
  ExpectVerifiedBy(object, TRUV_VERIFIED_BY_SIGNATURE);
}

TEST_F(ObjectCheckTest, FailedObjectsKeepTheReasonAndTheOthersPass) {
  KeyRegistry({{key_, kObjectType}});
  Bytes changed = signed_;
  // Flips one bit of the content and leaves the armour whole, so the signature is still found but
  // no longer fits.
  changed[3] ^= 0x20;
  TRUV_PARLIST* good = Object(signed_, name_);
  // The bytes are the same as in the good object and just the name differs. The expected
  // TRUV_ERR_INVALID_SIGNATURE shows that the name is covered by the signature.
  TRUV_PARLIST* renamed = Object(signed_, u"renamed.xml");
  TRUV_PARLIST* altered = Object(changed, name_);
  // There is no armour after the content, which gives a different reason from a signature that
  // doesn't fit.
  TRUV_PARLIST* unsigned_ = Object(content_, name_);
  // The first 4 bytes of the content stand in the place of a file name, and the expected outcome
  // is that no such file opens.
  TRUV_PARLIST* file = TRUV_AddObjectToList(objects_, TRUV_ID_FILE_OBJECT, content_.data(), 4);
  TRUV_PARLIST* value = TRUV_CreateParList(objects_, TRUV_ID_VALUE_OBJECT | 1, content_.data(), 32);

  // One failure is enough for this summary, but the check goes on through the list: the first
  // object passes and each of the others gets its own reason.
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_ERR_NOT_ALL_VERIFIED);
  ExpectVerifiedBy(good, TRUV_VERIFIED_BY_SIGNATURE);
  EXPECT_EQ(TRUV_GetParListError(renamed), TRUV_ERR_INVALID_SIGNATURE);
  EXPECT_EQ(TRUV_GetParListError(altered), TRUV_ERR_INVALID_SIGNATURE);
  EXPECT_EQ(TRUV_GetParListError(unsigned_), TRUV_ERR_SIGNATURE_NOT_FOUND);
  EXPECT_EQ(TRUV_GetParListError(file), TRUV_ERR_FILE_OPEN);
  EXPECT_EQ(TRUV_GetParListError(value), TRUV_ERR_INVALID_SIGNATURE);
  for (const TRUV_PARLIST* failed : {renamed, altered, unsigned_, file, value}) {
    EXPECT_EQ(Property(failed, TRUV_OBJ_PROP_VERIFIED_BY), 0u);
  }

  // A later check that fails clears what an earlier one recorded.
  TRUV_DeleteParList(TRUV_GetFirstChild(keyRegistries_));
  // With the right key gone the object that passed before must fail. Its recorded method has to
  // return to 0, or a caller would read the old pass.
  KeyRegistry({{otherKey_, kObjectType}});
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_ERR_NOT_ALL_VERIFIED);
  EXPECT_NE(TRUV_GetParListError(good), TRUV_OK);
  EXPECT_EQ(Property(good, TRUV_OBJ_PROP_VERIFIED_BY), 0u);
}

TEST_F(ObjectCheckTest, AStatusLeftOnTheInstanceNeverPassesASignature) {
  KeyRegistry({{key_, kObjectType}});
  // Puts a success status on the instance beforehand. A check that took its answer from there
  // would pass the renamed object.
  TRUV_SetParListError(instance_, TRUV_OK);
  TRUV_PARLIST* renamed = Object(signed_, u"renamed.xml");
  // The collected keys are a separate list that the test owns and deletes at the end.
  TRUV_PARLIST* keys = TRUV_CollectKeys(0, nullptr, TRUV_GetFirstChild(keyRegistries_), nullptr);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(TRUV_VerifyObjectSignature(instance_, renamed, keys), TRUV_ERR_INVALID_SIGNATURE);
  // Having no keys to try counts as a failed signature, not as nothing to check.
  EXPECT_EQ(TRUV_VerifyObjectSignature(instance_, renamed, nullptr), TRUV_ERR_INVALID_SIGNATURE);
  TRUV_PARLIST* good = Object(signed_, name_);
  EXPECT_EQ(TRUV_VerifyObjectSignature(instance_, good, keys), TRUV_OK);
  EXPECT_EQ(TRUV_GetParListError(instance_), TRUV_OK);
  TRUV_DeleteParList(keys);
}

// ---------------------------------------------------------------------------------------------
// Digests listed in typed registries.

struct DigestCase {
  const char* name;
  bool asChildren;
  // Signed and 64 bits wide, so that -1 can mean "not set" while every 32-bit index stays usable.
  std::int64_t index;  // -1: no index property
  // The status expected on the object. When it isn't TRUV_OK, the summary is expected to be
  // TRUV_ERR_NOT_ALL_VERIFIED.
  TRUV_RESULT status;
};

// Takes the fixture and its helpers from ObjectCheckTest and adds the parameter, so each case
// starts with new registries and an empty object list.
class DigestLookupTest : public ObjectCheckTest, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(DigestLookupTest, ListedDigestsPassAndIndexesAreChecked) {
  const DigestCase& c = GetParam();
  const Bytes data = ToBytes("installed file");
  IndexKeyType(kObjectType);
  // The digest of the data stands second of three, at index 1 in the array form and 2 in the child
  // form. Index 2 in the array is therefore a real entry with another digest, while 3 lies past
  // the end.
  TypedRegistry(kObjectType, {Digest(ToBytes("a")), Digest(data), Digest(ToBytes("c"))}, c.asChildren);
  // An empty key filter of its own lets every key type through and keeps the object to the typed
  // registries and the keys of their types, of which there are none: the lookup's reason stays.
  TRUV_PARLIST* object = Object(data);
  ASSERT_NE(TRUV_CreateParList(object, TRUV_ID_OBJECT_KEY_FILTER, nullptr, 0), nullptr);
  // Without this property a match at any position passes; with it, just the entry at that index
  // may match.
  if (c.index >= 0) SetIndex(object, static_cast<std::uint32_t>(c.index));

  const TRUV_RESULT result = TRUV_CheckObjectsUsingRegsSet(instance_, objects_);
  if (c.status == TRUV_OK) {
    EXPECT_EQ(result, TRUV_OK);
    ExpectVerifiedBy(object, TRUV_VERIFIED_BY_DIGEST);
  } else {
    EXPECT_EQ(result, TRUV_ERR_NOT_ALL_VERIFIED);
    EXPECT_EQ(TRUV_GetParListError(object), c.status);
    EXPECT_EQ(Property(object, TRUV_OBJ_PROP_VERIFIED_BY), 0u);
  }
}

// Array elements count from 0, listed children from 1.
INSTANTIATE_TEST_SUITE_P(Registries, DigestLookupTest,
                         ::testing::Values(DigestCase{"ArrayAnyPosition", false, -1, TRUV_OK},
                                           DigestCase{"ArrayRightIndex", false, 1, TRUV_OK},
                                           DigestCase{"ArrayWrongIndex", false, 2, TRUV_ERR_HASH_NOT_FOUND},
                                           DigestCase{"ArrayIndexBeyond", false, 3, TRUV_ERR_REG_INDEX_OUT_OF_RANGE},
                                           DigestCase{"ChildrenAnyPosition", true, -1, TRUV_OK},
                                           DigestCase{"ChildrenRightIndex", true, 2, TRUV_OK},
                                           DigestCase{"ChildrenWrongIndex", true, 1, TRUV_ERR_HASH_NOT_FOUND},
                                           DigestCase{"ChildrenIndexBeyond", true, 5, TRUV_ERR_REG_INDEX_OUT_OF_RANGE}),
                         [](const ::testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

TEST_F(ObjectCheckTest, AnEmptyOrShortListedDigestMatchesOnlyItsOwnBytes) {
  const Bytes data = ToBytes("installed file");
  const Bytes digest = Digest(data);
  IndexKeyType(kObjectType);
  // One listed digest is empty and the other is a single byte that differs from the real first
  // byte by one bit. A comparison over the listed length would let an empty entry match
  // everything, so it must count as no match.
  TypedRegistry(kObjectType, {Bytes{}, Bytes{static_cast<std::uint8_t>(digest[0] ^ 1)}}, true);
  TRUV_PARLIST* object = Object(data);
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_ERR_NOT_ALL_VERIFIED);
  EXPECT_NE(TRUV_GetParListError(object), TRUV_OK);

  // A listed digest is compared over its own length: the first 8 bytes of the real digest are
  // enough for a pass.
  TypedRegistry(kObjectType, {Bytes(digest.begin(), digest.begin() + 8)}, true);
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_OK);
  ExpectVerifiedBy(object, TRUV_VERIFIED_BY_DIGEST);
}

TEST_F(ObjectCheckTest, AnObjectWhoseFilterAllowsNoKeyTypeFails) {
  IndexKeyType(kObjectType);
  const Bytes data = ToBytes("installed file");
  TypedRegistry(kObjectType, {Digest(data)});
  TRUV_PARLIST* filtered = Object(data);
  // The filter asks for attribute 1.5 = 9, which the index entry has as 8.
  TRUV_PARLIST* entry = TRUV_GetFirstChild(TRUV_FindChildList(instance_, TRUV_ID_KEY_TYPE_INDEX));
  // The index entry holds the attribute as a parameter, while the filter names it as a child node
  // with the same id. The two are compared by value, here 8 against 9.
  ASSERT_NE(TRUV_AddParam(entry, TRUV_MakeParamId(TRUV_TYPE_UINT32, 1, 5), TRUV_Value(8), 4), nullptr);
  TRUV_PARLIST* filter = TRUV_CreateParList(filtered, TRUV_ID_OBJECT_KEY_FILTER, nullptr, 0);
  ASSERT_NE(TRUV_CreateParList(filter, TRUV_MakeParamId(TRUV_TYPE_UINT32, 1, 5), TRUV_Value(9), 4), nullptr);
  // The same data without a filter passes, so the failure of the other object comes from its
  // filter and not from the registry.
  TRUV_PARLIST* plain = Object(data);

  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_ERR_NOT_ALL_VERIFIED);
  EXPECT_EQ(TRUV_GetParListError(filtered), TRUV_ERR_TYPE_MISMATCH);
  ExpectVerifiedBy(plain, TRUV_VERIFIED_BY_DIGEST);

  // With a filter the entry passes, the object is checked against that type's registries.
  TRUV_DeleteParList(TRUV_GetFirstChild(filter));
  // The filter now asks for 8, the value in the entry. The object is used again with the failure
  // still on it, so the pass must also clear that status.
  ASSERT_NE(TRUV_CreateParList(filter, TRUV_MakeParamId(TRUV_TYPE_UINT32, 1, 5), TRUV_Value(8), 4), nullptr);
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_OK);
  ExpectVerifiedBy(filtered, TRUV_VERIFIED_BY_DIGEST);
}

TEST_F(ObjectCheckTest, ARegistryOfATypeTheFilterExcludesNeverVouchesForAnObject) {
  // Two key types with the same low 16 bits share one typed set; the filter allows only the first,
  // and only a registry of the second lists the object.
  constexpr std::uint32_t kAllowed = kObjectType;
  // 0x123456 + 0x100000 = 0x223456, which keeps the low 16 bits 0x3456 and so leads to the same
  // typed set.
  constexpr std::uint32_t kExcluded = kObjectType + 0x100000;
  const std::uint32_t attribute = TRUV_MakeParamId(TRUV_TYPE_UINT32, 1, 5);
  IndexKeyType(kAllowed);
  IndexKeyType(kExcluded);
  std::uint32_t value = 8;
  // Hands out 8 and then 9 in walking order, so a filter on 8 lets the first indexed type through
  // and shuts out the second.
  for (TRUV_PARLIST* entry = TRUV_GetFirstChild(TRUV_FindChildList(instance_, TRUV_ID_KEY_TYPE_INDEX));
       entry != nullptr; entry = TRUV_GetNextSibling(entry)) {
    ASSERT_NE(TRUV_AddParam(entry, attribute, TRUV_Value(value++), 4), nullptr);
  }
  const Bytes data = ToBytes("installed file");
  TypedRegistry(kExcluded, {Digest(data)});
  // Confirms the shared set before the check. With two separate sets the excluded registry would
  // never be met, and the test would prove nothing.
  ASSERT_EQ(TypedSet(kAllowed), TypedSet(kExcluded));
  TRUV_PARLIST* ownFilter = Object(data);
  TRUV_PARLIST* filter = TRUV_CreateParList(ownFilter, TRUV_ID_OBJECT_KEY_FILTER, nullptr, 0);
  ASSERT_NE(TRUV_CreateParList(filter, attribute, TRUV_Value(8), 4), nullptr);
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_ERR_NOT_ALL_VERIFIED);
  EXPECT_NE(TRUV_GetParListError(ownFilter), TRUV_OK);
  EXPECT_EQ(Property(ownFilter, TRUV_OBJ_PROP_VERIFIED_BY), 0u);

  // The same with the filter on the objects list.
  TRUV_DeleteParList(ownFilter);
  TRUV_PARLIST* listed = Object(data);
  // Here the filter is a child of objects_ itself, standing next to the object, and applies
  // without any filter on the object.
  ASSERT_NE(TRUV_CreateParList(objects_, attribute, TRUV_Value(8), 4), nullptr);
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_ERR_NOT_ALL_VERIFIED);
  EXPECT_NE(TRUV_GetParListError(listed), TRUV_OK);
  EXPECT_EQ(Property(listed, TRUV_OBJ_PROP_VERIFIED_BY), 0u);
}

// ---------------------------------------------------------------------------------------------
// Arguments and lists.

TEST_F(ObjectCheckTest, BadArgumentsAndEmptyListsAreReportedOnTheObjects) {
  // An empty list is an error rather than a success, so a caller can't take "nothing checked" for
  // "all passed".
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_ERR_OBJECT_NOT_FOUND);
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, nullptr), TRUV_ERR_INVALID_PARAMETERS);

  TRUV_PARLIST* object = Object(signed_, name_);
  // Without an instance there is nothing to check against, but the list is usable, so the reason
  // is also written on the object.
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(nullptr, objects_), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_GetParListError(object), TRUV_ERR_INVALID_PARAMETERS);

  // An instance node with nothing below it. It hangs under objects_, so TearDown deletes it along
  // with the list.
  TRUV_PARLIST* bare = TRUV_CreateParList(objects_, TRUV_ID_ALGORITHM_INSTANCE | 1, nullptr, 0);
  // Clears the status from the call before, so that the check below can show that this error
  // leaves the object's status alone.
  TRUV_SetParListError(object, TRUV_OK);
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(bare, objects_), TRUV_ERR_UNKNOWN_GOST_VERSION);
  EXPECT_EQ(TRUV_GetParListError(object), TRUV_OK);

  const TRUV_FREE_HOOK saved = TRUV_FreeHook;
  // A missing hook makes the library report that it isn't initialised. The check that follows is
  // an EXPECT, so the hook is put back even when it fails; the later deletions need it.
  TRUV_FreeHook = nullptr;
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_ERR_NOT_INITIALIZED);
  TRUV_FreeHook = saved;
  EXPECT_EQ(TRUV_GetParListError(object), TRUV_ERR_NOT_INITIALIZED);

  EXPECT_EQ(TRUV_VerifyObjectSignature(nullptr, object, nullptr), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_VerifyObjectSignature(bare, object, nullptr), TRUV_ERR_UNKNOWN_GOST_VERSION);
}

TEST_F(ObjectCheckTest, ARegistryNodeInTheObjectsListIsCheckedNotPassedOver) {
  KeyRegistry({{key_, kObjectType}});
  TRUV_PARLIST* good = Object(signed_, name_);
  // The content has no armour, so the node must fail for want of a signature. Skipping it as a
  // foreign kind of node would leave the summary at TRUV_OK.
  TRUV_PARLIST* registry =
      TRUV_AddRegistryBuffer(objects_, content_.data(), static_cast<std::uint32_t>(content_.size()));
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(TRUV_CheckObjectsUsingRegsSet(instance_, objects_), TRUV_ERR_NOT_ALL_VERIFIED);
  ExpectVerifiedBy(good, TRUV_VERIFIED_BY_SIGNATURE);
  EXPECT_EQ(TRUV_GetParListError(registry), TRUV_ERR_SIGNATURE_NOT_FOUND);
}

// Repeats one check with allocation n failing, for n = 0, 1, 2 and so on, until a run makes no
// more than n allocations and so meets no failure. The three objects cover a bad signature, a good
// signature and a listed digest.
TEST_F(ObjectCheckTest, FailedAllocationsNeverPassAnObjectAndLeaveNothingBehind) {
  KeyRegistry({{key_, kObjectType}});
  const Bytes data = ToBytes("installed file");
  IndexKeyType(kObjectType);
  TypedRegistry(kObjectType, {Digest(data)});
  TRUV_PARLIST* renamed = Object(signed_, u"renamed.xml");
  Object(signed_, name_);
  Object(data);
  for (long n = 0;; ++n) {
    // Stops the test if the number of allocations doesn't settle, since the loop has no other
    // limit.
    ASSERT_LT(n, 2000);
    for (TRUV_PARLIST* object = TRUV_GetFirstChild(objects_); object != nullptr; object = TRUV_GetNextSibling(object)) {
      // Drops what an earlier run stored on the objects. With these results still there, later
      // runs would skip the work whose allocations are to fail.
      TRUV_RemoveParam(object, TRUV_FindParam(object, TRUV_ID_SIGNED_DIGEST));
      TRUV_RemoveParam(object, TRUV_FindParam(object, TRUV_ID_PLAIN_DIGEST));
      TRUV_RemoveParam(object, TRUV_FindParam(object, TRUV_ID_ARMOUR_TEXT));
      TRUV_RemoveParam(object, TRUV_FindParam(object, TRUV_ID_ARMOUR_OFFSET));
    }
    const long before = Live();
    FailAllocation(n);
    const TRUV_RESULT result = TRUV_CheckObjectsUsingRegsSet(instance_, objects_);
    // Read before StopFailing, while the counter still belongs to this run. More than n
    // allocations means that number n, counted from 0, was reached.
    const bool failed = truv_test::Counters().allocations > n;
    StopFailing();
    // Holds for the last run too, where nothing fails, because the renamed object can't pass in
    // any run.
    EXPECT_NE(result, TRUV_OK) << "allocation " << n;
    EXPECT_NE(TRUV_GetParListError(renamed), TRUV_OK) << "allocation " << n;
    EXPECT_NE(Property(renamed, TRUV_OBJ_PROP_VERIFIED_BY), TRUV_VERIFIED_BY_SIGNATURE) << "allocation " << n;
    // Caches and properties may have been added to the objects; nothing else stays.
    EXPECT_LE(Live() - before, 40) << "allocation " << n;
    if (!failed) break;
  }
}

// ---------------------------------------------------------------------------------------------
// Through a registry set prepared from registries the signing kit made.

class PreparedSetCheckTest : public truv_test::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    const signing_kit::Hierarchy& h = truv_test::TestHierarchy();
    // Lists the digest of listed_ and is signed with the manifest key, so the registry itself has
    // to be accepted before its digest can count.
    typed_ = signing_kit::SignedRegistry(signing_kit::kManifestKeyType, {{signing_kit::Digest(listed_), 0}},
                                         h.manifest.privateKey);
    // The cast gives the three pointers one type. The hierarchy is const and typed_ is not, and a
    // braced list in a range-for needs equal types.
    for (const Bytes* registry : {&h.baseRegistry, &h.keyRegistry, static_cast<const Bytes*>(&typed_)}) Add(*registry);
    // Builds the set in instance_ once per test, and each later call of Check uses it again.
    ASSERT_EQ(TRUV_PrepareRegsSet(instance_, registries_, 0, out_), TRUV_OK);
    objects_ = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
    ASSERT_NE(objects_, nullptr);
  }
  void TearDown() override {
    TRUV_DeleteParList(objects_);
    RegistryTest::TearDown();
  }

  // A file signed with `key` under `signedName`, checked under `name`; the result and how it passed.
  std::pair<TRUV_RESULT, std::uint32_t> Check(const Bytes& key, const std::string& signedName,
                                              const std::string& name) {
    // An empty key means the file whose digest is listed, unsigned and without a name, so both
    // name arguments are ignored. Keeping the bytes in files_ lets them outlive the call.
    files_.push_back(key.empty() ? listed_
                                 : signing_kit::SignObject(content_, key, {signing_kit::ObjectName(signedName)}));
    const Bytes& file = files_.back();
    TRUV_PARLIST* object =
        TRUV_AddObjectToList(objects_, TRUV_ID_BUFFER_OBJECT, file.data(), static_cast<std::uint32_t>(file.size()));
    EXPECT_NE(object, nullptr);
    if (!key.empty()) {
      const Bytes value = signing_kit::ObjectName(name);
      EXPECT_NE(TRUV_AddParam(object, TRUV_ID_OBJECT_NAME | 1, value.data(), static_cast<std::uint32_t>(value.size())),
                nullptr);
    }
    const TRUV_RESULT result = TRUV_CheckObjectsUsingRegsSet(instance_, objects_);
    std::uint32_t method = 0, size = sizeof method;
    // A failed read may leave the variable in any state, so it is set to 0, which the tests read
    // as "not verified".
    if (TRUV_GetObjectProperty(object, nullptr, TRUV_OBJ_PROP_VERIFIED_BY, &method, &size) != TRUV_OK) method = 0;
    const TRUV_RESULT status = TRUV_GetParListError(object);
    // Removed so that the next call starts with an empty list. The status and the method are read
    // before this, as they live on the object.
    TRUV_DeleteParList(object);
    // The object is alone in the list: its status is the summary.
    EXPECT_EQ(status, result == TRUV_ERR_NOT_ALL_VERIFIED ? status : result);
    return {status, method};
  }

  Bytes typed_;
  TRUV_PARLIST* objects_ = nullptr;
  std::vector<Bytes> files_;
  const Bytes content_ = ToBytes("<manifest version=\"1\"/>\n");
  const Bytes listed_ = ToBytes("a file whose digest a typed registry lists");
};

TEST_F(PreparedSetCheckTest, EveryLevelOfTheChainVerifiesAndNothingElseDoes) {
  const signing_kit::Hierarchy& h = truv_test::TestHierarchy();
  using Outcome = std::pair<TRUV_RESULT, std::uint32_t>;
  // Objects signed with the manifest, base and root keys are each expected to pass by signature
  // against the same prepared set.
  EXPECT_EQ(Check(h.manifest.privateKey, "velmoss.xml", "velmoss.xml"), Outcome(TRUV_OK, TRUV_VERIFIED_BY_SIGNATURE));
  EXPECT_EQ(Check(h.base.privateKey, "velmoss.xml", "velmoss.xml"), Outcome(TRUV_OK, TRUV_VERIFIED_BY_SIGNATURE));
  EXPECT_EQ(Check(h.root.privateKey, "velmoss.xml", "velmoss.xml"), Outcome(TRUV_OK, TRUV_VERIFIED_BY_SIGNATURE));
  EXPECT_EQ(Check({}, "", ""), Outcome(TRUV_OK, TRUV_VERIFIED_BY_DIGEST));
  // The name used for signing and the name used for checking differ, so the signature fails
  // although the key is a good one.
  EXPECT_EQ(Check(h.manifest.privateKey, "velmoss.xml", "renamed.xml"), Outcome(TRUV_ERR_INVALID_SIGNATURE, 0));
  // The names agree here and the key pair comes from outside the hierarchy, so the key alone
  // causes the failure.
  EXPECT_EQ(Check(truv_test::OtherKeyPair().privateKey, "velmoss.xml", "velmoss.xml"),
            Outcome(TRUV_ERR_INVALID_SIGNATURE, 0));
}

}  // namespace
