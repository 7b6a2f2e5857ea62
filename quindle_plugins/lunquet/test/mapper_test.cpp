// The registry mapper over a test registry that records every call reaching it, and over the
// runtime's registry (13, 6) on the Windows layer's registry.
#include "registry_mapper.h"

#include "loaded_lunquet.h"

#include <quindle/exports.h>
#include <quindle/registry.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quindle;
using namespace lunquet;
using quindle_plugins::InternalTable;
using quindle_plugins::MethodWord;

// Runs the mapper above a registry made of recording functions, and then above the runtime's own.
// A call made on the mapper arrives in RegistryMethod, which stores it in g_registry and answers
// through the hook the test has set, so a test compares what it passed in with what came through.
// The fixture resets that shared state before it loads the plug-in, registers the test registry
// and creates one. Mappers are created under it, given a path or a key, and completed with
// CreateObjectDone, which is where the mapped key gets resolved.
constexpr tPID kTestRegistryPid = 0x7E5713;
// The key that method 0 hands out. It differs from the keys the tests pass in (0x44, 7, 9), so a
// replaced key can be told from one passed through.
constexpr tDWORD kOpenedKey = 0x51;
// Added to a method's number it gives a positive answer, which counts as success and names the
// method: 16 answers 0x1010.
constexpr tERROR kAnswerBase = 0x1000;
constexpr tERROR kFailure = static_cast<tERROR>(0x80000777u);

// What reached the test registry.
struct RegistryCall {
  hOBJECT object;
  std::size_t method;
  // The arguments after the object, as raw words. Pointers are stored as they came, so what they
  // point to must still exist when a test reads through them.
  MethodWord words[5];
};
struct PropertyCall {
  tPROPID id;
  bool set;
  // The address is kept, not the contents, so a test can see that the caller's own buffer was
  // handed on.
  void* buffer;
  tDWORD size;
};

// The test registry's state; a test sets its answers.
struct TestRegistry {
  std::vector<RegistryCall> calls;
  std::vector<PropertyCall> properties;
  // The answer of a call; by default 0.
  std::function<tERROR(const RegistryCall&)> answer = [](const RegistryCall&) { return kOk; };
  // Serves both as the path MapperByPath sets and as the name method 4 answers. Its 15 characters
  // need 16 bytes with the terminator.
  std::string keyName = "Software\\Mapped";
  // The count method 11 answers. It stays as the test set it, whatever removals arrive, and so
  // does the count of keys.
  tDWORD valueCount = 0;
  tDWORD keyCount = 0;

  // Returns copies in order of arrival, so the result stays usable after the list of calls is
  // cleared.
  std::vector<RegistryCall> CallsOf(std::size_t method) const {
    std::vector<RegistryCall> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found), [&](const RegistryCall& c) { return c.method == method; });
    return found;
  }
};
// Global because the registry's methods are plain functions and have no other way to reach a
// test's settings; SetUp resets it.
TestRegistry g_registry;

// One function is instantiated per method number, so the number is known without being passed. The
// call is recorded before the hook is asked, so failed calls are counted too. A negative answer
// returns at once and leaves the out parameters untouched; otherwise methods 0, 4, 11 and 12 fill
// theirs and the hook's answer is returned.
template <std::size_t Method>
tERROR RegistryMethod(hOBJECT object, MethodWord a, MethodWord b, MethodWord c, MethodWord d, MethodWord e) {
  const RegistryCall call{object, Method, {a, b, c, d, e}};
  g_registry.calls.push_back(call);
  const tERROR answer = g_registry.answer(call);
  if (answer < 0) return answer;
  if constexpr (Method == 0) {
    *reinterpret_cast<tDWORD*>(a) = kOpenedKey;
  } else if constexpr (Method == 4) {
    // (out size, key, buffer, size, flag): the name with its terminator.
    const auto needed = static_cast<tDWORD>(g_registry.keyName.size() + 1);
    *reinterpret_cast<tDWORD*>(a) = needed;
    // A null buffer asks for the size alone. The size has been written by then, so a caller whose
    // buffer is too small learns it as well.
    if (c == 0) return answer;
    if (static_cast<tDWORD>(d) < needed) return kErrBufferTooSmall;
    std::memcpy(reinterpret_cast<char*>(c), g_registry.keyName.c_str(), needed);
  } else if constexpr (Method == 11) {
    *reinterpret_cast<tDWORD*>(a) = g_registry.valueCount;
  } else if constexpr (Method == 12) {
    *reinterpret_cast<tDWORD*>(a) = g_registry.keyCount;
  }
  return answer;
}

// Expands to one function pointer per index, so that a method's number is its position in the
// table.
template <std::size_t... Index>
std::array<QlFunction, sizeof...(Index)> RegistryMethods(std::index_sequence<Index...>) {
  return {reinterpret_cast<QlFunction>(&RegistryMethod<Index>)...};
}
// Objects of the test registry point into this array, so it has to outlive them, which static
// storage ensures.
const std::array<QlFunction, kMapperMethodCount> kRegistryMethods =
    RegistryMethods(std::make_index_sequence<kMapperMethodCount>());

