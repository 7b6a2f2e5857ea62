// The proxies handed to the remote manager: the registrations in order, every table, trailer,
// descriptor cell and type-word list against the interfaces' descriptions, and the forwarders.
#include "dellisk_test.h"

#include <cstring>
#include <map>
#include <optional>

namespace dellisk::test {
namespace {

using ForwarderCall = tERROR (*)(hOBJECT object, ...);

// Per interface, its table entries: "entry[†][ (forwarder of method m)]: type words", "none" for a
// method without arguments, "empty" for an entry left null; † marks call flag 1.
struct InterfaceRow {
  // Looked up among the recorded registrations by value, so the order of these rows does not
  // matter.
  tIID iid;
  // Both the position and the printed number count: the position picks the table slot, the number
  // gives the expected method. They must agree, running from 0 without gaps, unless the entry
  // names another method's forwarder.
  const char* entries;
};

// clang-format off
const InterfaceRow kInterfaceRows[] = {
    {23, "0: 0x39 · 1: 0x39 · 2: 0x4 0x39 · 3†: 0x4 · 4: 0x39"},
    {34, "0: 0x39 · 1: 0x39 · 2: 0x4 0x39 · 3: 0x4 · 4: 0x39 · 5: empty · 6: empty · 7: empty · 8: 0x4"},
    {49033, "0: 0x4 0x4 0x39 · 1†: 0x4 0x39 · 2: 0x39 · 3: none"},
    {31, "0: 0x80000004 · 1: 0x80000004 0x4 0x08000030 0x8000001E · 2: 0x04000030 0x80000004 · 3: 0x4 0x04000030 · 4†: 0x4 · 5: none · 6: 0x8000001E"},
    {49036, "0: 0x4 0x04000030 0x80000005 · 1: 0x4 0x5 0x30 0x4 0x80000004 0x39 · 2: 0x5 0x04000030 · 3: 0x4 0x4 0x04000030 0x6 0x4 0x80000005 · 4: 0x5 0x08000030 0x80000004 0x4 0x80000004 · 5: 0x5 0x08000030 0x80000004 0x4 · 6: 0x5 0x04000030 0x4 · 7: 0x5 0x39 0x4 · 8: 0x5 0x39 0x4 · 9: 0x4 0x80000004 0x80000005 0x80000005 · 10: 0x4 0x4 0x5 · 11: 0x4 0x4 · 12: 0x4 · 13: 0x4 0x4 0x04000030 0x4 0x4 0x5 0x80000005 · 14: 0xA 0x4 0x80000004 · 15: 0x4 0x80000005 · 16: 0x5 0x80000005 · 17: 0x5 · 18: 0x4"},
    {12, "0: 0x80000032 0x32 · 1: 0x80000032 0x32 0x4 0x4 · 2: 0x32 0x32 0x6 · 3: 0x32 0x32 0x6 · 4: 0x32"},
    {11, "0: 0x80000032 0x32 0x4 0x4 · 1: 0x32 0x6 · 2: 0x32 0x6 · 3: none · 4: 0x6 · 5: 0x80000032 · 6: none · 7: none · 8: none · 9: 0x32"},
    {40006, "0: 0x39 · 1: 0x39 · 2: 0x4 0x39 · 3: 0x4 · 4: 0x39 · 5: 0x32 0x80000004 0x9 0x4"},
    {39, "0: 0x4 · 1: 0x4 · 2: 0x9 0x39 · 3†: 0x9 0x39 0x32 0x4 · 4†: 0x9 0x6 0x6 0x32 · 5: 0x9 0x80000006 · 6: 0x9 0x32 · 7†: 0x9 0x4 0x32 0x4 0x80000004 · 8: 0x9 0x9 0x32 0x4 0x80000032 · 9: 0x9 0x39 0x4 0x32 · 10: 0x9 0x4 0x6 0x39 · 11: 0x9 0x32 0x80000032 0x6 · 12: 0x80000004 0x9 0x4 0x32 · 13: 0x4 · 14: 0x4 0x80000004 · 15†: 0x4 0x4 0x32 0x4 · 16: 0x4 0x39 · 17†: 0x4 0x39 · 18: 0x4 0x9 0x32 0x4 0x80000032 · 19: 0x4 0x32 0x80000032 0x6 · 20: 0x4 0x4 0x39 · 21: 0x4 0x4 0x39 · 22 (forwarder of method 35): 0x4 0x32 0x9 0x81000032 0x4 · 23 (forwarder of method 36): 0x4 0x02000032 · 24: empty · 25: empty · 26: 0x32 0x32 0x39 0x80000032 · 27: 0x32 · 28: 0x32 · 29: 0x4 0x8000001E 0x32 · 30: 0x32 · 31: 0x4 0x4 0x39 · 32: 0x32 · 33: 0x4 0x4 0x39 · 34: 0x4 0x6 · 35: 0x4 0x32 0x9 0x81000032 0x4 · 36: 0x4 0x02000032 · 37: none · 38†: none · 39†: none · 40: none · 41: none · 42: none"},
    {45, "0: 0x4 0x4 0x39 · 1: 0x4 0x4 0x39 · 2: 0x4 · 3: 0x4"},
    {49035, "0: 0x32 0x39 0x81000032 · 1: 0x02000032"},
    {65001, "0: 0x80000004 0x04000030 0x08000030 · 1: 0x80000004 0x04000030 0x08000030 · 2: 0x39 0x4 · 3†: 0xA · 4: 0x4 0x04000030 · 5: 0x4 0x08200030 · 6: 0x9 0x4 0x08200030 · 7: empty · 8†: 0x04000039 0x08200030 · 9†: 0x04000039 0x08000039 · 10: none"},
    {100, "0: 0x80000004 0x4 0x32 0x19 · 1: 0x80000004 0x4 0x32 · 2: 0x80000004 0x4 0x08000030 0x1B 0x4 · 3: 0x80000004 0x32 0x19 · 4: 0x80000004 0x32 0x4 · 5: 0x80000004 0x04000030 0x1B 0x4 · 6: 0x80000004 0x32 0x19 · 7: 0x80000004 0x32 0x4 · 8: 0x80000004 0x04000030 0x1B 0x4 · 9: 0x80000004 · 10: 0x80000004 0x4 0x1B 0x4 · 11: 0x8000001B · 12: 0x1B · 13: 0x4 0x32 0x4 0x4 · 14: 0x80000004 0x4 0x04000030 0x1B 0x4 · 15: 0x80000004 0x4 0x04000030 0x1B 0x4 · 16: 0x80000004 0x4 0x04000030 0x1B 0x4 · 17: 0x80000004 0x4 0x4 0x1B 0x4 · 18: 0x04000030 0x1B 0x4 · 19: 0x4 0x4 · 20: 0x4 0x04000030 0x1B 0x80000004 · 21: none"},
    {49034, "0: 0x39 · 1: 0x39 · 2: 0x4 0x39 · 3: 0x4 · 4: 0x39 · 5: 0x32 0x80000005 · 6†: 0x39 · 7: 0x39 0x80000006 · 8: empty · 9: empty · 10: empty · 11†: 0x5 0x39 0x4 · 12†: 0xA 0x39 0x4 · 13†: 0x4 0x39 0x4 · 14: 0x39 · 15: 0x39 · 16: 0x39 · 17: 0x39 · 18: 0x32 0x39"},
    {35, "0†: 0x32 0x4 0x39 0x80000032 0x80000005 · 1†: 0x5 0xA 0x6 · 2†: 0x5 · 3†: 0x80000032 0x5 0x6 0x39 · 4†: 0x80000004 0x4 · 5†: 0x80000032 0x80000005 0x4 0x6 0x39 · 6†: 0x5 0x39"},
    {58012, "0: 0x80000004 0x5 0x30 · 1: 0x80000004 0x5 0x30 · 2: 0x80000004 0x4 · 3: 0x4 · 4: none · 5: 0x80000005 0x5 0x4 · 6: 0x80000004 0x30 · 7: 0x80000004 0x30 · 8: 0x80000004 0x04000009 0x30 · 9: 0x80000004 0x04000009 0x30 · 10: 0x04000009 · 11: 0x80000004 0x4 0x30"},
    {143568, "0: 0x9 0x4 · 1: 0x4"},
    {4019, "0: 0xA 0x6 0x80000006 0x4 0x4 · 1: 0x4 · 2: 0x4 0x4 · 3: 0x6 0x4 · 4: none · 5: 0x9 0x32 · 6: 0x9 0x39 0x32 · 7: 0x32 · 8: 0x4 0x39 · 9: 0x9 0x9 0x39 · 10: 0x9 0x9 0x08000039"},
    {1, "0: 0x80000004 0x5 0x08000030 · 1: 0x80000004 0x5 0x04000030 · 2: 0x80000005 0x4 · 3: 0x5 · 4: none · 5: empty · 6: empty · 7: empty · 8: empty"},
    {4021, "0: none · 1: 0x4 0x08000039 · 2: 0x4 0x08000039"},
    {1210892332, "0: 0x39 · 1: 0x39 · 2: 0x4 0x39 · 3: 0x4 · 4: 0x39 · 5†: 0x08000039 · 6†: 0x08000039 · 7†: 0x04000039 0x04000009 0x4 0x08000039 · 8†: 0x04000039 · 9†: 0x08000039 · 10†: 0x04000039 0x08000039 · 11†: 0x0800000E"},
    {1224468601, "0: 0x39 · 1: 0x39 · 2: 0x4 0x39 · 3: 0x4 · 4: 0x39 · 5†: 0x04000039 0x08000039"},
    {233145617, "0: 0x39 · 1: 0x39 · 2: 0x4 0x39 · 3: 0x4 · 4: 0x39 · 5: 0x08000039 · 6: 0x08000039 · 7†: 0x0400000A 0x08000039 · 8†: 0x0400000A 0x04000006 0x08000039 · 9: 0x08000039 · 10: 0x08000039 · 11: 0x0400000A 0x08000039 · 12: 0x08000004 · 13†: 0x0C000038"},
    {3630746570, "0: 0x39 · 1: 0x39 · 2: 0x4 0x39 · 3: 0x4 · 4: 0x39 · 5: 0x08000039 · 6: 0x08000039"},
};
// clang-format on

// The registrations in order: interface, table entries, parent.
struct RegistrationRow {
  tIID iid;
  // Counts function pointers only, empty slots included; the trailer is not part of it.
  tDWORD entries;
  // Either 0 or the interface of a row further up, such as 23 for 34. It cannot be derived from
  // the entries: 1224468601 begins with the same five word lists as 23 and still has 0 here.
  tIID parent;
};

// clang-format off
const RegistrationRow kRegistrationRows[] = {
    {23, 5, 0},       {34, 9, 23},     {49033, 4, 0},       {31, 7, 0},          {49036, 19, 0},
    {10, 5, 0},       {12, 5, 0},      {11, 10, 0},         {40006, 6, 23},      {39, 43, 0},
    {45, 4, 0},       {49035, 2, 0},   {65001, 11, 0},      {100, 22, 0},        {49034, 19, 23},
    {35, 7, 0},       {58012, 12, 0},  {143568, 2, 0},      {4019, 11, 0},       {1, 9, 10},
    {4021, 3, 0},     {1210892332, 12, 0}, {1224468601, 6, 0}, {233145617, 14, 0}, {3630746570u, 7, 0},
};
// clang-format on

struct ExpectedEntry {
  std::optional<tDWORD> method;  // none: the entry is empty
  // The flag the forwarder must hand to the manager along with the method number.
  tDWORD callFlag = 0;
  // Without the closing zero. It is empty both for a method without arguments and for an empty
  // entry; `method` tells the two apart.
  std::vector<tDWORD> words;
};

// Cuts a row at its separators and each part at its first ": ", which every part must contain. "22
// (forwarder of method 35): 0x4 0x32" becomes method 35, flag 0 and the words 4 and 0x32, stored
// at the position the part has in the row.
std::vector<ExpectedEntry> ParseEntries(const std::string& row) {
  // The middle dot takes two bytes in UTF-8, so the separator is four bytes long there; size()
  // below counts bytes and steps over it correctly.
  static const std::string kSeparator = " \u00B7 ";
  std::vector<ExpectedEntry> entries;
  // The last part sets end to row.size(), so the next start lies beyond it and the loop stops.
  for (std::size_t start = 0; start <= row.size();) {
    std::size_t end = row.find(kSeparator, start);
    if (end == std::string::npos) end = row.size();
    const std::string part = row.substr(start, end - start);
    const std::size_t colon = part.find(": ");
    const std::string head = part.substr(0, colon);
    const std::string body = part.substr(colon + 2);
    ExpectedEntry entry;
    // An "empty" part skips all of this but is still pushed below, so later entries keep their
    // positions.
    if (body != "empty") {
      const std::size_t forwarder = head.find("(forwarder of method ");
      // 21 is the length of "(forwarder of method ". stoul stops at the first character that is no
      // digit, so "3†" gives 3 and "35)" gives 35.
      entry.method = forwarder == std::string::npos ? std::stoul(head) : std::stoul(head.substr(forwarder + 21));
      entry.callFlag = head.find("\u2020") != std::string::npos ? 1 : 0;
      // With "none" the method stays set and the words stay empty: a descriptor is still expected,
      // one that ends at once.
      if (body != "none") {
        // For "0x4 0x39" the first pass reads up to position 3 and goes on at 4; the second finds
        // no space, reads to the end at 8 and leaves at 9.
        for (std::size_t at = 0; at < body.size();) {
          std::size_t next = body.find(' ', at);
          if (next == std::string::npos) next = body.size();
          entry.words.push_back(static_cast<tDWORD>(std::stoul(body.substr(at, next - at), nullptr, 16)));
          at = next + 1;
        }
      }
    }
    entries.push_back(entry);
    start = end + kSeparator.size();
  }
  return entries;
}

// Collects a descriptor's words up to its terminating zero. The pointer must not be null, which
// the caller asserts first; a descriptor that starts with zero gives an empty list.
std::vector<tDWORD> Words(const tDWORD* descriptor) {
  std::vector<tDWORD> words;
  for (; *descriptor != 0; ++descriptor) words.push_back(*descriptor);
  return words;
}

// Loads the plug-in with a recording manager already published, so that each test can inspect what
// the load registered. GoogleTest builds a new fixture per test, so no registrations or calls
// carry over from one test to another.
class ProxyTables : public DelliskTest {
 protected:
  void SetUp() override {
    DelliskTest::SetUp();
    // Must come before Load(): the load looks for the published manager and registers the tables
    // with it.
    PublishManager(&manager_);
    module_ = Load();
  }
  void TearDown() override {
    // The module goes first, while the base fixture's environment and manager_ still exist.
    Release(module_);
    DelliskTest::TearDown();
  }

