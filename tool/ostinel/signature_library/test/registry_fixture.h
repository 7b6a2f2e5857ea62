// An algorithm instance whose provider carries a root registry made for the test, and a key
// hierarchy signed by the signing kit, for the registry and registry-set tests.
#pragma once

#include <signature_library/provider.h>
#include <signature_library/registry.h>
#include <signing_kit/signing_kit.h>

#include "truv_test_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace truv_test {

using Bytes = std::vector<std::uint8_t>;

// One hierarchy for the whole program: key generation is the slow part.
inline const signing_kit::Hierarchy& TestHierarchy() {
  // Built on first use and kept until the program ends, so registry nodes may refer to its buffers
  // from any test.
  static const signing_kit::Hierarchy hierarchy = signing_kit::GenerateHierarchy();
  return hierarchy;
}

// A key pair outside the hierarchy: what it signs is well formed but has no key vouching for it.
inline const signing_kit::KeyPair& OtherKeyPair() {
  static const signing_kit::KeyPair pair = signing_kit::GenerateKeyPair();
  return pair;
}

// Returns a reference to the pointer, so tests can swap the root that TestRootRegistry hands out.
// It is shared by the whole program, which is why TearDown clears it.
inline const Bytes*& TestRoot() {
  static const Bytes* root = nullptr;
  return root;
}

inline TRUV_RESULT TestRootRegistry(const std::uint8_t** data, std::uint32_t* size) {
  if (TestRoot() == nullptr) return TRUV_ERR_REGISTRY_NOT_FOUND;
  *data = TestRoot()->data();
  *size = static_cast<std::uint32_t>(TestRoot()->size());
  return TRUV_OK;
}

inline const TRUV_PROVIDER& TestProvider() {
  // Only the root callback is replaced; hashing and signature checks stay the real ones. The table
  // is static because the instance keeps its address.
  static const TRUV_PROVIDER provider = [] {
    TRUV_PROVIDER copy = TRUV_Gost2012Provider;
    copy.GetRootRegistry = TestRootRegistry;
    return copy;
  }();
  return provider;
}

class RegistryTest : public TruvHooksTest {
 protected:
  void SetUp() override {
    TruvHooksTest::SetUp();
    TestRoot() = &TestHierarchy().rootRegistry;
    instance_ = TRUV_CreateParList(nullptr, TRUV_ID_ALGORITHM_INSTANCE, nullptr, 0);
    ASSERT_NE(instance_, nullptr);
    ASSERT_NE(TRUV_AddParam(instance_, TRUV_ID_PROVIDER, &TestProvider(), 0), nullptr);
    registries_ = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
    out_ = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
    ASSERT_NE(registries_, nullptr);
    ASSERT_NE(out_, nullptr);
  }
  void TearDown() override {
    TRUV_DeleteParList(registries_);
    TRUV_DeleteParList(out_);
    TRUV_DeleteParList(instance_);
    TestRoot() = nullptr;
    TruvHooksTest::TearDown();
  }

  // The node refers to the bytes without copying them, so the buffer must outlive its use.
  TRUV_PARLIST* Add(const Bytes& registry) {
    TRUV_PARLIST* node =
        TRUV_AddRegistryBuffer(registries_, registry.data(), static_cast<std::uint32_t>(registry.size()));
    EXPECT_NE(node, nullptr);
    return node;
  }

  // Looks the node up by its id, so one that did not reach the list reads as not found and not as
  // OK.
  static TRUV_RESULT StatusOf(const TRUV_PARLIST* list, const TRUV_PARLIST* node) {
    const TRUV_PARLIST* found = TRUV_FindChildList(list, TRUV_GetParListType(node));
    return found == nullptr ? TRUV_ERR_OBJECT_NOT_FOUND : TRUV_GetParListError(found);
  }

  // Counts direct children only; a null node counts as zero.
  static std::uint32_t ChildCount(const TRUV_PARLIST* node) {
    std::uint32_t count = 0;
    for (const TRUV_PARLIST* child = TRUV_GetFirstChild(node); child != nullptr; child = TRUV_GetNextSibling(child)) {
      ++count;
    }
    return count;
  }

  TRUV_PARLIST* instance_ = nullptr;
  TRUV_PARLIST* registries_ = nullptr;
  TRUV_PARLIST* out_ = nullptr;
};

}  // namespace truv_test