// The constructor slot of the test registry. As with the mapper's own constructor, a call with 0
// changes nothing and still answers kOk.
tERROR RegistryObjectNew(hOBJECT object, tDWORD construct) {
  if (construct != 0) object->table = kRegistryMethods.data();
  return kOk;
}

// A positive code that is not kOk, so a test can see it come back through the mapper unchanged.
constexpr tERROR kReflectedAnswer = 0x33;
// The get handler answers size 0x44 and the set handler 0x55, which shows which of the two was
// reached.
tERROR GetRegistryProperty(hOBJECT, tDWORD* size, tPROPID id, void* buffer, tDWORD bufferSize) {
  g_registry.properties.push_back({id, false, buffer, bufferSize});
  *size = 0x44;
  return kReflectedAnswer;
}
tERROR SetRegistryProperty(hOBJECT, tDWORD* size, tPROPID id, void* buffer, tDWORD bufferSize) {
  g_registry.properties.push_back({id, true, buffer, bufferSize});
  *size = 0x55;
  return kReflectedAnswer;
}

// The fixture behind the tests below: it owns the test registry and offers helpers that create
// mappers, read and write their properties and call their methods by number.
class RegistryMapper : public lunquet::test::LoadedLunquet {
 protected:
  void SetUp() override {
    // The state outlives a test, so calls, counts and the hook left by the previous one have to go
    // first.
    g_registry = TestRegistry();
    LoadedLunquet::SetUp();
    // The constructor is the one slot filled; the rest stay null from the member's initializer.
    internal_[kQlObjectNew] = reinterpret_cast<QlFunction>(&RegistryObjectNew);
    properties_[0] = {kPropReflectedGet, 0, 0, kPropHandlers, GetRegistryProperty, SetRegistryProperty};
    properties_[1] = {kPropReflected, 0, 0, kPropHandlers, GetRegistryProperty, SetRegistryProperty};
    // The interface is registered under its own pid beside the runtime's registry and lunquet's
    // mapper. No external table is given. The arrays are fixture members and last as long as the
    // fixture does.
    ASSERT_EQ(root_->RegisterInterface(kIidRegistry, kTestRegistryPid, 0, 1, 0, internal_.data(), kQlInternalSlots,
                                       nullptr, 0, properties_.data(), properties_.size(), 8, 0),
              kOk);
    ASSERT_EQ(RootSystem().CreateObjectQuick(&registry_, kIidRegistry, kTestRegistryPid, 0), kOk);
  }

  // A mapper under `parent`, not completed.
  static hOBJECT NewMapper(hOBJECT parent) {
    // Creation goes through the parent's system, and that is what makes a registry parent the
    // mapper's underlying registry. Properties have to be set before the test calls
    // CreateObjectDone.
    hOBJECT mapper = nullptr;
    EXPECT_EQ(QlSystemOf(parent)->CreateObject(&mapper, kIidRegistry, kPidRegistryMapper, 0), kOk);
    return mapper;
  }
  static void SetDword(hOBJECT object, tPROPID id, tDWORD value) {
    EXPECT_EQ(QlSystemOf(object)->SetPropertyDword(id, value), kOk);
  }
  static void SetPath(hOBJECT object, const std::string& path) {
    tDWORD size = 0;
    // The size counts the terminator: "Key" is set with 4 bytes.
    EXPECT_EQ(QlSystemOf(object)->SetProperty(&size, kPropPath, path.c_str(), static_cast<tDWORD>(path.size() + 1)),
              kOk);
  }
  // Asks for the size first and then for the text. A size of 0 means that there is no path and
  // gives nullopt, whereas an empty path has size 1 and gives an empty string.
  static std::optional<std::string> Path(hOBJECT object, tPROPID id = kPropPath) {
    tDWORD size = 0;
    EXPECT_EQ(QlSystemOf(object)->GetProperty(&size, id, nullptr, 0), kOk);
    if (size == 0) return std::nullopt;
    // The filler would show up in the comparison if the property wrote fewer bytes than it
    // reported.
    std::string text(size, '#');
    EXPECT_EQ(QlSystemOf(object)->GetProperty(&size, id, text.data(), size), kOk);
    EXPECT_EQ(text.size(), size);
    EXPECT_EQ(text.back(), '\0');
    text.pop_back();
    return text;
  }
  static tDWORD Dword(hOBJECT object, tPROPID id) {
    tDWORD value = 0;
    tDWORD size = 0;
    EXPECT_EQ(QlSystemOf(object)->GetProperty(&size, id, &value, sizeof value), kOk);
    return value;
  }
  // A mapper of the test registry's key "Software\Mapped", opened by the mapper.
  hOBJECT MapperByPath(tDWORD readOnly = 0) {
    const hOBJECT mapper = NewMapper(registry_);
    SetPath(mapper, g_registry.keyName);
    // Both properties are set before completion, which opens the key.
    SetDword(mapper, kPropReadOnly, readOnly);
    EXPECT_EQ(QlSystemOf(mapper)->CreateObjectDone(), kOk);
    // Drops the call that opened the key, so tests count from their own first call.
    g_registry.calls.clear();
    return mapper;
  }

