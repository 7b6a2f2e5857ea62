// Preparing registry sets: the chain root -> base -> key registries -> typed registries, and the
// status each registry node comes back with.

#include <signature_library/objects.h>
#include <signature_library/registry.h>

#include "registry_fixture.h"

#include <gtest/gtest.h>

namespace truv_test {
namespace {

using signing_kit::RegistryKey;
using signing_kit::RegistryOptions;

constexpr std::uint32_t kManifestType = signing_kit::kManifestKeyType;

// Prepare takes the nodes out of registries_ and leaves them in out_ with a status, while loaded
// content is hung under instance_ as sets that are found by id. The tests therefore look at both
// places: Status for the verdict on a node, Set for what was really loaded.
class PrepareRegsSetTest : public RegistryTest {
 protected:
  TRUV_RESULT Prepare() { return TRUV_PrepareRegsSet(instance_, registries_, 0, out_); }
  TRUV_RESULT Status(const TRUV_PARLIST* node) const { return StatusOf(out_, node); }
  TRUV_PARLIST* Set(std::uint32_t id) const { return TRUV_FindChildList(instance_, id); }

  // A typed registry of the manifest type listing one digest, signed with the manifest key.
  static Bytes Typed(std::uint8_t fill, bool supplementary) {
    // The fill byte makes registries of one type differ: Typed(1, false) and Typed(3, false) are
    // two distinct base registries, each validly signed.
    RegistryOptions options;
    options.supplementary = supplementary;
    return signing_kit::SignedRegistry(kManifestType, {{Bytes(32, fill), 0}}, TestHierarchy().manifest.privateKey,
                                       options);
  }
};

TEST_F(PrepareRegsSetTest, FullChainLoadsBaseAndKeyRegistriesAndIndexesKeyTypes) {
  const signing_kit::Hierarchy& h = TestHierarchy();
  // The key registry is added ahead of the base registry that vouches for it. The order in the
  // list must not matter, because the base is searched for first.
  TRUV_PARLIST* keys = Add(h.keyRegistry);
  TRUV_PARLIST* base = Add(h.baseRegistry);
  ASSERT_EQ(Prepare(), TRUV_OK);

  // The nodes have moved to out_, so the pointers from Add stay usable.
  EXPECT_EQ(ChildCount(registries_), 0u);
  EXPECT_EQ(Status(base), TRUV_OK);
  EXPECT_EQ(Status(keys), TRUV_OK);
  ASSERT_NE(Set(TRUV_ID_BASE_SET), nullptr);
  EXPECT_EQ(ChildCount(Set(TRUV_ID_KEY_REGISTRY_SET)), 1u);
  const TRUV_PARLIST* loaded = TRUV_GetFirstChild(Set(TRUV_ID_KEY_REGISTRY_SET));
  EXPECT_EQ(TRUV_ParamGroup(TRUV_GetParListType(loaded)), TRUV_GROUP_KEY_REGISTRY_SET);
  std::uint32_t digestSize = 0;
  // The digest is kept with the loaded content so that a later preparation can recognise the same
  // registry.
  EXPECT_NE(TRUV_GetParamBuffer(TRUV_FindParam(loaded, TRUV_ID_REG_DIGEST), &digestSize), nullptr);
  EXPECT_EQ(digestSize, TRUV_GOST2012_DIGEST_SIZE);

  std::uint32_t* types = nullptr;
  std::uint32_t count = 0;
  ASSERT_EQ(TRUV_CollectKeyTypes(instance_, nullptr, &types, &count), TRUV_OK);
  // Only types named by keys in the loaded key registries are listed; the key registry type
  // itself, which the base names, is not. The array is the caller's to free with TRUV_Free.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(types[0], kManifestType);
  TRUV_Free(types);

  // The statuses and types go back to the caller's nodes.
  TRUV_PARLIST* caller = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
  // The clone keeps the id of the node in out_, and that id is what ties the caller's node to its
  // result.
  TRUV_PARLIST* callerKeys = TRUV_CloneParList(caller, nullptr, TRUV_FindChildList(out_, TRUV_GetParListType(keys)), 0);
  ASSERT_NE(callerKeys, nullptr);
  // A wrong status is set first, so the OK below can only come from the copy.
  TRUV_SetParListError(callerKeys, TRUV_ERR_INTERNAL);
  ASSERT_EQ(TRUV_CopyRegsStatuses(caller, out_, TRUV_OK), TRUV_OK);
  EXPECT_EQ(TRUV_GetParListError(callerKeys), TRUV_OK);
  std::uint32_t type = 0;
  std::uint32_t size = sizeof type;
  EXPECT_EQ(TRUV_GetObjectProperty(callerKeys, nullptr, TRUV_OBJ_PROP_REGISTRY_TYPE, &type, &size), TRUV_OK);
  EXPECT_EQ(type, TRUV_REG_TYPE_KEYS);
  TRUV_DeleteParList(caller);
}

TEST_F(PrepareRegsSetTest, OnlyBaseRegistryFailsWithBaseMarkedOk) {
  TRUV_PARLIST* base = Add(TestHierarchy().baseRegistry);
  // A base registry alone is not enough: the call fails for want of a key registry, yet the base
  // stays marked OK and loaded.
  EXPECT_EQ(Prepare(), TRUV_ERR_REGISTRY_NOT_FOUND);
  EXPECT_EQ(Status(base), TRUV_OK);
  EXPECT_NE(Set(TRUV_ID_BASE_SET), nullptr);
  EXPECT_EQ(Set(TRUV_ID_KEY_REGISTRY_SET), nullptr);
}

TEST_F(PrepareRegsSetTest, BadVersionIsMarkedAndSearchGoesOn) {
  const signing_kit::Hierarchy& h = TestHierarchy();
  RegistryOptions version3;
  version3.version = 3;
  // Signed with the real root key, so the version is the only thing wrong with it.
  const Bytes oldBase = signing_kit::SignedRegistry(TRUV_REG_TYPE_BASE, {{h.base.publicKey, TRUV_REG_TYPE_KEYS}},
                                                    h.root.privateKey, version3);
  TRUV_PARLIST* old = Add(oldBase);
  TRUV_PARLIST* base = Add(h.baseRegistry);
  TRUV_PARLIST* keys = Add(h.keyRegistry);
  ASSERT_EQ(Prepare(), TRUV_OK);
  EXPECT_EQ(Status(old), TRUV_ERR_REG_BAD_VERSION);
  EXPECT_EQ(Status(base), TRUV_OK);
  EXPECT_EQ(Status(keys), TRUV_OK);
}

TEST_F(PrepareRegsSetTest, BaseFailuresEndThePreparation) {
  const signing_kit::Hierarchy& h = TestHierarchy();
  // Same content as a good base registry but signed by a stranger, so only the signature check can
  // refuse it.
  const Bytes forged = signing_kit::SignedRegistry(TRUV_REG_TYPE_BASE, {{h.base.publicKey, TRUV_REG_TYPE_KEYS}},
                                                   OtherKeyPair().privateKey);
  TRUV_PARLIST* base = Add(forged);
  TRUV_PARLIST* keys = Add(h.keyRegistry);
  EXPECT_EQ(Prepare(), TRUV_ERR_REGISTRY_NOT_FOUND);
  EXPECT_EQ(Status(base), TRUV_ERR_INVALID_SIGNATURE);
  // Not used: its own type never came up.
  EXPECT_EQ(Status(keys), TRUV_ERR_REG_BAD_OBJECTS_TYPE);
  EXPECT_EQ(Set(TRUV_ID_BASE_SET), nullptr);

  // The third argument must be 0.
  EXPECT_EQ(TRUV_PrepareRegsSet(instance_, registries_, 1, out_), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_PrepareRegsSet(nullptr, registries_, 0, out_), TRUV_ERR_INVALID_PARAMETERS);
  // From here TestRootRegistry answers that there is no root, and the preparation returns that
  // same result.
  TestRoot() = nullptr;
  EXPECT_EQ(TRUV_PrepareRegsSet(instance_, registries_, 0, out_), TRUV_ERR_REGISTRY_NOT_FOUND);
  const TRUV_ALLOCATE_HOOK saved = TRUV_AllocateHook;
  // Cleared for one call only. EXPECT does not leave the test on failure, so the hook is put back
  // in either case before TearDown needs it.
  TRUV_AllocateHook = nullptr;
  EXPECT_EQ(TRUV_PrepareRegsSet(instance_, registries_, 0, out_), TRUV_ERR_NOT_INITIALIZED);
  TRUV_AllocateHook = saved;
}

// Reports success with no data, unlike TestRootRegistry, which returns an error when it has no
// root. The caller must not take OK as proof that there is something to check against.
TRUV_RESULT NoRootRegistry(const std::uint8_t** data, std::uint32_t* size) {
  *data = nullptr;
  *size = 0;
  return TRUV_OK;
}

TEST_F(PrepareRegsSetTest, ProviderWithoutRootDataTrustsNoBaseRegistry) {
  // A base registry signed by a stranger that vouches for the real key registry: with no root
  // data to check it against, it must be refused, not loaded unchecked.
  static const TRUV_PROVIDER rootless = [] {
    TRUV_PROVIDER copy = TRUV_Gost2012Provider;
    copy.GetRootRegistry = NoRootRegistry;
    return copy;
  }();
  // Needs an instance of its own, because instance_ already names the test provider with its real
  // root.
  TRUV_PARLIST* instance = TRUV_CreateParList(nullptr, TRUV_ID_ALGORITHM_INSTANCE, nullptr, 0);
  ASSERT_NE(instance, nullptr);
  ASSERT_NE(TRUV_AddParam(instance, TRUV_ID_PROVIDER, &rootless, 0), nullptr);
  const signing_kit::Hierarchy& h = TestHierarchy();
  const Bytes forged = signing_kit::SignedRegistry(TRUV_REG_TYPE_BASE, {{h.base.publicKey, TRUV_REG_TYPE_KEYS}},
                                                   OtherKeyPair().privateKey);
  TRUV_PARLIST* base = Add(forged);
  Add(h.keyRegistry);
  EXPECT_EQ(TRUV_PrepareRegsSet(instance, registries_, 0, out_), TRUV_ERR_REGISTRY_NOT_FOUND);
  // The empty root shows up as the status of the base node, while the call as a whole reports that
  // no registry was found.
  EXPECT_EQ(Status(base), TRUV_ERR_EMPTY_OBJECT);
  EXPECT_EQ(TRUV_FindChildList(instance, TRUV_ID_BASE_SET), nullptr);
  TRUV_DeleteParList(instance);
}

TEST_F(PrepareRegsSetTest, BaseContentOfAnotherKindIsNotLoaded) {
  // Signed by the root, but its content node is not a plain list: as the base set it could not be
  // found again, and the key registries would be checked against no base keys at all.
  const signing_kit::Hierarchy& h = TestHierarchy();
  signing_kit::TreeWriter tree;
  // The type parameter says base registry, in agreement with the header written below, so the type
  // checks pass and only the kind of the outer node is left to object to.
  tree.Node(0x02, 0x2a1e0000u).U32(signing_kit::kTypeParamId).U32(TRUV_REG_TYPE_BASE).End();
  tree.Node(0x01, signing_kit::kKeyNodeId | 1).Buffer(h.base.publicKey);
  tree.U32(signing_kit::kTypeParamId).U32(TRUV_REG_TYPE_KEYS).End();
  Bytes odd = {'Q', 'N', 'r', 'g'};
  const std::uint32_t header = TRUV_MakeRegistryHeader(2, TRUV_REG_TYPE_BASE, false);
  // Appends the header word with its lowest byte first. With the four magic bytes that makes the 8
  // bytes in front of the body.
  for (int shift = 0; shift < 32; shift += 8) odd.push_back(static_cast<std::uint8_t>(header >> shift));
  const Bytes body =
      signing_kit::WrapStream(signing_kit::FramePayload(tree.bytes, signing_kit::kDefaultBlockLength).bytes);
  odd.insert(odd.end(), body.begin(), body.end());
  // Signing comes last, over header and body together. The signature is genuine, so a refusal
  // cannot come from it.
  const Bytes signedOdd = signing_kit::SignObject(odd, h.root.privateKey);
  // A stranger's key registry acts as the probe: it could be accepted only if the missing base set
  // were taken to mean that no check is needed.
  const Bytes forgedKeys = signing_kit::SignedRegistry(
      TRUV_REG_TYPE_KEYS, {{h.manifest.publicKey, kManifestType}}, OtherKeyPair().privateKey);

  TRUV_PARLIST* base = Add(signedOdd);
  TRUV_PARLIST* keys = Add(forgedKeys);
  // Content that cannot be loaded ends the preparation with an error, unlike a candidate of a bad
  // version, after which the search goes on.
  EXPECT_EQ(Prepare(), TRUV_ERR_INTERNAL);
  EXPECT_EQ(Status(base), TRUV_ERR_INTERNAL);
  EXPECT_NE(Status(keys), TRUV_OK);
  EXPECT_EQ(Set(TRUV_ID_KEY_REGISTRY_SET), nullptr);
  EXPECT_EQ(ChildCount(instance_), 1u);  // only the trusted digest of the base registry
}

TEST_F(PrepareRegsSetTest, SameKeyRegistryTwiceAddsNothing) {
  const signing_kit::Hierarchy& h = TestHierarchy();
  Add(h.baseRegistry);
  TRUV_PARLIST* first = Add(h.keyRegistry);
  TRUV_PARLIST* second = Add(h.keyRegistry);
  ASSERT_EQ(Prepare(), TRUV_OK);
  EXPECT_EQ(Status(first), TRUV_OK);
  // The second copy is recognised as already loaded, which counts as success for its node although
  // nothing is added.
  EXPECT_EQ(Status(second), TRUV_OK);
  EXPECT_EQ(ChildCount(Set(TRUV_ID_KEY_REGISTRY_SET)), 1u);

  // Preparing again into the same instance keeps the base set and adds no key registry or index entry.
  TRUV_DeleteParList(out_);
  out_ = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
  TRUV_PARLIST* base = Add(h.baseRegistry);
  TRUV_PARLIST* keys = Add(h.keyRegistry);
  ASSERT_EQ(Prepare(), TRUV_OK);
  EXPECT_EQ(Status(base), TRUV_OK);
  EXPECT_EQ(Status(keys), TRUV_OK);
  EXPECT_EQ(ChildCount(Set(TRUV_ID_KEY_REGISTRY_SET)), 1u);
  EXPECT_EQ(ChildCount(Set(TRUV_ID_KEY_TYPE_INDEX)), 1u);
}

TEST_F(PrepareRegsSetTest, TypedRegistriesKeepOneBasePerType) {
  const signing_kit::Hierarchy& h = TestHierarchy();
  Add(h.baseRegistry);
  Add(h.keyRegistry);
  // Registry nodes refer to the caller's buffers, which must outlive them.
  const Bytes buffers[] = {Typed(1, false), Typed(2, true), Typed(3, false), Typed(5, false)};
  // The three registries share one type. The first becomes its base, the supplementary one is
  // added beside it, and the third is a second base, which is refused although its signature is
  // good.
  TRUV_PARLIST* first = Add(buffers[0]);
  TRUV_PARLIST* extra = Add(buffers[1]);
  TRUV_PARLIST* duplicate = Add(buffers[2]);
  // A registry of a type no key names is never loaded.
  const Bytes stray = signing_kit::SignedRegistry(0x300, {{Bytes(32, 4), 0}}, h.manifest.privateKey);
  TRUV_PARLIST* unnamed = Add(stray);
  // The refused registries do not fail the preparation as a whole; their nodes carry the reason.
  ASSERT_EQ(Prepare(), TRUV_OK);

  EXPECT_EQ(Status(first), TRUV_OK);
  EXPECT_EQ(Status(extra), TRUV_OK);
  EXPECT_EQ(Status(duplicate), TRUV_ERR_DUPLICATE_BASE_REGISTRY);
  EXPECT_EQ(Status(unnamed), TRUV_ERR_REG_BAD_OBJECTS_TYPE);
  // The set's id is the typed-set id plus the low 16 bits of the registry type, so type 0x300
  // would be looked for at TRUV_ID_TYPED_SET + 0x300.
  const TRUV_PARLIST* typed = Set(TRUV_ID_TYPED_SET + (kManifestType & 0xffffu));
  ASSERT_NE(typed, nullptr);
  // The base and the supplementary registry; the duplicate and the stray one left nothing here.
  ASSERT_EQ(ChildCount(typed), 2u);
  bool baseAtZero = false;
  for (const TRUV_PARLIST* content = TRUV_GetFirstChild(typed); content != nullptr;
       content = TRUV_GetNextSibling(content)) {
    EXPECT_EQ(TRUV_ParamGroup(TRUV_GetParListType(content)), TRUV_GROUP_TYPED_SET);
    const bool supplementary = TRUV_FindParam(content, TRUV_ID_REG_SUPPLEMENTARY) != nullptr;
    // Index 0 belongs to the base registry. The loop goes by index and not by position, and the
    // flag stays false if no child has index 0 or if a supplementary one holds it.
    if (TRUV_ParamIndex(TRUV_GetParListType(content)) == 0) baseAtZero = !supplementary;
  }
  EXPECT_TRUE(baseAtZero);

  // A later preparation recognises the loaded base by its digest and refuses a different one.
  TRUV_DeleteParList(out_);
  out_ = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
  // No key registry is added this time. The one loaded by the first run is still under instance_,
  // so this succeeds where a base registry alone fails on a new instance.
  Add(h.baseRegistry);
  TRUV_PARLIST* same = Add(buffers[0]);
  TRUV_PARLIST* other = Add(buffers[3]);
  ASSERT_EQ(Prepare(), TRUV_OK);
  EXPECT_EQ(Status(same), TRUV_OK);
  EXPECT_EQ(Status(other), TRUV_ERR_DUPLICATE_BASE_REGISTRY);
  // The set from the first run is reused, so the old pointer is still good and the count is
  // unchanged.
  EXPECT_EQ(ChildCount(typed), 2u);
}

TEST_F(PrepareRegsSetTest, TypedRegistrySignedByAnotherKeyIsRefused) {
  const signing_kit::Hierarchy& h = TestHierarchy();
  Add(h.baseRegistry);
  Add(h.keyRegistry);
  // The type is one that a loaded key names, so the registry gets as far as the signature check
  // and fails there.
  const Bytes forged = signing_kit::SignedRegistry(kManifestType, {{Bytes(32, 9), 0}}, OtherKeyPair().privateKey);
  TRUV_PARLIST* node = Add(forged);
  ASSERT_EQ(Prepare(), TRUV_OK);
  EXPECT_EQ(Status(node), TRUV_ERR_INVALID_SIGNATURE);
  // A set is not created until something can be put in it.
  EXPECT_EQ(Set(TRUV_ID_TYPED_SET + (kManifestType & 0xffffu)), nullptr);
}

TEST_F(PrepareRegsSetTest, ContentClaimingAnotherTypeThanItsHeaderIsNotLoaded) {
  // Signed as a key registry, by the key for key registries, but its content names the manifest
  // type: the signature vouches for the header's type only.
  const signing_kit::Hierarchy& h = TestHierarchy();
  Bytes mismatched = {'Q', 'N', 'r', 'g'};
  const std::uint32_t header = TRUV_MakeRegistryHeader(2, TRUV_REG_TYPE_KEYS, false);
  for (int shift = 0; shift < 32; shift += 8) mismatched.push_back(static_cast<std::uint8_t>(header >> shift));
  // Here the tree says one type and the header above another. Loading it would let a key for key
  // registries vouch for content of the manifest type.
  const Bytes tree = signing_kit::RegistryTree(kManifestType, {{h.manifest.publicKey, kManifestType}});
  const Bytes body = signing_kit::WrapStream(signing_kit::FramePayload(tree, signing_kit::kDefaultBlockLength).bytes);
  mismatched.insert(mismatched.end(), body.begin(), body.end());
  const Bytes signedMismatch = signing_kit::SignObject(mismatched, h.base.privateKey);

  TRUV_PARLIST* base = Add(h.baseRegistry);
  // Placed ahead of the good key registry, to show that refusing it does not stop the search.
  TRUV_PARLIST* node = Add(signedMismatch);
  TRUV_PARLIST* keys = Add(h.keyRegistry);
  EXPECT_EQ(Prepare(), TRUV_OK);
  EXPECT_EQ(Status(base), TRUV_OK);
  EXPECT_EQ(Status(keys), TRUV_OK);
  // Refused for key registries, then by the header check of the manifest type's search.
  EXPECT_EQ(Status(node), TRUV_ERR_REG_BAD_OBJECTS_TYPE);
  // One loaded registry, the genuine one; the mismatched content must not appear under either
  // type.
  EXPECT_EQ(ChildCount(Set(TRUV_ID_KEY_REGISTRY_SET)), 1u);
  EXPECT_EQ(Set(TRUV_ID_TYPED_SET + (kManifestType & 0xffffu)), nullptr);
}

}  // namespace
}  // namespace truv_test
