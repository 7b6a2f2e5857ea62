/*
 * Exercises a storage whose nodes are registry keys and whose values are registry values. The
 * fixture puts an allocator and a tracer in a locator and creates the factory; tests open nodes by
 * path, work through the storage interface, and check the outcome with direct registry calls that
 * bypass it. Access rights and the 32-bit or 64-bit view are fixed when a node is opened and pass
 * on to its children. After each test the factory is released and the allocator, tracer and
 * locator must show no leftover blocks or references, so nodes may not outlive the test body.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/registry_storage.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/variant.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/test_services.h"

namespace uvo {
namespace {

using types::variant_t;
namespace kind = types::value_kind;
using Bytes = std::vector<std::uint8_t>;

// Start of the trace text for a failed check. One test matches that text in full, checked
// expression included, so rewording the check in the storage means changing the test.
constexpr char kCheckFile[] = "component/uvo/source/serialization/source/registry_storage";

// What the registry holds for one value, read past the storage.
struct RawValue {
  DWORD type = REG_NONE;
  Bytes data;
};

// Asks for the size first and then for the text. For "leaf" the first call reports 5, terminator
// included, and the second reports 4, so the final resize drops the terminator.
std::string NodeName(IStorage* node) {
  std::uint32_t size = 0;
  if (node->GetName(nullptr, &size) != sOk) return "<failed>";
  std::string name(size, '\0');
  if (node->GetName(name.data(), &size) != sOk) return "<failed>";
  name.resize(size);
  return name;
}

// Low byte first, as the registry keeps a REG_DWORD: 0x1FF becomes FF 01 00 00.
Bytes DwordBytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

Bytes QwordBytes(std::uint64_t value) {
  Bytes bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

// The terminator is part of REG_SZ data, so "42" is the three bytes 34 32 00.
Bytes TextBytes(const char* text) {
  return Bytes(text, text + std::strlen(text) + 1);
}

// The buffer starts zeroed and is one unit longer than the text, so the two bytes the copy leaves
// alone form the terminator.
Bytes WideBytes(std::u16string_view text) {
  Bytes bytes((text.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

class RegistryStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both services must be registered before the factory is created; without the tracer its
    // construction fails with eNoInterface.
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
    ASSERT_EQ((CreateObjectInstance<RegistryStorageFactory, LocatorObjectFactory>(
                  &locator_, IRegistryStorageFactory::Iid, factory_.put_void())),
              sOk);
  }

  void TearDown() override {
    // The factory goes first because its own block and references would otherwise be counted
    // below. Nodes are locals of the test body and are already gone.
    factory_.reset();
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
    EXPECT_EQ(tracer_.RefCount(), 1);
    EXPECT_EQ(locator_.RefCount(), 1);
  }

  // A failure is recorded without stopping the test, and the caller then gets an empty pointer.
  iface_ptr_t<IStorage> Open(const char* path, bool create = true, std::uint8_t view = registry_view::Default) {
    iface_ptr_t<IStorage> node;
    EXPECT_EQ(factory_->Open(path, &view, create, node.put()), sOk) << path;
    return node;
  }

  iface_ptr_t<IStorage> Child(IStorage* parent, const char* name) {
    iface_ptr_t<IStorage> node;
    EXPECT_EQ(parent->CreateNode(name, node.put()), sOk) << name;
    return node;
  }

  // Asks the registry directly, so a fault in the storage cannot hide itself. An open that fails
  // for whatever reason counts as a missing key.
  static bool KeyExists(HKEY root, const char* path, REGSAM view = 0) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ | view, &key) != 0) return false;
    RegCloseKey(key);
    return true;
  }

  // Looks under HKEY_CURRENT_USER only. The result is empty when the key or the value cannot be
  // read.
  static std::optional<RawValue> ReadRaw(const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != 0) return std::nullopt;
    RawValue raw;
    DWORD size = 0;
    // A null buffer yields just the type and size; the second query then fills a buffer of that
    // size.
    LSTATUS error = RegQueryValueExA(key, name, nullptr, &raw.type, nullptr, &size);
    if (error == 0) {
      raw.data.resize(size);
      error = RegQueryValueExA(key, name, nullptr, &raw.type, raw.data.data(), &size);
    }
    // Closed before the error is looked at, so the failing path does not leak the handle.
    RegCloseKey(key);
    if (error != 0) return std::nullopt;
    raw.data.resize(size);
    return raw;
  }

  static void WriteRaw(const char* path, const char* name, DWORD type, const Bytes& data) {
    HKEY key = nullptr;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    // An empty vector may hand out a null pointer, so zero-length data is written from the address
    // of this byte instead.
    static const std::uint8_t kNone = 0;
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, data.empty() ? &kNone : data.data(), static_cast<DWORD>(data.size())),
              0);
    RegCloseKey(key);
  }

  // Members are built in this order and destroyed in reverse, so the registry store is in place
  // before the others and goes last.
  pal::test::ScopedRegistryStore store_;
  test::CountingAllocator allocator_;
  test::CapturingTracer tracer_;
  test::TestLocator locator_;
  iface_ptr_t<IRegistryStorageFactory> factory_;
};

// ---------------------------------------------------------------------------
// Factory and opening
// ---------------------------------------------------------------------------

TEST_F(RegistryStorageTest, FactoryAnswersItsInterfaceUnderAllItsIds) {
  for (const iid_t iid :
       {iid_t{0}, IRegistryStorageFactory::Iid, IRegistryStorageFactory::kIidV1, IRegistryStorageFactory::kIidV2}) {
    iface_ptr_t<IRegistryStorageFactory> answer;
    EXPECT_EQ(factory_->QueryInterface(iid, answer.put_void()), sOk) << std::hex << iid;
    // The older ids must lead to the very same object, not to a wrapper for each version.
    EXPECT_EQ(answer.get(), factory_.get());
  }
  iface_ptr_t<IStorage> storage;
  EXPECT_EQ(factory_->QueryInterface(IStorage::Iid, storage.put_void()), eNoInterface);
}

TEST(RegistryStorageFactory, ConstructionNeedsTheLocatorsTracer) {
  test::CountingAllocator allocator;
  test::TestLocator locator;
  // The tracer is left out deliberately.
  locator.Set(IAllocator::Iid, &allocator);
  iface_ptr_t<IRegistryStorageFactory> factory;
  EXPECT_EQ((CreateObjectInstance<RegistryStorageFactory, LocatorObjectFactory>(&locator, IRegistryStorageFactory::Iid,
                                                                                factory.put_void())),
            eNoInterface);
  EXPECT_FALSE(factory);
  // The failed construction must also free the block it was building the factory in.
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(RegistryStorageTest, NodeAnswersTheStorageInterface) {
  auto node = Open("hkcu\\Software\\Test");
  for (const iid_t iid : {iid_t{0}, IStorage::Iid}) {
    iface_ptr_t<IStorage> answer;
    EXPECT_EQ(node->QueryInterface(iid, answer.put_void()), sOk);
    EXPECT_EQ(answer.get(), node.get());
  }
  iface_ptr_t<IRegistryStorageFactory> factory;
  EXPECT_EQ(node->QueryInterface(IRegistryStorageFactory::Iid, factory.put_void()), eNoInterface);
  EXPECT_EQ(node->Flush(), sOk);
}

TEST_F(RegistryStorageTest, RootKeyNamesArePrefixesOfWholeComponents) {
  struct Case {
    const char* path;
    HKEY root;
    const char* rest;  // null: refused
  };
  // Root names are matched without regard to case, in a short and a long spelling, and a single
  // leading backslash is skipped. The name must end at a backslash or at the end of the path:
  // "hkuser" begins with "hku" but is refused. A bare root, with or without a trailing backslash,
  // gives a node with an empty name.
  const Case cases[] = {
      {"\\hkcu\\Software\\X", HKEY_CURRENT_USER, "Software\\X"},
      {"hkcu\\Software\\X", HKEY_CURRENT_USER, "Software\\X"},
      {"HKCU\\Software\\Upper", HKEY_CURRENT_USER, "Software\\Upper"},
      {"HKEY_CURRENT_USER\\Software\\Long", HKEY_CURRENT_USER, "Software\\Long"},
      {"hkey_current_user\\Software\\Lower", HKEY_CURRENT_USER, "Software\\Lower"},
      {"hklm\\SOFTWARE\\Vendor", HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor"},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Long", HKEY_LOCAL_MACHINE, "SOFTWARE\\Long"},
      {"hkcr\\.ext", HKEY_CLASSES_ROOT, ".ext"},
      {"HKEY_CLASSES_ROOT\\.long", HKEY_CLASSES_ROOT, ".long"},
      {"hku\\S-1-5-18\\Key", HKEY_USERS, "S-1-5-18\\Key"},
      {"HKEY_USERS\\S-1-5-19\\Key", HKEY_USERS, "S-1-5-19\\Key"},
      {"hkcu", HKEY_CURRENT_USER, ""},
      {"hkcu\\", HKEY_CURRENT_USER, ""},
      {"hkuser\\Key", nullptr, nullptr},
      {"hklmx\\Key", nullptr, nullptr},
      {"HKEY_USERSX\\Key", nullptr, nullptr},
      {"software\\Key", nullptr, nullptr},
      {"\\\\hkcu\\Key", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    iface_ptr_t<IStorage> node;
    // An address that is never dereferenced. Finding it unchanged proves that a refused Open did
    // not write its output.
    IStorage* const sentinel = reinterpret_cast<IStorage*>(0x1);
    IStorage* out = sentinel;
    const result_t result = factory_->Open(c.path, &out, true);
    // attach takes over the reference that Open returned without adding one. The sentinel is kept
    // out, since the smart pointer would try to release it.
    node.attach(out == sentinel ? nullptr : out);
    if (c.rest == nullptr) {
      EXPECT_EQ(result, eInvalidArgument);
      EXPECT_EQ(out, sentinel);
      continue;
    }
    ASSERT_EQ(result, sOk);
    EXPECT_EQ(NodeName(node.get()), c.rest);
    // For a bare root there is no subkey whose existence could be checked.
    if (*c.rest != '\0') {
      EXPECT_TRUE(KeyExists(c.root, c.rest));
    }
  }
}

TEST_F(RegistryStorageTest, MissingKeyWithoutCreateIsAbsentAndTracedOnce) {
  IStorage* const sentinel = reinterpret_cast<IStorage*>(0x1);
  IStorage* out = sentinel;
  EXPECT_EQ(factory_->Open("hkcu\\Software\\Missing", &out, false), ePathNotFound);
  EXPECT_EQ(out, sentinel);
  const auto lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, trace::LevelError);
  // The number is the Win32 error code; 2 is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(lines[0].text, "regs\tcannot open registry key: 2");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Missing"));
}

TEST_F(RegistryStorageTest, ViewByteChoosesTheAccessFlags) {
  EXPECT_EQ(registry_view::ToAccessFlags(0), 0x7Cu);
  EXPECT_EQ(registry_view::ToAccessFlags(1), 0x7Du);
  EXPECT_EQ(registry_view::ToAccessFlags(2), 0x7Eu);
  // A view value beyond the three known ones yields no flags, and no flags give an empty access
  // mask.
  EXPECT_EQ(registry_view::ToAccessFlags(3), 0u);
  EXPECT_EQ(registry_access::ToAccessMask(0x7C), 0x2001Fu);
  // The two lowest flags carry the view: 0x7D adds 0x100 to the mask of 0x7C, and 0x7E adds 0x200.
  EXPECT_EQ(registry_access::ToAccessMask(0x7D), 0x2011Fu);
  EXPECT_EQ(registry_access::ToAccessMask(0x7E), 0x2021Fu);
  // A single flag already brings 0x20000 along with its own bit.
  EXPECT_EQ(registry_access::ToAccessMask(0x04), 0x20001u);
  EXPECT_EQ(registry_access::ToAccessMask(0), 0u);
}

TEST_F(RegistryStorageTest, SixtyFourBitViewWriteIsInvisibleInThe32BitView) {
  auto node64 = Open("hklm\\SOFTWARE\\Vendor", true, registry_view::Bits64);
  variant_t value;
  value.SetUInt32(64);
  ASSERT_EQ(node64->SetValue("bits", &value, nullptr), sOk);
  auto child64 = Child(node64.get(), "Child");

  const std::uint8_t view32 = registry_view::Bits32;
  iface_ptr_t<IStorage> node32;
  // The key so far exists only in the 64-bit view, so opening it through the other view without
  // create finds nothing.
  EXPECT_EQ(factory_->Open("hklm\\SOFTWARE\\Vendor", &view32, false, node32.put()), ePathNotFound);
  ASSERT_EQ(factory_->Open("hklm\\SOFTWARE\\Vendor", &view32, true, node32.put()), sOk);
  variant_t read;
  EXPECT_EQ(node32->GetValue("bits", &read, nullptr), eFileNotFound);
  // Starts at 1, so a call that leaves it unwritten would be noticed.
  std::uint32_t count = 1;
  ASSERT_EQ(node32->GetNodesCount(&count), sOk);
  EXPECT_EQ(count, 0u);

  // Children keep their parent's view.
  auto child32 = Child(node32.get(), "Only32");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Only32", KEY_WOW64_32KEY));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Only32", KEY_WOW64_64KEY));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Child", KEY_WOW64_64KEY));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Child", KEY_WOW64_32KEY));
}

TEST_F(RegistryStorageTest, NodeOpenedForReadingCannotWriteNorItsChildren) {
  auto writable = Open("hkcu\\Software\\ReadOnly");
  Child(writable.get(), "Child");
  // A pointer to 32-bit access flags selects a different Open overload from the one that takes a
  // pointer to a view byte.
  const std::uint32_t readOnly = registry_access::ReadValues | registry_access::EnumerateSubKeys;
  iface_ptr_t<IStorage> node;
  ASSERT_EQ(factory_->Open("hkcu\\Software\\ReadOnly", &readOnly, false, node.put()), sOk);
  variant_t value;
  value.SetUInt32(1);
  EXPECT_EQ(node->SetValue("v", &value, nullptr), eAccessDenied);
  iface_ptr_t<IStorage> child;
  // The child is opened with its parent's rights, which is why the write below is refused as well.
  ASSERT_EQ(node->GetNode("Child", child.put()), sOk);
  EXPECT_EQ(child->SetValue("v", &value, nullptr), eAccessDenied);

  // Discards earlier lines so that the comparison sees just the failed create. The 5 in it is
  // ERROR_ACCESS_DENIED.
  tracer_.Clear();
  iface_ptr_t<IStorage> created;
  EXPECT_EQ(node->CreateNode("New", created.put()), eAccessDenied);
  EXPECT_FALSE(created);
  EXPECT_EQ(tracer_.Texts(), (std::vector<std::string>{"regs\tcannot create registry key: 5"}));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\ReadOnly\\New"));
}

TEST_F(RegistryStorageTest, ChildNodesOutliveTheirParent) {
  auto parent = Open("hkcu\\Software\\Parent");
  auto child = Child(parent.get(), "Child");
  // Released before the child is first used, so the child must work from a key handle of its own.
  parent.reset();
  variant_t value;
  value.SetInt32(-5);
  EXPECT_EQ(child->SetValue("v", &value, nullptr), sOk);
  EXPECT_EQ(NodeName(child.get()), "Child");
  ASSERT_TRUE(ReadRaw("Software\\Parent\\Child", "v"));
}

// ---------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------

TEST_F(RegistryStorageTest, CreateNodeOpensAnExistingChildOfTheSameName) {
  auto root = Open("hkcu\\Software\\Nodes");
  Child(root.get(), "a");
  // Key names ignore case, so this opens "a" again instead of adding a key. The spelling of the
  // first creation stays, which is why the sorted list below holds "a".
  Child(root.get(), "A");
  Child(root.get(), "b");
  std::uint32_t count = 0;
  ASSERT_EQ(root->GetNodesCount(&count), sOk);
  EXPECT_EQ(count, 2u);

  iface_ptr_t<IStorage> byName;
  EXPECT_EQ(root->GetNode("b", byName.put()), sOk);
  iface_ptr_t<IStorage> missing;
  EXPECT_EQ(root->GetNode("c", missing.put()), ePathNotFound);
  EXPECT_FALSE(missing);
  // Looking up a missing child must not create it.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Nodes\\c"));

  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < count; ++i) {
    iface_ptr_t<IStorage> node;
    ASSERT_EQ(root->GetNode(i, node.put()), sOk);
    names.push_back(NodeName(node.get()));
  }
  // Sorted because the order in which the indexes list the keys is not under test.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  iface_ptr_t<IStorage> past;
  // Valid indexes run from 0 to count - 1, so count itself is the first one refused.
  EXPECT_EQ(root->GetNode(count, past.put()), ePathNotFound);
}

TEST_F(RegistryStorageTest, NodeNamesFollowTheBufferProtocol) {
  auto root = Open("hkcu\\Software\\Names");
  Child(root.get(), "child");
  std::uint32_t size = 0;
  // With a null buffer the size comes back with room for the terminator, 6 for "child". The filled
  // call reports the length without it, 5.
  ASSERT_EQ(root->GetNodeName(0, nullptr, &size), sOk);
  EXPECT_EQ(size, 6u);
  char buffer[16] = {};
  size = sizeof(buffer);
  ASSERT_EQ(root->GetNodeName(0, buffer, &size), sOk);
  EXPECT_STREQ(buffer, "child");
  EXPECT_EQ(size, 5u);
  // Room for the five letters but not for the terminator is still too small.
  size = 5;
  EXPECT_EQ(root->GetNodeName(0, buffer, &size), eBufferTooSmall);
  size = sizeof(buffer);
  EXPECT_EQ(root->GetNodeName(1, buffer, &size), ePathNotFound);
  EXPECT_EQ(root->GetNodeName(1, nullptr, &size), ePathNotFound);
  // A buffer with size 0 fails an argument check and is not treated as a size query, which needs
  // the null buffer.
  size = 0;
  EXPECT_EQ(root->GetNodeName(0, buffer, &size), eUnknownException);
}

TEST_F(RegistryStorageTest, GetNameGivesThePathBelowTheRootOrParent) {
  auto root = Open("hkcu\\Software\\Full\\Path");
  std::uint32_t size = 0;
  ASSERT_EQ(root->GetName(nullptr, &size), sOk);
  EXPECT_EQ(size, std::strlen("Software\\Full\\Path") + 1);
  // Exactly one byte short: the text would fit, its terminator would not.
  std::string exact(size - 1, '\0');
  size = static_cast<std::uint32_t>(exact.size());
  EXPECT_EQ(root->GetName(exact.data(), &size), eBufferTooSmall);
  // Filled with "x" so that the comparison holds only if GetName writes the terminator itself.
  std::string buffer(64, 'x');
  size = 64;
  ASSERT_EQ(root->GetName(buffer.data(), &size), sOk);
  EXPECT_EQ(size, std::strlen("Software\\Full\\Path"));
  EXPECT_STREQ(buffer.c_str(), "Software\\Full\\Path");
  // A child reports its own name alone, not the path from the root.
  EXPECT_EQ(NodeName(Child(root.get(), "leaf").get()), "leaf");
}

TEST_F(RegistryStorageTest, InvalidNodeArgumentsFailTheirChecks) {
  auto root = Open("hkcu\\Software\\Checks");
  iface_ptr_t<IStorage> node;
  // Two kinds of refusal are pinned here: creating or fetching a node fails an internal check,
  // seen as eUnknownException, while the size and count queries answer eInvalidArgument.
  EXPECT_EQ(root->CreateNode(nullptr, node.put()), eUnknownException);
  EXPECT_EQ(root->CreateNode("", node.put()), eUnknownException);
  EXPECT_EQ(root->CreateNode("x", nullptr), eUnknownException);
  EXPECT_EQ(root->GetNode(nullptr, node.put()), eUnknownException);
  EXPECT_EQ(root->GetNode("x", nullptr), eUnknownException);
  // The unsigned literal selects the overload by index; a plain 0 could also stand for a null
  // name.
  EXPECT_EQ(root->GetNode(0u, nullptr), eUnknownException);
  EXPECT_EQ(root->GetName(nullptr, nullptr), eInvalidArgument);
  EXPECT_EQ(root->GetNodesCount(nullptr), eInvalidArgument);
  std::uint32_t count = 1;
  ASSERT_EQ(root->GetNodesCount(&count), sOk);
  EXPECT_EQ(count, 0u);
}

TEST_F(RegistryStorageTest, NamesHoldingABackslashNeverReachAnotherSubtree) {
  auto root = Open("hkcu\\Software\\Sep");
  auto a = Child(root.get(), "a");
  // Makes a\b a real nested key. If a name with a backslash were passed straight to the registry,
  // the calls below would find or delete it.
  Child(a.get(), "b");

  iface_ptr_t<IStorage> node;
  EXPECT_EQ(root->CreateNode("x\\y", node.put()), eInvalidArgument);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Sep\\x"));
  EXPECT_EQ(root->GetNode("a\\b", node.put()), eInvalidArgument);
  EXPECT_FALSE(node);
  EXPECT_EQ(root->CreateNode("a\\b", node.put()), eInvalidArgument);
  EXPECT_EQ(root->RemoveNode("a\\b"), eInvalidArgument);
  EXPECT_EQ(root->RemoveNode("\\"), eInvalidArgument);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Sep\\a\\b"));
}

TEST_F(RegistryStorageTest, RemoveNodeOfTheEmptyNameLeavesTheNodeWhole) {
  auto root = Open("hkcu\\Software\\EmptyName");
  Child(root.get(), "keep");
  // The registry takes an empty subkey name to mean the opened key itself, so passing it on could
  // hit this node's own contents.
  EXPECT_EQ(root->RemoveNode(""), ePathNotFound);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\EmptyName\\keep"));
}

TEST_F(RegistryStorageTest, RemoveNodeDeletesADeepTree) {
  auto root = Open("hkcu\\Software\\Deep");
  auto target = Child(root.get(), "target");
  Child(root.get(), "sibling");
  variant_t value;
  value.SetString("v");
  // Three branches, each with two further levels and values at the top and bottom. A registry key
  // that still has subkeys cannot be deleted directly, so the removal has to work from the leaves
  // upwards.
  for (const char* name : {"one", "two", "three"}) {
    auto level1 = Child(target.get(), name);
    ASSERT_EQ(level1->SetValue("value", &value, nullptr), sOk);
    auto level2 = Child(level1.get(), "inner");
    auto level3 = Child(level2.get(), "innermost");
    ASSERT_EQ(level3->SetValue("leaf", &value, nullptr), sOk);
  }
  // Closes the test's own handle to the key before it is removed.
  target.reset();

  EXPECT_EQ(root->RemoveNode("target"), sOk);
  std::uint32_t count = 0;
  ASSERT_EQ(root->GetNodesCount(&count), sOk);
  EXPECT_EQ(count, 1u);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Deep\\target"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Deep\\sibling"));
  // Running out of subkeys while deleting is the normal end of the work and must not be traced as
  // an error.
  EXPECT_TRUE(tracer_.Lines().empty());
}

TEST_F(RegistryStorageTest, RemoveNodeOfAMissingChildTracesTheCheckResult) {
  auto root = Open("hkcu\\Software\\RemoveMissing");
  EXPECT_EQ(root->RemoveNode("missing"), ePathNotFound);
  const auto texts = tracer_.Texts();
  // One line comes from the failed open inside GetNode, the other from the check in RemoveNode
  // that saw its result.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "regs\tcannot open registry key: 2");
  EXPECT_EQ(texts[1], std::string(kCheckFile) +
                          ":206(this->GetNode(name, childNode.Ref())),(UVO_SUCCEEDED(_result)) failed: "
                          "result = 0x80010103 (Path not found)");
  for (const auto& line : tracer_.Lines()) EXPECT_EQ(line.level, trace::LevelError);
}

TEST_F(RegistryStorageTest, RemoveNodeDeletesInTheNodesView) {
  auto node64 = Open("hklm\\SOFTWARE\\Views", true, registry_view::Bits64);
  auto node32 = Open("hklm\\SOFTWARE\\Views", true, registry_view::Bits32);
  // The inner call's temporary node lives until the end of the statement, so the parent is still
  // open while its child is created.
  Child(Child(node64.get(), "same").get(), "inner64");
  Child(Child(node32.get(), "same").get(), "inner32");
  EXPECT_EQ(node32->RemoveNode("same"), sOk);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Views\\same", KEY_WOW64_32KEY));
  // The key of the same path in the other view must survive together with its subkey.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Views\\same\\inner64", KEY_WOW64_64KEY));
}

TEST_F(RegistryStorageTest, RemoveNodeFallsBackToRegDeleteKeyInTheDefaultView) {
  // For the rest of the test RegDeleteKeyExA cannot be found. The default view needs no view flag,
  // so the older RegDeleteKey can do the same work.
  pal::test::ScopedHiddenSystemFunction hidden("advapi32.dll", "RegDeleteKeyExA");
  auto root = Open("hkcu\\Software\\Fallback");
  Child(Child(root.get(), "gone").get(), "inner");
  EXPECT_EQ(root->RemoveNode("gone"), sOk);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Fallback\\gone"));
}

TEST_F(RegistryStorageTest, RemoveNodeWithAViewRefusesTheViewlessFallback) {
  pal::test::ScopedHiddenSystemFunction hidden("advapi32.dll", "RegDeleteKeyExA");
  auto root = Open("hklm\\SOFTWARE\\Viewed", true, registry_view::Bits32);
  Child(root.get(), "kept");
  // RegDeleteKey has no parameter for a view and might remove the key from the wrong one, so the
  // call fails and the key stays.
  EXPECT_EQ(root->RemoveNode("kept"), eUnknownException);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Viewed\\kept", KEY_WOW64_32KEY));
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

TEST_F(RegistryStorageTest, ValueKindsMapToRegistryTypes) {
  // These locals are only pointed to by the reference and range cases, so they must live as long
  // as the case list.
  std::int16_t referenced = -2;
  std::uint8_t bytes[] = {1, 2, 3};
  types::byte_range_t range{bytes, bytes + 3};
  struct Case {
    const char* name;
    DWORD type;
    Bytes data;
    variant_t value;
  };
  std::vector<Case> cases;
  // The value of the case just added.
  const auto add = [&cases](const char* name, DWORD type, Bytes data) -> variant_t& {
    // The returned reference is good only until the next push_back, which may move the elements.
    // Each use below sets the value in the same statement.
    cases.push_back(Case{name, type, std::move(data), {}});
    return cases.back().value;
  };
  add("bool", REG_DWORD, DwordBytes(1)).SetBool(true);
  // Narrow signed integers are sign-extended to 32 bits, so -1 becomes FFFFFFFF. Unsigned ones are
  // zero-extended: uint8 0xFF is stored as 000000FF.
  add("int8", REG_DWORD, DwordBytes(0xFFFFFFFF)).SetInt8(-1);
  add("int16", REG_DWORD, DwordBytes(0xFFFFFFFF)).SetInt16(-1);
  add("int32", REG_DWORD, DwordBytes(0xFFFFFFFE)).SetInt32(-2);
  add("uint8", REG_DWORD, DwordBytes(0xFF)).SetUInt8(0xFF);
  add("uint16", REG_DWORD, DwordBytes(0x0000FFFF)).SetUInt16(0xFFFF);
  add("uint32", REG_DWORD, DwordBytes(0x89ABCDEF)).SetUInt32(0x89ABCDEF);
  add("int64", REG_QWORD, QwordBytes(~0ull)).SetInt64(-1);
  add("uint64", REG_QWORD, QwordBytes(0x0102030405060708)).SetUInt64(0x0102030405060708);
  add("datetime", REG_QWORD, QwordBytes(0x01D9000000000001)).SetDateTime(datetime::TimeStamp(0x01D9000000000001));
  // A double is stored as its eight raw bytes in a binary value; 1.5 is 0x3FF8000000000000.
  add("double", REG_BINARY, QwordBytes(0x3FF8000000000000)).SetDouble(1.5);
  add("string", REG_SZ, TextBytes("abc")).SetString("abc");
  add("range", REG_BINARY, Bytes{1, 2, 3}).SetByteRange(range.begin, range.end);
  // An empty range still creates a value, one with no data.
  add("emptyrange", REG_BINARY, Bytes{}).SetByteRange(nullptr, nullptr);
  add("vector", REG_BINARY, Bytes{1, 2}).SetByteVector(bytes, bytes + 2);
  // A reference is followed when written, so the registry receives -2 and not an address.
  add("refint16", REG_DWORD, DwordBytes(0xFFFFFFFE)).SetReference(&referenced);
  add("refrange", REG_BINARY, Bytes{1, 2, 3}).SetByteRangeReference(&range);

  auto node = Open("hkcu\\Software\\Kinds");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(node->SetValue(c.name, &c.value, nullptr), sOk);
    const auto raw = ReadRaw("Software\\Kinds", c.name);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, c.type);
    EXPECT_EQ(raw->data, c.data);
  }
}

TEST_F(RegistryStorageTest, WideStringIsWrittenThroughTheWideApi) {
  auto node = Open("hkcu\\Software\\Wide");
  variant_t value;
  value.SetWideString(u"\u00e4\u20ac");
  ASSERT_EQ(node->SetValue("wide", &value, nullptr), sOk);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wide", 0, KEY_READ, &key), 0);
  DWORD type = 0;
  Bytes data(64);
  DWORD size = static_cast<DWORD>(data.size());
  // Read with the wide call, because the narrow one would convert the text through the ANSI code
  // page.
  ASSERT_EQ(RegQueryValueExW(key, u"wide", nullptr, &type, data.data(), &size), 0);
  RegCloseKey(key);
  data.resize(size);
  EXPECT_EQ(type, REG_SZ);
  // Two characters and the terminator make six bytes. The type is REG_SZ, the same as for a narrow
  // string.
  EXPECT_EQ(data, WideBytes(u"\u00e4\u20ac"));
}

TEST_F(RegistryStorageTest, ObjectsAndNullValuesWriteNothing) {
  auto node = Open("hkcu\\Software\\Nothing");
  variant_t value;
  value.SetObject(nullptr);
  // Objects and nulls succeed without creating a value. An empty variant acts differently: it
  // deletes the value of that name.
  EXPECT_EQ(node->SetValue("object", &value, nullptr), sOk);
  value.SetNull();
  EXPECT_EQ(node->SetValue("null", &value, nullptr), sOk);
  std::uint32_t count = 1;
  ASSERT_EQ(node->GetValuesCount(&count), sOk);
  EXPECT_EQ(count, 0u);
}

TEST_F(RegistryStorageTest, RegistryValuesReadIntoRequestedKinds) {
  struct Case {
    const char* name;
    DWORD type;
    Bytes data;
    types::value_kind_t requested;
    result_t result;
    std::string expected;  // the value read, as text
  };
  // Strings parse as decimal after leading blanks; text that is no number or does not fit gives
  // 0x8007000D. A REG_DWORD is cut to the requested width, so 0x1FF as UInt8 is 255, and widens
  // without a sign: FFFFFFFF as Int64 is 4294967295. Short binary data is filled up with zeros: 01
  // 02 as UInt32 is 0x0201, or 513. A REG_QWORD does not go into an Int32 even when it holds 1. As
  // text, a REG_DWORD is unsigned and a REG_QWORD signed.
  const Case cases[] = {
      {"sz_uint32", REG_SZ, TextBytes("42"), kind::UInt32, sOk, "42"},
      {"sz_int32", REG_SZ, TextBytes("-7"), kind::Int32, sOk, "-7"},
      {"sz_blank", REG_SZ, TextBytes("  12"), kind::UInt16, sOk, "12"},
      {"sz_max", REG_SZ, TextBytes("4294967295"), kind::UInt32, sOk, "4294967295"},
      {"sz_toolarge", REG_SZ, TextBytes("4294967296"), kind::UInt32, MakeResult(0x8007000D), ""},
      {"sz_nonumber", REG_SZ, TextBytes("abc"), kind::UInt32, MakeResult(0x8007000D), ""},
      {"sz_int64", REG_SZ, TextBytes("-123456789012"), kind::Int64, sOk, "-123456789012"},
      {"sz_uint64", REG_SZ, TextBytes("18446744073709551615"), kind::UInt64, sOk, "18446744073709551615"},
      {"sz_bool", REG_SZ, TextBytes("2"), kind::Bool, sOk, "1"},
      {"dword_uint8", REG_DWORD, DwordBytes(0x1FF), kind::UInt8, sOk, "255"},
      {"dword_int16", REG_DWORD, DwordBytes(0xFFFFFFFF), kind::Int16, sOk, "-1"},
      {"dword_uint16", REG_DWORD, DwordBytes(0x0000FFFF), kind::UInt16, sOk, "65535"},
      {"dword_bool0", REG_DWORD, DwordBytes(0), kind::Bool, sOk, "0"},
      {"dword_int64", REG_DWORD, DwordBytes(0xFFFFFFFF), kind::Int64, sOk, "4294967295"},
      {"binary_uint32", REG_BINARY, Bytes{1, 2}, kind::UInt32, sOk, "513"},
      {"qword_int32", REG_QWORD, QwordBytes(1), kind::Int32, eBufferTooSmall, ""},
      {"qword_uint64", REG_QWORD, QwordBytes(~0ull), kind::UInt64, sOk, "18446744073709551615"},
      {"expand_int32", REG_EXPAND_SZ, TextBytes("5"), kind::Int32, MakeResult(0x8007000D), ""},
      {"dword_string", REG_DWORD, DwordBytes(5), kind::String, sOk, "5"},
      {"dword_string_high", REG_DWORD, DwordBytes(0xFFFFFFFF), kind::String, sOk, "4294967295"},
      {"qword_string", REG_QWORD, QwordBytes(~0ull), kind::String, sOk, "-1"},
      {"sz_string", REG_SZ, Bytes{'h', 'i', 0, 0}, kind::String, sOk, "hi"},
      {"binary_string", REG_BINARY, Bytes{1}, kind::String, MakeResult(0x8007000C), ""},
      {"qword_wide", REG_QWORD, QwordBytes(~0ull), kind::WideString, sOk, "-1"},
      {"dword_wide", REG_DWORD, DwordBytes(77), kind::WideString, sOk, "77"},
      {"binary_wide", REG_BINARY, Bytes{1}, kind::WideString, MakeResult(0x8007000C), ""},
  };
  for (const Case& c : cases) WriteRaw("Software\\Read", c.name, c.type, c.data);
  auto node = Open("hkcu\\Software\\Read", false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    variant_t value;
    // The kind already in the variant is the request: GetValue converts to it, and the variant
    // keeps that kind even when the conversion fails.
    ASSERT_EQ(value.MakeDefault(c.requested), sOk);
    EXPECT_EQ(node->GetValue(c.name, &value, nullptr), c.result);
    EXPECT_EQ(value.GetKind(), c.requested);
    if (c.result != sOk) continue;
    std::string text;
    if (const auto* s = value.GetString()) {
      text = std::string(s->view());
    } else if (const auto* w = value.GetWideString()) {
      // The expected texts are plain ASCII, so cutting each unit to a char loses nothing.
      for (const char16_t unit : w->view()) text.push_back(static_cast<char>(unit));
    } else if (c.requested == kind::Int8 || c.requested == kind::Int16 || c.requested == kind::Int32 ||
               c.requested == kind::Int64) {
      text = std::to_string(value.GetInt64());
    } else {
      // Unsigned kinds and Bool end up here, since the largest UInt64 would not survive the signed
      // path.
      text = std::to_string(value.GetUInt64());
    }
    EXPECT_EQ(text, c.expected);
  }
}

TEST_F(RegistryStorageTest, EmptyRequestTakesTheKindOfTheRegistryType) {
  WriteRaw("Software\\Natural", "dword", REG_DWORD, DwordBytes(0xFFFFFFFF));
  WriteRaw("Software\\Natural", "qword", REG_QWORD, QwordBytes(~0ull));
  WriteRaw("Software\\Natural", "binary", REG_BINARY, Bytes{9, 8, 7});
  WriteRaw("Software\\Natural", "expand", REG_EXPAND_SZ, TextBytes("%PATH%"));
  WriteRaw("Software\\Natural", "none", REG_NONE, Bytes{1});
  auto node = Open("hkcu\\Software\\Natural", false);
  variant_t text;
  text.SetString(std::string(300, 'x'));
  // The node was opened without create but can still be written to: that flag decides about
  // missing keys, not about access.
  ASSERT_EQ(node->SetValue("long", &text, nullptr), sOk);

  variant_t value;
  ASSERT_EQ(node->GetValue("dword", &value, nullptr), sOk);
  // Without a request a REG_DWORD reads as unsigned, while a REG_QWORD below reads as signed.
  EXPECT_EQ(value.GetKind(), kind::UInt32);
  EXPECT_EQ(value.GetUInt32(), 0xFFFFFFFFu);
  // Clearing returns the variant to the empty kind. Otherwise the kind of the last read would
  // count as the request for the next one.
  value.Clear();
  ASSERT_EQ(node->GetValue("qword", &value, nullptr), sOk);
  EXPECT_EQ(value.GetKind(), kind::Int64);
  EXPECT_EQ(value.GetInt64(), -1);
  value.Clear();
  ASSERT_EQ(node->GetValue("binary", &value, nullptr), sOk);
  ASSERT_EQ(value.GetKind(), kind::ByteVector);
  EXPECT_EQ(Bytes(value.GetByteVector()->begin(), value.GetByteVector()->end()), (Bytes{9, 8, 7}));
  value.Clear();
  ASSERT_EQ(node->GetValue("expand", &value, nullptr), sOk);
  ASSERT_EQ(value.GetKind(), kind::WideString);
  EXPECT_EQ(std::u16string(value.GetWideString()->view()), u"%PATH%");
  value.Clear();
  ASSERT_EQ(node->GetValue("long", &value, nullptr), sOk);
  // The text was written as a narrow string, but REG_SZ does not record that, so it comes back
  // wide.
  ASSERT_EQ(value.GetKind(), kind::WideString);
  EXPECT_EQ(std::u16string(value.GetWideString()->view()), std::u16string(300, u'x'));
  value.Clear();
  // REG_NONE has no matching kind: the call succeeds and the variant stays empty.
  EXPECT_EQ(node->GetValue("none", &value, nullptr), sOk);
  EXPECT_TRUE(value.IsEmpty());

  std::uint32_t target = 0;
  variant_t bareReference;
  // A reference flag without a base kind does not say what the target holds, so the read fails its
  // check.
  ASSERT_EQ(bareReference.SetFromMemory(kind::ReferenceFlag, &target), sOk);
  EXPECT_EQ(node->GetValue("dword", &bareReference, nullptr), eUnknownException);
}

TEST_F(RegistryStorageTest, ValuesRoundTripThroughTheirOwnKinds) {
  auto node = Open("hkcu\\Software\\RoundTrip");
  std::vector<variant_t> written(7);
  written[0].SetInt16(-1);
  written[1].SetUInt16(0xFFFF);
  written[2].SetDouble(-2.25);
  written[3].SetDateTime(datetime::TimeStamp(0x0123456789ABCDEF));
  written[4].SetString(std::string(1000, 's'));
  written[5].SetWideString(u"\u00fcber");
  const Bytes large(5000, 0xA5);
  written[6].SetByteVector(large.data(), large.data() + large.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    // Appended rather than "v" + ...: g++ 12 at -O3 reports a false -Wrestrict overlap for a literal plus a string.
    std::string name = "v";
    name += std::to_string(i);
    ASSERT_EQ(node->SetValue(name.c_str(), &written[i], nullptr), sOk);
    variant_t read;
    // The original kind must be asked for. A double is stored as binary and a time as REG_QWORD,
    // so an open request would return a byte vector and an Int64.
    ASSERT_EQ(read.MakeDefault(written[i].GetKind()), sOk);
    ASSERT_EQ(node->GetValue(name.c_str(), &read, nullptr), sOk);
    EXPECT_EQ(read.GetKind(), written[i].GetKind());
    switch (read.GetKind()) {
      case kind::String:
        EXPECT_EQ(read.GetString()->view(), written[i].GetString()->view());
        break;
      case kind::WideString:
        EXPECT_EQ(read.GetWideString()->view(), written[i].GetWideString()->view());
        break;
      case kind::ByteVector:
        EXPECT_EQ(Bytes(read.GetByteVector()->begin(), read.GetByteVector()->end()), large);
        break;
      case kind::DateTime:
        EXPECT_EQ(read.GetDateTime()->Value(), written[i].GetDateTime()->Value());
        break;
      case kind::Double:
        EXPECT_EQ(read.GetDouble(), -2.25);
        break;
      default:
        // Covers Int16 and UInt16. Widening to 64 bits keeps -1 and 65535 apart, although both
        // have the bits FFFF.
        EXPECT_EQ(read.GetInt64(), written[i].GetInt64());
        break;
    }
  }
}

TEST_F(RegistryStorageTest, ReferenceKindsAreWrittenInPlace) {
  auto node = Open("hkcu\\Software\\References");
  WriteRaw("Software\\References", "flag", REG_DWORD, DwordBytes(7));
  WriteRaw("Software\\References", "bytes", REG_BINARY, Bytes{1, 2, 3});
  // A byte that is neither 0 nor 1. The stored 7 must arrive as exactly 1, and looking at the raw
  // byte shows it.
  std::uint8_t flag = 0xCC;
  variant_t value;
  value.SetReference(reinterpret_cast<bool*>(&flag));
  ASSERT_EQ(node->GetValue("flag", &value, nullptr), sOk);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(value.GetKind(), kind::Reference(kind::Bool));

  std::uint8_t room[8] = {};
  // The end of the range states the capacity going in and is moved to the end of the data coming
  // out: eight bytes of room become three.
  types::byte_range_t range{room, room + sizeof(room)};
  value.SetByteRangeReference(&range);
  ASSERT_EQ(node->GetValue("bytes", &value, nullptr), sOk);
  EXPECT_EQ(range.end, room + 3);
  EXPECT_EQ(Bytes(room, room + 3), (Bytes{1, 2, 3}));

  types::byte_range_t small{room, room + 2};
  value.SetByteRangeReference(&small);
  // Three bytes do not fit into two, and the range must keep its old end, so the caller does not
  // take it for filled.
  EXPECT_EQ(node->GetValue("bytes", &value, nullptr), eOutOfMemory);
  EXPECT_EQ(small.end, room + 2);

  types::byte_vector_t vector;
  value.SetReference(&vector);
  // A referenced vector is sized by the read, unlike a range, which cannot grow.
  ASSERT_EQ(node->GetValue("bytes", &value, nullptr), sOk);
  EXPECT_EQ(Bytes(vector.begin(), vector.end()), (Bytes{1, 2, 3}));

  // A typed reference to nothing is refused for reading and for writing alike.
  value.SetReference(static_cast<std::uint32_t*>(nullptr));
  EXPECT_EQ(node->GetValue("flag", &value, nullptr), eInvalidArgument);
  EXPECT_EQ(node->SetValue("flag", &value, nullptr), eInvalidArgument);
}

TEST_F(RegistryStorageTest, MissingValuesAreAbsent) {
  auto node = Open("hkcu\\Software\\Absent");
  variant_t value;
  value.SetUInt32(3);
  ASSERT_EQ(node->SetValue("present", &value, nullptr), sOk);
  variant_t read;
  // The missing name has to be noticed before any conversion, so the result does not depend on the
  // kind asked for.
  for (const types::value_kind_t requested :
       {kind::Empty, kind::UInt32, kind::Int64, kind::Double, kind::String, kind::WideString, kind::ByteVector}) {
    SCOPED_TRACE(requested);
    ASSERT_EQ(read.MakeDefault(requested), sOk);
    EXPECT_EQ(node->GetValue("missing", &read, nullptr), eFileNotFound);
  }
  // The key holds one value, so 1 is the first index past the end.
  EXPECT_EQ(node->GetValue(1u, &read, nullptr), eFileNotFound);
  std::uint32_t size = 0;
  EXPECT_EQ(node->GetValueName(1, nullptr, &size), eFileNotFound);
  char buffer[16];
  size = sizeof(buffer);
  EXPECT_EQ(node->GetValueName(1, buffer, &size), eFileNotFound);

  // An empty value removes the name.
  variant_t empty;
  ASSERT_EQ(node->SetValue("present", &empty, nullptr), sOk);
  read.Clear();
  EXPECT_EQ(node->GetValue("present", &read, nullptr), eFileNotFound);
  // With the name already gone, a second removal reports that it is absent.
  EXPECT_EQ(node->SetValue("present", &empty, nullptr), eFileNotFound);
}

TEST_F(RegistryStorageTest, ValueNamesFollowTheBufferProtocol) {
  auto node = Open("hkcu\\Software\\ValueNames");
  const std::string longName(100, 'n');
  variant_t value;
  value.SetUInt32(1);
  ASSERT_EQ(node->SetValue(longName.c_str(), &value, nullptr), sOk);
  std::uint32_t count = 0;
  ASSERT_EQ(node->GetValuesCount(&count), sOk);
  EXPECT_EQ(count, 1u);

  std::uint32_t size = 0;
  ASSERT_EQ(node->GetValueName(0, nullptr, &size), sOk);
  // 100 letters plus the terminator. The same variable then goes in as the buffer size and comes
  // back as 100.
  EXPECT_EQ(size, 101u);
  std::string buffer(101, '\0');
  ASSERT_EQ(node->GetValueName(0, buffer.data(), &size), sOk);
  EXPECT_EQ(size, 100u);
  EXPECT_STREQ(buffer.c_str(), longName.c_str());
  // Holds the letters but not the terminator, so it is refused; the zero size further down fails
  // an argument check instead.
  size = 100;
  EXPECT_EQ(node->GetValueName(0, buffer.data(), &size), eBufferTooSmall);
  size = 0;
  EXPECT_EQ(node->GetValueName(0, buffer.data(), &size), eUnknownException);

  variant_t read;
  ASSERT_EQ(node->GetValue(0u, &read, nullptr), sOk);
  EXPECT_EQ(read.GetUInt32(), 1u);
  EXPECT_EQ(node->GetValue(static_cast<const char*>(nullptr), &read, nullptr), eUnknownException);
}

// A converter that writes a fixed text and records what it parses.
class TextConverter final : public IValueTextConverter {
 public:
  // Either result can be set to a failure, which is then returned before any text or value is
  // produced.
  explicit TextConverter(std::string text, result_t toTextResult = sOk, result_t fromTextResult = sOk)
      : text_(std::move(text)), toTextResult_(toTextResult), fromTextResult_(fromTextResult) {}

  // The size goes in as the room available and comes back as the length without a terminator. Too
  // little room returns the length needed, so the caller can try again with a larger buffer.
  result_t ToText(const variant_t*, char* buffer, std::uint32_t* size) override {
    ++toTextCalls;
    if (toTextResult_ != sOk) return toTextResult_;
    const auto length = static_cast<std::uint32_t>(text_.size());
    if (*size < length) {
      *size = length;
      return eBufferTooSmall;
    }
    std::memcpy(buffer, text_.data(), length);
    // Text that fills the buffer exactly gets no terminator: "five" with size 4 is four letters
    // and nothing after them. The caller must rely on the returned size.
    if (*size > length) buffer[length] = '\0';
    *size = length;
    return sOk;
  }

  result_t FromText(const char* text, std::uint32_t length, variant_t* value) override {
    parsed = std::string(text, length);
    // Looks one character past the given length, so the caller has to pass text that is followed
    // by at least one more readable character.
    terminated = text[length] == '\0';
    if (fromTextResult_ != sOk) return fromTextResult_;
    // The length serves as the parsed value, so a test can see that the result came from the
    // converter and not from the storage's own parsing.
    value->SetUInt32(static_cast<std::uint32_t>(length));
    return sOk;
  }

  int toTextCalls = 0;
  std::string parsed;
  bool terminated = false;

 private:
  std::string text_;
  result_t toTextResult_;
  result_t fromTextResult_;
};

TEST_F(RegistryStorageTest, ConverterTextIsStoredAsString) {
  auto node = Open("hkcu\\Software\\Converted");
  variant_t value;
  value.SetUInt32(5);
  TextConverter shortText("five");
  ASSERT_EQ(node->SetValue("short", &value, &shortText), sOk);
  auto raw = ReadRaw("Software\\Converted", "short");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->type, REG_SZ);
  // The raw data includes the terminator; c_str() ends the comparison there.
  EXPECT_EQ(std::string(raw->data.begin(), raw->data.end()).c_str(), std::string("five"));

  const std::string longText(1000, 'L');
  TextConverter longConverter(longText);
  // Counted before the call, so the node and factory blocks already allocated do not matter.
  const auto allocations = allocator_.Allocations();
  const auto liveBlocks = allocator_.LiveBlocks();
  ASSERT_EQ(node->SetValue("long", &value, &longConverter), sOk);
  // The first call finds the storage's buffer too small for 1000 characters, and the second gets
  // an allocated one. That makes exactly one allocation, freed again before SetValue returns.
  EXPECT_EQ(longConverter.toTextCalls, 2);
  EXPECT_EQ(allocator_.Allocations(), allocations + 1);
  EXPECT_EQ(allocator_.LiveBlocks(), liveBlocks);

  variant_t read;
  // Sets the kind to request; the converter later replaces the 0 with the length it parsed.
  read.SetUInt32(0);
  TextConverter parser("");
  ASSERT_EQ(node->GetValue("long", &read, &parser), sOk);
  EXPECT_EQ(parser.parsed, longText);
  EXPECT_TRUE(parser.terminated);
  EXPECT_EQ(read.GetUInt32(), 1000u);
}

TEST_F(RegistryStorageTest, ConverterFailuresAreReported) {
  auto node = Open("hkcu\\Software\\ConverterFailures");
  variant_t value;
  value.SetUInt32(5);
  TextConverter failing("", eNotSupported);
  // The converter's own code is not passed on: eNotSupported becomes eUnspecified.
  EXPECT_EQ(node->SetValue("v", &value, &failing), eUnspecified);
  TextConverter longConverter(std::string(300, 'x'));
  // Makes the next allocation fail. That is the larger buffer for the 300 characters, so the error
  // comes up between the two ToText calls.
  allocator_.FailNext(1);
  EXPECT_EQ(node->SetValue("v", &value, &longConverter), eOutOfMemory);
  std::uint32_t count = 1;
  // Neither failed call may leave a value behind, since the text must be complete before the
  // registry is written.
  ASSERT_EQ(node->GetValuesCount(&count), sOk);
  EXPECT_EQ(count, 0u);

  WriteRaw("Software\\ConverterFailures", "text", REG_SZ, TextBytes("abc"));
  WriteRaw("Software\\ConverterFailures", "number", REG_DWORD, DwordBytes(1));
  TextConverter refusing("", sOk, eInvalidType);
  // A refusal by FromText is reported as 0x8007000D, the code also used for text that is no
  // number, and not as the converter's eInvalidType.
  EXPECT_EQ(node->GetValue("text", &value, &refusing), MakeResult(0x8007000D));
  EXPECT_EQ(refusing.parsed, "abc");
  TextConverter parser("");
  // A converter reads text only, so a REG_DWORD is refused with the same code even though the
  // parser would have accepted anything.
  EXPECT_EQ(node->GetValue("number", &value, &parser), MakeResult(0x8007000D));
  EXPECT_EQ(node->GetValue("missing", &value, &parser), eFileNotFound);
}

}  // namespace
}  // namespace uvo