  // Calls a method by its number through the object's own table with raw words, so one loop can
  // run through methods of differing signatures.
  static tERROR Invoke(hOBJECT mapper, std::size_t method, const std::array<MethodWord, 5>& words) {
    const auto function = quindle_plugins::OwnMethod(mapper, method);
    return function(mapper, words[0], words[1], words[2], words[3], words[4]);
  }
  static IQuindleRegistry& Registry(hOBJECT object) { return *reinterpret_cast<IQuindleRegistry*>(object); }

  // The runtime may hold other blocks, so tests compare this with a count taken earlier and not
  // with a fixed number.
  std::size_t HeapBlocks() const { return QuindleTestHooks()->LiveBlocks(nullptr); }

  InternalTable internal_{};
  std::array<QlPropTableEntry, 2> properties_{};
  hOBJECT registry_ = nullptr;
};

// Where a method takes its key: in the first word after the object, or in the second when an out
// pointer or similar comes first. None marks methods that the mapper answers itself.
enum class Key { None, First, Second };
// One row per method for the two table-driven tests. Methods 3 and 17 have no row, because they do
// not simply hand the call on; the tests call them separately.
struct MethodCase {
  std::size_t method;
  Key key;
  bool writes;  // refused while read-only
  // When set, the mapper gives this answer and the registry is not reached.
  std::optional<tERROR> fixed;
};
// Method 0 (OpenKey) writes only with a create flag; method 17 is the mapper's own.
const MethodCase kMethods[] = {
    {0, Key::Second, false, {}},  {1, Key::Second, false, {}},  {2, Key::Second, false, {}},
    {4, Key::Second, false, {}},  {5, Key::Second, false, {}},  {6, Key::Second, false, {}},
    {7, Key::Second, false, {}},  {8, Key::Second, false, {}},  {9, Key::First, true, {}},
    {10, Key::First, true, {}},   {11, Key::Second, false, {}}, {12, Key::Second, false, {}},
    {13, Key::First, true, {}},   {14, Key::First, true, {}},   {15, Key::First, true, {}},
    {16, Key::First, true, {}},   {18, Key::First, false, {}},
    {19, Key::None, false, kErrNotImplemented},
    {20, Key::None, false, kErrNotSupported},
    {21, Key::None, false, kErrNotSupported},
    {22, Key::None, false, kOk},
};

TEST_F(RegistryMapper, KeyZeroReachesTheRegistryAsTheMappedKey) {
  const hOBJECT mapper = MapperByPath();
  g_registry.answer = [](const RegistryCall& call) { return static_cast<tERROR>(kAnswerBase + call.method); };
  for (const MethodCase& c : kMethods) {
    // Key 0 has to arrive as 0x51 and 7 as itself. Method 11 with key 0, for example, reaches the
    // registry with 0x51 in its second word and answers 0x100B.
    for (const tDWORD key : {0u, 7u}) {
      SCOPED_TRACE(testing::Message() << "method " << c.method << " key " << key);
      g_registry.calls.clear();
      tDWORD out = 0;
      // The first word is a real address because methods 0, 4, 11 and 12 write through it. The
      // third has to be 0, as method 4 would take anything else for a buffer to fill. The other
      // values are distinct, so swapped arguments would be noticed.
      std::array<MethodWord, 5> words = {reinterpret_cast<MethodWord>(&out), 0xA2, 0, 0xA4, 0xA5};
      if (c.key == Key::First) words[0] = key;
      if (c.key == Key::Second) words[1] = key;
      const tERROR answer = Invoke(mapper, c.method, words);
      if (c.fixed) {
        EXPECT_EQ(answer, *c.fixed);
        EXPECT_TRUE(g_registry.calls.empty());
        continue;
      }
      // The registry's answer comes back unchanged.
      EXPECT_EQ(answer, static_cast<tERROR>(kAnswerBase + c.method));
      ASSERT_EQ(g_registry.calls.size(), 1u);
      const RegistryCall& reached = g_registry.calls[0];
      EXPECT_EQ(reached.object, registry_);
      EXPECT_EQ(reached.method, c.method);
      std::array<MethodWord, 5> expected = words;
      expected[c.key == Key::First ? 0 : 1] = key == 0 ? kOpenedKey : key;
      // Compared in 32 bits, since a tDWORD argument defines just the low half of a 64-bit word.
      for (std::size_t w = 0; w < 5; ++w) EXPECT_EQ(static_cast<tDWORD>(reached.words[w]), static_cast<tDWORD>(expected[w])) << w;
    }
  }
  // CloseKey: 0 closes nothing; another key is the registry's.
  g_registry.calls.clear();
  // To the mapper key 0 is its root, which belongs to the mapper and not to the caller, so the
  // call succeeds without reaching the registry.
  EXPECT_EQ(Registry(mapper).CloseKey(0), kOk);
  EXPECT_TRUE(g_registry.calls.empty());
  EXPECT_EQ(Registry(mapper).CloseKey(9), static_cast<tERROR>(kAnswerBase + 3));
  ASSERT_EQ(g_registry.calls.size(), 1u);
  EXPECT_EQ(g_registry.calls[0].method, 3u);
  EXPECT_EQ(static_cast<tDWORD>(g_registry.calls[0].words[0]), 9u);
}