  const RecordingManager::Registration& RegistrationOf(tIID iid) {
    for (const auto& registration : manager_.registrations) {
      if (registration.iid == iid) return registration;
    }
    // A non-fatal failure, because the ASSERT macros need a function returning void. The first
    // registration is then returned only to have something to refer to.
    ADD_FAILURE() << "no registration of " << iid;
    return manager_.registrations.front();
  }

  // The function pointers stand at the very start of the table, so an index here is the entry
  // number.
  static const QlFunction* Entries(const RecordingManager::Registration& registration) {
    return static_cast<const QlFunction*>(registration.table);
  }
  // Reads the trailer from the last bytes of the table. Only for registrations whose size includes
  // one, which kIidIO's does not.
  static QlProxyTrailer Trailer(const RecordingManager::Registration& registration) {
    QlProxyTrailer trailer{};
    // With five entries and 8-byte pointers the trailer starts at byte 40. Copying it out avoids
    // reading the table's memory through a pointer of another type.
    std::memcpy(&trailer, static_cast<const char*>(registration.table) + registration.tableSize - sizeof trailer,
                sizeof trailer);
    return trailer;
  }

  RecordingManager manager_;
  hOBJECT module_ = nullptr;
  // Stands in as the object of every forwarded call; the tests compare its address.
  QlObjectHeader object_{};
};

TEST_F(ProxyTables, RegistrationsComeInOrderWithTheirSizesAndParents) {
  // Fatal, since the loop indexes both lists by the same i.
  ASSERT_EQ(manager_.registrations.size(), std::size(kRegistrationRows));
  for (std::size_t i = 0; i < std::size(kRegistrationRows); ++i) {
    const RegistrationRow& row = kRegistrationRows[i];
    const auto& registration = manager_.registrations[i];
    SCOPED_TRACE(row.iid);
    EXPECT_EQ(registration.iid, row.iid);
    EXPECT_EQ(registration.parent, row.parent);
    ASSERT_NE(registration.table, nullptr);
    if (row.iid == kIidIO) {
      // The cached methods and the hooks, neither with a trailer.
      EXPECT_EQ(registration.tableSize, row.entries * sizeof(QlFunction));
      ASSERT_NE(registration.second, nullptr);
      EXPECT_EQ(registration.secondSize, 6 * sizeof(QlFunction));
      const auto* hooks = static_cast<const QlFunction*>(registration.second);
      // Every slot before the close hook has to be null, and the close hook itself set.
      for (std::size_t hook = 0; hook < kProxyCloseHook; ++hook) EXPECT_EQ(hooks[hook], nullptr) << hook;
      EXPECT_NE(hooks[kProxyCloseHook], nullptr);
      for (std::size_t entry = 0; entry < row.entries; ++entry) EXPECT_NE(Entries(registration)[entry], nullptr);
    } else {
      // Sizes are in bytes: interface 23 has five pointers followed by the trailer.
      EXPECT_EQ(registration.tableSize, row.entries * sizeof(QlFunction) + sizeof(QlProxyTrailer));
      EXPECT_EQ(registration.second, nullptr);
      EXPECT_EQ(registration.secondSize, 0u);
    }
  }
}

TEST_F(ProxyTables, EveryTableMatchesItsInterfaceAndEveryForwarderCallsItsMethod) {
  // Interface 10 is the one registration without a row in kInterfaceRows.
  ASSERT_EQ(std::size(kInterfaceRows), std::size(kRegistrationRows) - 1);
  for (const InterfaceRow& row : kInterfaceRows) {
    SCOPED_TRACE(row.iid);
    const std::vector<ExpectedEntry> expected = ParseEntries(row.entries);
    const auto& registration = RegistrationOf(row.iid);
    // Takes the trailer off before dividing, and is fatal because the entries and cells are
    // indexed up to this count.
    ASSERT_EQ((registration.tableSize - sizeof(QlProxyTrailer)) / sizeof(QlFunction), expected.size());
    const QlProxyTrailer trailer = Trailer(registration);
    EXPECT_EQ(trailer.magic, 0xFF1234FFu);
    EXPECT_EQ(trailer.version, 1u);
    // One cell per table entry, indexed by method number, each null or pointing to a
    // zero-terminated word list.
    const tDWORD* const* cells = trailer.descriptors;
    ASSERT_NE(cells, nullptr);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const ExpectedEntry& entry = expected[i];
      const QlFunction forwarder = Entries(registration)[i];
      // A cell holds a descriptor only for the method its own entry forwards.
      const bool ownMethod = entry.method == i;
      // Entry 22 of interface 39 forwards method 35, so cell 22 must be null while cell 35 is
      // filled. An empty entry has no method, never equals i, and needs a null cell too.
      EXPECT_EQ(cells[i] != nullptr, ownMethod);
      if (!entry.method) {
        EXPECT_EQ(forwarder, nullptr);
        continue;
      }
      ASSERT_NE(forwarder, nullptr);
      const tDWORD method = *entry.method;
      ASSERT_NE(cells[method], nullptr);
      // Looked up by method, not by i: entries 22 and 35 of interface 39 are both checked against
      // cell 35.
      EXPECT_EQ(Words(cells[method]), entry.words);

      // Leaves exactly one recorded call to expect for each entry.
      manager_.calls.clear();
      // A different answer for each entry, such as 0x80000103 for entry 3, so a fixed or left-over
      // result would not pass.
      manager_.answer = static_cast<tERROR>(0x80000100u + i);
      // Only the object is passed, even where the descriptor lists arguments; this test sets no
      // readArguments to fetch them.
      EXPECT_EQ(reinterpret_cast<ForwarderCall>(forwarder)(&object_), manager_.answer);
      ASSERT_EQ(manager_.calls.size(), 1u);
      EXPECT_EQ(manager_.calls[0].object, &object_);
      EXPECT_EQ(manager_.calls[0].method, method);
      EXPECT_EQ(manager_.calls[0].callFlag, entry.callFlag);
      // Compares pointers, not contents: the forwarder must pass the very descriptor its table
      // publishes.
      EXPECT_EQ(manager_.calls[0].descriptor, cells[method]);
    }
  }
}

// Interface 49036, method 1: (32-bit, 64-bit, buffer and its size, 32-bit, out 32-bit, object).
TEST_F(ProxyTables, TheArgumentsAreReadInPlaceAndEveryAnswerComesBackUnchanged) {
  // The row lists six words for the seven arguments below, because the buffer and its size share
  // one word.
  const QlFunction forwarder = Entries(RegistrationOf(49036))[1];
  ASSERT_NE(forwarder, nullptr);
  unsigned char buffer[4] = {};
  tDWORD out = 0;
  QlObjectHeader other{};
  // Covers success, other codes and an error, as the forwarder must not turn one into another.
  for (const tERROR answer : {kOk, kEndOfData, tERROR{2}, kErrNotFound}) {
    SCOPED_TRACE(answer);
    std::vector<std::uint64_t> seen;
    // Set anew on each pass because it refers to that pass's `seen`. The types and their order
    // must match the call below exactly, as va_arg cannot check them.
    manager_.readArguments = [&](va_list& args) {
      seen.push_back(va_arg(args, unsigned int));
      seen.push_back(va_arg(args, unsigned long long));
      seen.push_back(reinterpret_cast<std::uintptr_t>(va_arg(args, void*)));
      seen.push_back(va_arg(args, unsigned int));
      seen.push_back(va_arg(args, unsigned int));
      seen.push_back(reinterpret_cast<std::uintptr_t>(va_arg(args, void*)));
      seen.push_back(reinterpret_cast<std::uintptr_t>(va_arg(args, void*)));
    };
    manager_.answer = answer;
    // The casts matter: variadic arguments are not converted to the parameter type, and the reader
    // fetches void pointers. The 64-bit value has a non-zero upper half, so cutting it to 32 bits
    // would show.
    EXPECT_EQ(reinterpret_cast<ForwarderCall>(forwarder)(&object_, 0x11223344u, 0x0102030405060708ull,
                                                         static_cast<void*>(buffer), 4u, 7u, static_cast<void*>(&out),
                                                         static_cast<void*>(&other)),
              answer);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{
                        0x11223344u, 0x0102030405060708ull, reinterpret_cast<std::uintptr_t>(buffer), 4, 7,
                        reinterpret_cast<std::uintptr_t>(&out), reinterpret_cast<std::uintptr_t>(&other)}));
  }
}

TEST_F(ProxyTables, ForwardersAnswerUnexpectedWhileNoRemoteManagerIsKnown) {
  // Fetched while the tables from the first load are at hand; the same pointer is called after the
  // second load.
  const QlFunction forwarder = Entries(RegistrationOf(23))[0];
  // A second load finds the property empty and forgets the manager.
  PublishManager(nullptr);
  tERROR result = kOk;
  // The load still has to report 1 without a manager; only the later calls fail.
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_LOAD, &result), 1);
  manager_.calls.clear();
  EXPECT_EQ(reinterpret_cast<ForwarderCall>(forwarder)(&object_, static_cast<void*>(nullptr)), kErrUnexpected);
  // manager_ still exists, so an empty list shows that the forwarder no longer reaches it.
  EXPECT_TRUE(manager_.calls.empty());
}

}  // namespace
}  // namespace dellisk::test