TEST_F(RegistryMapper, ReadOnlyRefusesWritesButCarriesOutTheRest) {
  const hOBJECT mapper = MapperByPath(1);
  for (const MethodCase& c : kMethods) {
    SCOPED_TRACE(c.method);
    g_registry.calls.clear();
    tDWORD out = 0;
    // With the fourth word 0, method 0 is not asked to create, so it passes in this loop even
    // though the mapper is read-only.
    const tERROR answer = Invoke(mapper, c.method, {reinterpret_cast<MethodWord>(&out), 0, 0, 0, 0});
    if (c.writes) {
      EXPECT_EQ(answer, kErrWriteRefused);
      EXPECT_TRUE(g_registry.calls.empty());
    } else if (!c.fixed) {
      EXPECT_EQ(answer, kOk);
      // Exactly one call, so the mapper adds none of its own when it hands a method on.
      EXPECT_EQ(g_registry.calls.size(), 1u);
    }
  }
  // OpenKey: refused only when asked to create.
  tDWORD key = 0;
  g_registry.calls.clear();
  EXPECT_EQ(Registry(mapper).OpenKey(&key, 0, "Sub", 1), kErrWriteRefused);
  EXPECT_TRUE(g_registry.calls.empty());
  EXPECT_EQ(Registry(mapper).OpenKey(&key, 0, "Sub", 0), kOk);
  EXPECT_EQ(key, kOpenedKey);
  // Method 17 runs.
  g_registry.calls.clear();
  // One value makes method 17 ask for one removal, so a single call of method 14 shows that it ran
  // with the read-only switch set.
  g_registry.valueCount = 1;
  EXPECT_EQ(Invoke(mapper, 17, {}), kOk);
  EXPECT_EQ(g_registry.CallsOf(14).size(), 1u);
}

// Method 17: the values of the mapped key by index (11, then 14 until the first failure), then its
// subkeys (12, then 16 while they succeed); the last call of the second part answers.
TEST_F(RegistryMapper, MethodSeventeenEmptiesTheMappedKey) {
  struct Case {
    const char* name;
    tDWORD values;
    tDWORD keys;
    // 0 can stand for none because method 17 does not call method 0.
    std::size_t failingMethod;  // 0: none
    MethodWord failingIndex;
    std::vector<std::pair<std::size_t, MethodWord>> expected;  // (method, index or -1 for a count)
    tERROR result;
  };
  // All bits set, which none of the indexes used here can equal, so it marks a call that asks for
  // a count.
  constexpr MethodWord kCount = ~MethodWord{0};
  // In "value fails", index 1 fails, so index 2 is not tried; the subkeys are still removed, and
  // method 16 answers with 0x1010. In "empty" the count of subkeys is the last call, so the result
  // is 0x100C. A failure in the first part therefore does not show in the result, while one in the
  // second part is the result.
  const Case cases[] = {
      {"all", 3, 2, 0, 0, {{11, kCount}, {14, 0}, {14, 1}, {14, 2}, {12, kCount}, {16, 0}, {16, 1}}, kAnswerBase + 16},
      {"empty", 0, 0, 0, 0, {{11, kCount}, {12, kCount}}, kAnswerBase + 12},
      {"value fails", 3, 1, 14, 1, {{11, kCount}, {14, 0}, {14, 1}, {12, kCount}, {16, 0}}, kAnswerBase + 16},
      {"count of values fails", 3, 1, 11, kCount, {{11, kCount}, {12, kCount}, {16, 0}}, kAnswerBase + 16},
      {"subkey fails", 1, 3, 16, 0, {{11, kCount}, {14, 0}, {12, kCount}, {16, 0}}, kFailure},
      {"count of subkeys fails", 1, 3, 12, kCount, {{11, kCount}, {14, 0}, {12, kCount}}, kFailure},
  };
  const hOBJECT mapper = MapperByPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_registry.calls.clear();
    g_registry.valueCount = c.values;
    g_registry.keyCount = c.keys;
    // Captures the case by reference and is replaced in each round, so it is set before the method
    // is invoked.
    g_registry.answer = [&](const RegistryCall& call) {
      // In a count call the second word is the mapped key and not an index, so the marker stands
      // in for it.
      const MethodWord index = call.method == 11 || call.method == 12 ? kCount : call.words[1];
      if (call.method == c.failingMethod && index == c.failingIndex) return kFailure;
      return static_cast<tERROR>(kAnswerBase + call.method);
    };
    EXPECT_EQ(Invoke(mapper, 17, {}), c.result);
    // Ends the test on a wrong number of calls, since the loop below indexes both lists together.
    ASSERT_EQ(g_registry.calls.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const RegistryCall& call = g_registry.calls[i];
      EXPECT_EQ(call.method, c.expected[i].first) << i;
      const bool isCount = c.expected[i].second == kCount;
      // Counts: (out count, mapped key); removals: (mapped key, index).
      EXPECT_EQ(static_cast<tDWORD>(call.words[isCount ? 1 : 0]), kOpenedKey) << i;
      if (!isCount) {
        EXPECT_EQ(call.words[1], c.expected[i].second) << i;
      }
    }
  }
}

TEST_F(RegistryMapper, InitDoneChecksWhatTheCreatorGave) {
  struct Case {
    const char* name;
    bool key;
    bool path;
    tDWORD readOnly;
    tDWORD clearOnInit;
    tERROR result;
  };
  // A mapper needs exactly one of key and path, and it cannot be read-only and cleared at
  // completion. The third row has a valid path, so the pair of switches alone causes its refusal.
  const Case cases[] = {
      {"key and path", true, true, 0, 0, kErrInvalidArgument},
      {"neither", false, false, 0, 0, kErrNotInitialized},
      {"read-only and clear-on-init", false, true, 1, 1, kErrInvalidArgument},
      {"path", false, true, 1, 0, kOk},
      {"key", true, false, 0, 0, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_registry.calls.clear();
    const hOBJECT mapper = NewMapper(registry_);
    if (c.key) SetDword(mapper, kPropMappedKey, 0x44);
    if (c.path) SetPath(mapper, "Key");
    SetDword(mapper, kPropReadOnly, c.readOnly);
    SetDword(mapper, kPropClearOnInit, c.clearOnInit);
    EXPECT_EQ(QlSystemOf(mapper)->CreateObjectDone(), c.result);
    if (c.result < 0) {
      // The creator's settings are checked before the registry is used, so a refusal leaves no key
      // open.
      EXPECT_TRUE(g_registry.calls.empty());
    }
    // A mapper whose completion failed still exists and is closed like any other.
    EXPECT_EQ(QlSystemOf(mapper)->CloseObject(), kOk);
  }
}

TEST_F(RegistryMapper, UnderlyingRegistryIsARegistryParentOrTheProperty) {
  // No registry parent and none given.
  hOBJECT mapper = NewMapper(reinterpret_cast<hOBJECT>(root_));
  SetPath(mapper, "Key");
  EXPECT_EQ(QlSystemOf(mapper)->CreateObjectDone(), kErrNotInitialized);
  // An object that is no registry.
  hOBJECT memory = nullptr;
  ASSERT_EQ(RootSystem().CreateObjectQuick(&memory, 10, 63002, 0), kOk);
  // Setting the property accepts an object of another interface; the refusal comes at completion.
  EXPECT_EQ(QlSystemOf(mapper)->SetPropPtr(kPropUnderlying, memory), kOk);
  EXPECT_EQ(QlSystemOf(mapper)->CreateObjectDone(), kErrNotInitialized);
  // The test registry given by property.
  EXPECT_EQ(QlSystemOf(mapper)->SetPropPtr(kPropUnderlying, registry_), kOk);
  EXPECT_EQ(QlSystemOf(mapper)->GetPropPtr(kPropUnderlying), registry_);
  // The same mapper completes after two failed attempts, so a failure leaves it open to
  // correction.
  EXPECT_EQ(QlSystemOf(mapper)->CreateObjectDone(), kOk);
  const std::vector<RegistryCall> opened = g_registry.CallsOf(0);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].object, registry_);
  // (out key, parent 0, the path, no create).
  EXPECT_EQ(static_cast<tDWORD>(opened[0].words[1]), 0u);
  // The recorded word is a pointer to the path, readable here because the mapper is still open and
  // its path has not been changed.
  EXPECT_STREQ(reinterpret_cast<const char*>(opened[0].words[2]), "Key");
  EXPECT_EQ(static_cast<tDWORD>(opened[0].words[3]), 0u);
  // Both property ids give the same key, the one the registry handed out.
  EXPECT_EQ(Dword(mapper, kPropMappedKey), kOpenedKey);
  EXPECT_EQ(Dword(mapper, kPropMappedKeySecond), kOpenedKey);
  // A failed open is the answer.
  hOBJECT failing = NewMapper(registry_);
  SetPath(failing, "Key");
  g_registry.answer = [](const RegistryCall& call) { return call.method == 0 ? kFailure : kOk; };
  EXPECT_EQ(QlSystemOf(failing)->CreateObjectDone(), kFailure);
}

TEST_F(RegistryMapper, KeyGivenByHandleIsNamedAndLeftOpen) {
  const hOBJECT mapper = NewMapper(registry_);
  SetDword(mapper, kPropMappedKeySecond, 0x44);
  ASSERT_EQ(QlSystemOf(mapper)->CreateObjectDone(), kOk);
  const std::vector<RegistryCall> named = g_registry.CallsOf(4);
  // One call asks for the size and the next for the text.
  ASSERT_EQ(named.size(), 2u);
  for (const RegistryCall& call : named) {
    EXPECT_EQ(static_cast<tDWORD>(call.words[1]), 0x44u);
    EXPECT_EQ(static_cast<tDWORD>(call.words[4]), 1u);  // the path from the registry's root key
  }
  // The size query passes a null buffer and size 0; the second call then offers 16 bytes, the 15
  // characters of the name and its terminator.
  EXPECT_EQ(named[0].words[2], 0u);
  EXPECT_EQ(static_cast<tDWORD>(named[0].words[3]), 0u);
  EXPECT_EQ(static_cast<tDWORD>(named[1].words[3]), g_registry.keyName.size() + 1);
  EXPECT_EQ(Path(mapper), g_registry.keyName);
  EXPECT_EQ(Path(mapper, kPropPathSecond), g_registry.keyName);
  EXPECT_EQ(QlSystemOf(mapper)->CloseObject(), kOk);
  // The mapper closes a key only if it opened it. This one came from the test, so no CloseKey may
  // reach the registry.
  EXPECT_TRUE(g_registry.CallsOf(3).empty());

  // A key the mapper opened is closed with it.
  const hOBJECT opened = MapperByPath();
  EXPECT_EQ(QlSystemOf(opened)->CloseObject(), kOk);
  const std::vector<RegistryCall> closed = g_registry.CallsOf(3);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(static_cast<tDWORD>(closed[0].words[0]), kOpenedKey);

  // The name cannot be read: the path is emptied and the code answered.
  const hOBJECT unnamed = NewMapper(registry_);
  SetDword(unnamed, kPropMappedKey, 0x44);
  g_registry.answer = [](const RegistryCall& call) { return call.method == 4 ? kFailure : kOk; };
  EXPECT_EQ(QlSystemOf(unnamed)->CreateObjectDone(), kFailure);
  // A failed completion leaves no path at all, which is not the same as an empty one.
  EXPECT_EQ(Path(unnamed), std::nullopt);
}

TEST_F(RegistryMapper, ClearOnInitRunsMethodSeventeenOverTheMappedKey) {
  g_registry.valueCount = 2;
  const hOBJECT mapper = NewMapper(registry_);
  SetPath(mapper, "Key");
  SetDword(mapper, kPropClearOnInit, 1);
  // The two removals succeed and the count of subkeys fails. Method 17 answers with that failure,
  // and completion passes it on.
  g_registry.answer = [](const RegistryCall& call) { return call.method == 12 ? kFailure : kOk; };
  EXPECT_EQ(QlSystemOf(mapper)->CreateObjectDone(), kFailure);
  EXPECT_EQ(g_registry.CallsOf(14).size(), 2u);
  // The switch keeps its value after the clearing has run.
  EXPECT_EQ(Dword(mapper, kPropClearOnInit), 1u);
}

// The path lives in the inline buffer up to 256 bytes with its terminator, beyond in a block of
// the runtime's heap, which goes with the next short path or the mapper's closing.
TEST_F(RegistryMapper, LongPathsTakeAHeapBlock) {
  const hOBJECT mapper = NewMapper(registry_);
  // Taken after the mapper exists, so the differences below come from its path alone.
  const std::size_t before = HeapBlocks();
  // 255 characters and the terminator fill the 256 inline bytes exactly; one character more needs
  // 257 and takes a block.
  const std::string inlinePath(255, 'a');
  SetPath(mapper, inlinePath);
  EXPECT_EQ(HeapBlocks(), before);
  EXPECT_EQ(Path(mapper), inlinePath);
  const std::string heapPath(256, 'b');
  SetPath(mapper, heapPath);
  EXPECT_EQ(HeapBlocks(), before + 1);
  EXPECT_EQ(Path(mapper), heapPath);
  // A shorter long path keeps the block.
  SetPath(mapper, std::string(300, 'c'));
  SetPath(mapper, std::string(280, 'd'));
  // Going from 256 to 300 characters needs more room, yet one block remains, so the old one was
  // given back. At 280 the path still fits the block.
  EXPECT_EQ(HeapBlocks(), before + 1);
  EXPECT_EQ(Path(mapper), std::string(280, 'd'));
  SetPath(mapper, "short");
  EXPECT_EQ(HeapBlocks(), before);
  EXPECT_EQ(Path(mapper), "short");

  // No block to be had: the old path stays.
  QuindleTestHooks()->FailHeapCall(1);
  const std::string refused(400, 'e');
  tDWORD size = 0;
  // Calls SetProperty directly because the helper expects success. The 401 bytes need a block, and
  // the old path may be given up only once that block has been obtained.
  EXPECT_EQ(QlSystemOf(mapper)->SetProperty(&size, kPropPath, refused.c_str(), 401), kErrOutOfMemory);
  EXPECT_EQ(Path(mapper), "short");

  // Puts a block in place again, so that closing the mapper has one to free.
  SetPath(mapper, heapPath);
  EXPECT_EQ(HeapBlocks(), before + 1);
  EXPECT_EQ(QlSystemOf(mapper)->CloseObject(), kOk);
  EXPECT_EQ(HeapBlocks(), before);
}

TEST_F(RegistryMapper, StoredPathIsCutAtItsFirstZeroAndAlwaysTerminated) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> stored;
  };
  // "Key\Sub" is 7 characters, so 8 bytes include its terminator. The 9 bytes of the third case
  // are stored as "Key" alone. The last case fills 256 bytes without a terminator; adding one
  // makes 257, so it has to go to the heap.
  const Case cases[] = {
      {"with its terminator", std::string("Key\\Sub", 8), "Key\\Sub"},
      {"without a terminator", "Key", "Key"},
      {"with bytes after the terminator", std::string("Key\0Other", 9), "Key"},
      {"empty", std::string(1, '\0'), ""},
      {"without a terminator, beyond the inline buffer", std::string(256, 'x'), std::string(256, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const hOBJECT mapper = NewMapper(registry_);
    // A longer path first: nothing of it may show behind the new one.
    SetPath(mapper, "Previous\\Longer\\Path");
    tDWORD size = 0;
    EXPECT_EQ(QlSystemOf(mapper)->SetProperty(&size, kPropPathSecond, c.bytes.data(),
                                              static_cast<tDWORD>(c.bytes.size())),
              kOk);
    // The size reports the bytes taken from the caller and not those kept: 9 in the third case,
    // where 4 are enough to store the path.
    EXPECT_EQ(size, c.bytes.size());
    EXPECT_EQ(Path(mapper), c.stored);
    EXPECT_EQ(QlSystemOf(mapper)->CloseObject(), kOk);
  }
  // A size of 0 or no text keeps the path.
  const hOBJECT mapper = NewMapper(registry_);
  SetPath(mapper, "Kept");
  // Starts away from 0, so the check below shows that the call wrote it.
  tDWORD size = 7;
  EXPECT_EQ(QlSystemOf(mapper)->SetProperty(&size, kPropPath, "Other", 0), kOk);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(QlSystemOf(mapper)->SetProperty(&size, kPropPath, nullptr, 0), kOk);
  EXPECT_EQ(Path(mapper), "Kept");
}

TEST_F(RegistryMapper, PropertyHandlersAnswerShortBuffers) {
  const hOBJECT mapper = NewMapper(registry_);
  SetPath(mapper, "Key");
  struct Case {
    tPROPID id;
    tDWORD width;
    bool fixedWidth;  // a set needs that many bytes
  };
  // The path's width of 4 is "Key" with its terminator. Paths have no fixed width for a set, since
  // a shorter text is simply a shorter path.
  const Case cases[] = {
      {kPropReadOnly, 4, true},         {kPropMappedKey, 4, true},  {kPropMappedKeySecond, 4, true},
      {kPropUnderlying, sizeof(hOBJECT), true}, {kPropPath, 4, false}, {kPropPathSecond, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    IQuindleSystem& system = *QlSystemOf(mapper);
    std::uint8_t buffer[16] = {};
    // A value no property here has as its width, so a size left unwritten would be noticed.
    tDWORD size = 99;
    // No buffer: the size only.
    EXPECT_EQ(system.GetProperty(&size, c.id, nullptr, 0), kOk);
    EXPECT_EQ(size, c.width);
    size = 99;
    EXPECT_EQ(system.GetProperty(&size, c.id, buffer, c.width - 1), kErrBufferTooSmall);
    EXPECT_EQ(size, 0u);
    // Leaves the current value in the buffer, so the full-width set below writes the same value
    // back and the mapper stays as it was.
    EXPECT_EQ(system.GetProperty(&size, c.id, buffer, sizeof buffer), kOk);
    EXPECT_EQ(size, c.width);
    if (c.fixedWidth) {
      size = 99;
      EXPECT_EQ(system.SetProperty(&size, c.id, buffer, c.width - 1), kErrBufferTooSmall);
      EXPECT_EQ(size, 0u);
      EXPECT_EQ(system.SetProperty(&size, c.id, buffer, c.width), kOk);
      EXPECT_EQ(size, c.width);
    }
  }
}

TEST_F(RegistryMapper, ReflectedPropertiesAreTheUnderlyingRegistrys) {
  const hOBJECT mapper = NewMapper(registry_);
  IQuindleSystem& system = *QlSystemOf(mapper);
  char buffer[8] = {};
  tDWORD size = 0;
  // The mapper has not been completed, so reflection already works through its registry parent.
  // Sizes 5, 6 and 7 tell the three forwarded calls apart.
  EXPECT_EQ(system.GetProperty(&size, kPropReflectedGet, buffer, 5), kReflectedAnswer);
  EXPECT_EQ(size, 0x44u);
  EXPECT_EQ(system.GetProperty(&size, kPropReflected, buffer, 6), kReflectedAnswer);
  EXPECT_EQ(system.SetProperty(&size, kPropReflected, buffer, 7), kReflectedAnswer);
  EXPECT_EQ(size, 0x55u);
  // Get only.
  EXPECT_EQ(system.SetProperty(&size, kPropReflectedGet, buffer, 4), kErrReadOnly);
  // Three and not four: the refused set must not reach the registry.
  ASSERT_EQ(g_registry.properties.size(), 3u);
  const PropertyCall expected[] = {
      {kPropReflectedGet, false, buffer, 5}, {kPropReflected, false, buffer, 6}, {kPropReflected, true, buffer, 7}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_registry.properties[i].id, expected[i].id) << i;
    EXPECT_EQ(g_registry.properties[i].set, expected[i].set) << i;
    EXPECT_EQ(g_registry.properties[i].buffer, expected[i].buffer) << i;
    EXPECT_EQ(g_registry.properties[i].size, expected[i].size) << i;
  }
}

TEST_F(RegistryMapper, FixedPropertiesAnswerTheirValues) {
  const hOBJECT mapper = NewMapper(registry_);
  EXPECT_EQ(Dword(mapper, 0x21A00082), 1u);
  EXPECT_EQ(Dword(mapper, 0x21B0004C), static_cast<tDWORD>(-12));
  char comment[64] = {};
  tDWORD size = 0;
  EXPECT_EQ(QlSystemOf(mapper)->GetProperty(&size, 0x20900083, comment, sizeof comment), kOk);
  // 48 characters and the terminator.
  EXPECT_EQ(size, 49u);
  EXPECT_STREQ(comment, "presents key of some registry as registry itself");
}

// Over the runtime's registry on the Windows layer's registry.
class MapperOverWindowsRegistry : public RegistryMapper {
 protected:
  void SetUp() override {
    RegistryMapper::SetUp();
    ASSERT_EQ(RootSystem().CreateObject(&windows_, kIidRegistry, kPidWindowsRegistry, 0), kOk);
    IQuindleSystem& system = *QlSystemOf(windows_);
    // The root path and the read-only switch are set before completion. The switch has to be off
    // because the keys used by the tests are created further down.
    ASSERT_EQ(system.SetPropertyString(nullptr, kPropRegistryRootPath, "HKLM\\SOFTWARE\\LunquetTest", 0,
                                       kCodePageNarrow),
              kOk);
    ASSERT_EQ(system.SetPropertyDword(kPropRegistryReadOnly, 0), kOk);
    ASSERT_EQ(system.CreateObjectDone(), kOk);
    tDWORD key = 0;
    ASSERT_EQ(Registry(windows_).OpenKey(&key, 0, "Mapped\\Inner", 1), kOk);
    // Closing gives up the handle alone; the key stays in the store for the tests to open.
    EXPECT_EQ(Registry(windows_).CloseKey(key), kOk);
  }

  static std::string KeyName(hOBJECT registry, tDWORD key, tDWORD fullPath) {
    tDWORD size = 0;
    EXPECT_EQ(Registry(registry).GetKeyName(&size, key, nullptr, 0, fullPath), kOk);
    std::string name(size, '#');
    EXPECT_EQ(Registry(registry).GetKeyName(&size, key, name.data(), size, fullPath), kOk);
    // A size of 0 would give an empty string, on which pop_back is undefined.
    if (!name.empty()) name.pop_back();
    return name;
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so it is in place
  // while the registry objects are in use.
  pal::test::ScopedRegistryStore store_;
  hOBJECT windows_ = nullptr;
};

TEST_F(MapperOverWindowsRegistry, OpensTheKeyByPathAndNamesItsKeys) {
  const hOBJECT mapper = NewMapper(windows_);
  SetPath(mapper, "Mapped");
  ASSERT_EQ(QlSystemOf(mapper)->CreateObjectDone(), kOk);
  // Kept because the mapper cannot be asked for it once it is closed; the last check needs it.
  const tDWORD mapped = Dword(mapper, kPropMappedKey);
  EXPECT_NE(mapped, 0u);
  // Names are relative to the underlying registry's root, not to the mapper's. Key 0 is therefore
  // called "Mapped", and a key below it keeps that prefix in its full path.
  EXPECT_EQ(KeyName(mapper, 0, 1), "Mapped");
  tDWORD inner = 0;
  ASSERT_EQ(Registry(mapper).OpenKey(&inner, 0, "Inner", 0), kOk);
  EXPECT_EQ(KeyName(mapper, inner, 1), "Mapped\\Inner");
  EXPECT_EQ(KeyName(mapper, inner, 0), "Inner");
  EXPECT_EQ(Registry(mapper).OpenKey(&inner, 0, "Missing", 0), kErrNotFound);
  EXPECT_EQ(QlSystemOf(mapper)->CloseObject(), kOk);
  // The mapper closed the key it opened.
  tDWORD size = 0;
  // Asked of the underlying registry itself, where the closed key no longer has a name to give.
  EXPECT_LT(Registry(windows_).GetKeyName(&size, mapped, nullptr, 0, 1), 0);
}

TEST_F(MapperOverWindowsRegistry, KeyGivenByHandleIsNamedAndLeftOpen) {
  tDWORD key = 0;
  ASSERT_EQ(Registry(windows_).OpenKey(&key, 0, "Mapped\\Inner", 0), kOk);
  const hOBJECT mapper = NewMapper(windows_);
  SetDword(mapper, kPropMappedKey, key);
  ASSERT_EQ(QlSystemOf(mapper)->CreateObjectDone(), kOk);
  // Completion filled in the path by asking the registry for the key's full name.
  EXPECT_EQ(Path(mapper), "Mapped\\Inner");
  EXPECT_EQ(QlSystemOf(mapper)->CloseObject(), kOk);
  // The key still answers after the mapper is gone, so closing it remains the test's task.
  EXPECT_EQ(KeyName(windows_, key, 1), "Mapped\\Inner");
  EXPECT_EQ(Registry(windows_).CloseKey(key), kOk);
}

}  // namespace
