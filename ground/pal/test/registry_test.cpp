/*
 * Exercises registry calls that are backed by a registry.db file on disk, in their narrow (A) and
 * wide (W) forms. Small helpers supply default arguments, run the size-then-data protocol and turn
 * enumerations into vectors, so that a test can compare whole results. The fixture gives a test
 * its own store and an open key below HKEY_CURRENT_USER, and extra connections from the test hooks
 * play the part of other processes. The tests at the end do without the fixture: they choose the
 * store's directory themselves and compare what is on disk before and after.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Copies the bytes as they lie in memory, so a DWORD or ULONGLONG is stored and compared in the
// machine's own byte order.
Bytes BytesOf(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const BYTE*>(data);
  return Bytes(bytes, bytes + size);
}

// Strings with their terminator, as the registry stores them.
Bytes Narrow(std::string_view text) {
  // The view's length counts, not the first NUL, so NULs inside a multi-string survive and the one
  // added here ends the list.
  Bytes bytes = BytesOf(text.data(), text.size());
  bytes.push_back(0);
  return bytes;
}

// Works in bytes, two for each UTF-16 unit and two for the terminator: u"hello" gives 5 * 2 + 2 =
// 12.
Bytes Wide(std::u16string_view text) {
  Bytes bytes = BytesOf(text.data(), text.size() * 2);
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Closes a key at the end of a scope.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  ~Key() {
    // Only a filled slot is closed. A Key whose open failed, or whose handle was closed by hand
    // and set to null, does nothing here.
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  HKEY get() const { return key_; }
  // Gives a call the raw slot to fill. A handle already in it is not closed first, so a Key may be
  // passed to Open or Create again only after a failed call or once its slot is null.
  PHKEY out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

// Makes the missing levels of the path, or opens the key when it is there; disposition tells which
// of the two happened. Full rights are the default, so a test passes sam only when rights or the
// view matter.
LSTATUS Create(HKEY parent, const char* path, Key& key, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  return RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, key.out(), disposition);
}

// Asks for read rights unless told otherwise: a test that wants to write through the opened key
// has to pass KEY_ALL_ACCESS or KEY_SET_VALUE.
LSTATUS Open(HKEY parent, const char* path, Key& key, REGSAM sam = KEY_READ) {
  return RegOpenKeyExA(parent, path, 0, sam, key.out());
}

// The size is the vector's, so a string needs its terminator in the data already, which Narrow
// adds. Empty Bytes give a size of 0 with a pointer that may be null.
LSTATUS SetA(HKEY key, const char* name, DWORD type, const Bytes& data) {
  return RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// The name is wide, but the size is still in bytes, as Wide builds it, and not in characters.
LSTATUS SetW(HKEY key, const char16_t* name, DWORD type, const Bytes& data) {
  return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Reads a value through the size protocol (size first, then the data).
LSTATUS GetA(HKEY key, const char* name, DWORD& type, Bytes& data) {
  // With no buffer the first call only reports the size. A failure here, such as a missing value,
  // is returned at once and leaves data as it was.
  DWORD size = 0;
  if (LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size); status != ERROR_SUCCESS) {
    return status;
  }
  // The filler is neither zero nor text, so bytes that the second call reports but does not write
  // show up in a comparison.
  data.assign(size, 0xCC);
  const LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
  // Keeps the size given by the second call, so a value that comes back shorter than first
  // announced is not padded with filler.
  data.resize(size);
  return status;
}

// Same two steps as GetA with a wide name; the sizes stay byte counts, so u"yes" comes back as (3
// + 1) * 2 = 8 bytes.
LSTATUS GetW(HKEY key, const char16_t* name, DWORD& type, Bytes& data) {
  DWORD size = 0;
  if (LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size); status != ERROR_SUCCESS) {
    return status;
  }
  data.assign(size, 0xCC);
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
  data.resize(size);
  return status;
}

// Asks for index 0, 1, 2 and so on until the call says there are no more. Any other failure
// replaces the whole result with one "<error n>" entry, so a comparison fails with the code in its
// message instead of with a short list.
std::vector<std::string> SubKeys(HKEY key) {
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[256];
    // Set again on each turn: the call takes the buffer's size in it and leaves the name's length,
    // without the terminator, which is what builds the string below.
    DWORD size = sizeof name;
    const LSTATUS status = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
    if (status != ERROR_SUCCESS) return {"<error " + std::to_string(status) + ">"};
    names.emplace_back(name, size);
  }
  return names;
}

// The same walk as SubKeys, over the values of the key. Type and data are not asked for, so it
// checks names and their order only.
std::vector<std::string> ValueNames(HKEY key) {
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD size = sizeof name;
    const LSTATUS status = RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
    if (status != ERROR_SUCCESS) return {"<error " + std::to_string(status) + ">"};
    names.emplace_back(name, size);
  }
  return names;
}

// Every test starts from an empty store of its own.
class Registry : public ::testing::Test {
 protected:
  // The store is a member and so already in place here; the key therefore goes into the test's own
  // store.
  void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\PalTest", root_)); }

  // Declared before root_, so that it is built first and destroyed last: the key is closed while
  // its store still exists.
  pal::test::ScopedRegistryStore store_;
  Key root_;
};

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

TEST_F(Registry, QueryValueFollowsTheSizeProtocolInBothForms) {
  // Stored through the A form and read through both below, so the W half of the loop also checks
  // the conversion.
  ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), "Greeting", REG_SZ, Narrow("hello")));
  struct Form {
    bool wide;
    DWORD size;
  };
  // The stored text is five letters and a terminator: 6 bytes in the narrow form, 6 * 2 = 12 in
  // the wide one.
  for (const Form form : {Form{false, 6}, Form{true, 12}}) {
    SCOPED_TRACE(form.wide ? "W" : "A");
    // Sends the same request through either form, so each check below is written once. With
    // missing set it asks for a name that was not stored.
    auto query = [&](LPBYTE data, LPDWORD size, LPDWORD type, bool missing = false) {
      return form.wide ? RegQueryValueExW(root_.get(), missing ? u"Missing" : u"Greeting", nullptr, type, data, size)
                       : RegQueryValueExA(root_.get(), missing ? "Missing" : "Greeting", nullptr, type, data, size);
    };
    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, query(nullptr, &size, &type));
    EXPECT_EQ(form.size, size);
    EXPECT_EQ(REG_SZ, type);

    // Three bytes are too few for either form. The call must still give the type and the full
    // size, so that a caller can allocate and ask again.
    Bytes small(3, 0xCC);
    size = 3;
    type = 0;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_MORE_DATA), query(small.data(), &size, &type));
    EXPECT_EQ(form.size, size);
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(Bytes(3, 0xCC), small) << "a refused buffer is left alone";

    // Four bytes to spare: the size has to come down from 10 to 6, or from 16 to 12, rather than
    // stay at the buffer's.
    Bytes exact(form.size + 4, 0xCC);
    size = static_cast<DWORD>(exact.size());
    EXPECT_EQ(ERROR_SUCCESS, query(exact.data(), &size, nullptr));
    EXPECT_EQ(form.size, size);
    exact.resize(size);
    EXPECT_EQ(form.wide ? Wide(u"hello") : Narrow("hello"), exact);

    size = 0;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), query(nullptr, &size, nullptr, true));
    // A buffer without a size is an argument error, because the call could not know how much it
    // may write.
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_INVALID_PARAMETER), query(exact.data(), nullptr, nullptr));
  }
}

// Each value goes in and comes out through the W form, so type and bytes must match exactly, with
// no conversion to account for.
TEST_F(Registry, ValueTypesRoundTripThroughTheWideForm) {
  const ULONGLONG qword = 0x0123456789ABCDEFull;
  const DWORD dword = 0xDEADBEEF;
  struct Case {
    const char16_t* name;
    DWORD type;
    Bytes data;
  };
  // The multi-string gives its length, 8, because a plain literal would end at its first NUL. Wide
  // adds the NUL that closes the list, which makes 8 * 2 + 2 = 18 bytes.
  const Case cases[] = {
      {u"dword", REG_DWORD, BytesOf(&dword, sizeof dword)},
      {u"qword", REG_QWORD, BytesOf(&qword, sizeof qword)},
      {u"binary", REG_BINARY, Bytes{0, 1, 2, 0xFF, 0}},
      {u"empty", REG_BINARY, Bytes{}},
      {u"text", REG_SZ, Wide(u"caf\u00E9 \U0001F600")},
      {u"expand", REG_EXPAND_SZ, Wide(u"%HOME%\\x")},
      {u"multi", REG_MULTI_SZ, Wide(std::u16string(u"one\0two\0", 8))},
      {u"", REG_SZ, Wide(u"default value")},
  };
  // Everything is stored before anything is read, so a value that overwrote another one would be
  // noticed.
  for (const Case& c : cases) ASSERT_EQ(ERROR_SUCCESS, SetW(root_.get(), c.name, c.type, c.data));
  for (const Case& c : cases) {
    // The names are plain ASCII, so narrowing each unit on its own is enough for the trace.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    DWORD type = 0;
    Bytes data;
    ASSERT_EQ(ERROR_SUCCESS, GetW(root_.get(), c.name, type, data));
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.data, data);
  }
}

// Data of the string types is converted between UTF-8 and UTF-16 when one form stores it and the
// other reads it; the binary value has to come through byte for byte.
TEST_F(Registry, AnsiFormsConvertStringsAsUtf8AndLeaveOtherDataAlone) {
  const std::string utf8 = "caf\u00E9 \U0001F600";
  ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), "fromA", REG_SZ, Narrow(utf8)));
  ASSERT_EQ(ERROR_SUCCESS, SetW(root_.get(), u"fromW", REG_MULTI_SZ, Wide(std::u16string(u"\u00E9\0x\0", 4))));
  // These two bytes are also the UTF-8 form of one accented letter. Stored as binary they must
  // stay two bytes in the wide form and not turn into a character.
  ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), "raw", REG_BINARY, Bytes{0xC3, 0xA9}));

  DWORD type = 0;
  Bytes data;
  ASSERT_EQ(ERROR_SUCCESS, GetW(root_.get(), u"fromA", type, data));
  EXPECT_EQ(Wide(u"caf\u00E9 \U0001F600"), data);
  ASSERT_EQ(ERROR_SUCCESS, GetA(root_.get(), "fromA", type, data));
  EXPECT_EQ(Narrow(utf8), data);
  ASSERT_EQ(ERROR_SUCCESS, GetA(root_.get(), "fromW", type, data));
  EXPECT_EQ(REG_MULTI_SZ, type);
  EXPECT_EQ(Narrow(std::string("\xC3\xA9\0x\0", 5)), data) << "each UTF-16 NUL stays one NUL";
  ASSERT_EQ(ERROR_SUCCESS, GetW(root_.get(), u"raw", type, data));
  EXPECT_EQ((Bytes{0xC3, 0xA9}), data);

  // The size the A form asks for is the UTF-8 size, larger here than the UTF-16 one.
  ASSERT_EQ(ERROR_SUCCESS, SetW(root_.get(), u"cjk", REG_SZ, Wide(u"\u6F22\u5B57")));
  DWORD size = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(root_.get(), "cjk", nullptr, nullptr, nullptr, &size));
  // Two characters of three UTF-8 bytes and a terminator make 2 * 3 + 1 = 7, where the wide form
  // needs (2 + 1) * 2 = 6. Reporting the wide size would leave a caller one byte short.
  EXPECT_EQ(7u, size);
}

// Covers values first and keys after: a name that differs only in ASCII case finds the existing
// entry, and a second write replaces the data but not the spelling.
TEST_F(Registry, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), "Colour", REG_SZ, Narrow("red")));
  ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), "COLOUR", REG_SZ, Narrow("blue")));
  EXPECT_EQ(std::vector<std::string>{"Colour"}, ValueNames(root_.get()));
  DWORD type = 0;
  Bytes data;
  ASSERT_EQ(ERROR_SUCCESS, GetA(root_.get(), "colour", type, data));
  EXPECT_EQ(Narrow("blue"), data);

  Key created;
  DWORD disposition = 0;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "MixedCase\\Inner", created, KEY_ALL_ACCESS, &disposition));
  // Both levels were missing. The disposition speaks for the last one, and the listing further
  // down shows only the first, since SubKeys does not descend.
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  Key again;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "MIXEDCASE\\inner", again, KEY_ALL_ACCESS, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  EXPECT_EQ(std::vector<std::string>{"MixedCase"}, SubKeys(root_.get()));

  // Only ASCII letters fold.
  Key accented;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "\u00E9t\u00E9", accented));
  Key upper;
  // The t and T would match, so the accented letters alone make this another name.
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), Open(root_.get(), "\u00C9T\u00C9", upper));
}

TEST_F(Registry, DeletedValuesAreGone) {
  ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), "v", REG_DWORD, Bytes(4, 1)));
  // The name matches without case here too. The second deletion finds nothing, which shows that
  // the first one took the value stored as "v".
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(root_.get(), "V"));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), RegDeleteValueA(root_.get(), "v"));
  DWORD size = 0;
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND),
            RegQueryValueExA(root_.get(), "v", nullptr, nullptr, nullptr, &size));
}

// ---------------------------------------------------------------------------
// Enumeration and key information
// ---------------------------------------------------------------------------

TEST_F(Registry, SubkeysEnumerateByNameAndValuesByCreation) {
  // Created out of order and in mixed case, so that neither creation order nor a plain byte
  // comparison gives the expected listing.
  for (const char* name : {"beta", "Alpha", "gamma", "Beta2"}) {
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), name, key));
  }
  // The empty braces are empty Bytes: a string value of size 0 is accepted, without even a
  // terminator.
  for (const char* name : {"zulu", "alpha", "Mike"}) ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), name, REG_SZ, {}));
  // Overwriting keeps a value's place.
  ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), "ZULU", REG_DWORD, Bytes(4, 0)));

  // Sorted without case, and a prefix comes before the longer name. By byte value "Beta2" would
  // come before "beta".
  EXPECT_EQ((std::vector<std::string>{"Alpha", "beta", "Beta2", "gamma"}), SubKeys(root_.get()));
  // Values keep the order in which they were first set; the later write to "ZULU" changed neither
  // the place nor the spelling of "zulu".
  EXPECT_EQ((std::vector<std::string>{"zulu", "alpha", "Mike"}), ValueNames(root_.get()));

  char name[16];
  DWORD size = sizeof name;
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS),
            RegEnumKeyExA(root_.get(), 4, name, &size, nullptr, nullptr, nullptr, nullptr));
  // The largest index is refused like index 4, the first one past the four keys, so it must not
  // wrap round to a valid position.
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS),
            RegEnumKeyExA(root_.get(), 0xFFFFFFFFu, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS),
            RegEnumValueA(root_.get(), 3, name, &size, nullptr, nullptr, nullptr, nullptr));

  // The name's buffer must hold the terminator too.
  size = 5;
  // "Alpha" has five characters and needs six places, so a count of 5 is one short and the next
  // try with 6 is just enough.
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_MORE_DATA),
            RegEnumKeyExA(root_.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(5u, size) << "a refused name leaves the count alone";
  size = 6;
  EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(root_.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr));
  // On success the count no longer includes the terminator: 6 went in and 5 comes out.
  EXPECT_EQ(5u, size);
  EXPECT_STREQ("Alpha", name);
  // The same rule for value names: index 0 is "zulu", four characters that need five places.
  size = 4;
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_MORE_DATA),
            RegEnumValueA(root_.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr));
}

// Asks for one index only and gives either the name or the error as text, so a test can jump about
// and compare both outcomes with one expected string.
std::string KeyAt(HKEY key, DWORD index) {
  char name[256];
  DWORD size = sizeof name;
  const LSTATUS status = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
  return status == ERROR_SUCCESS ? std::string(name, size) : "<error " + std::to_string(status) + ">";
}

// The counterpart of KeyAt for values, with the same error text, so both can be compared with
// noMore.
std::string ValueAt(HKEY key, DWORD index) {
  char name[256];
  DWORD size = sizeof name;
  const LSTATUS status = RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
  return status == ERROR_SUCCESS ? std::string(name, size) : "<error " + std::to_string(status) + ">";
}

// An index counts in the order of the moment, whatever was asked before and whoever changed
// the key in between.
TEST_F(Registry, EnumerationIndexesFollowChangesBetweenCalls) {
  // The order to start from is Alpha 0, beta 1, Beta2 2, gamma 3 for the keys and zulu 0, alpha 1,
  // Mike 2 for the values.
  for (const char* name : {"beta", "Alpha", "gamma", "Beta2"}) {
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), name, key));
  }
  for (const char* name : {"zulu", "alpha", "Mike"}) ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), name, REG_SZ, {}));
  const std::string noMore = "<error " + std::to_string(ERROR_NO_MORE_ITEMS) + ">";

  // Backwards, repeated and skipping indexes.
  EXPECT_EQ("gamma", KeyAt(root_.get(), 3));
  EXPECT_EQ("Beta2", KeyAt(root_.get(), 2));
  EXPECT_EQ("Beta2", KeyAt(root_.get(), 2));
  EXPECT_EQ("Alpha", KeyAt(root_.get(), 0));
  EXPECT_EQ("Beta2", KeyAt(root_.get(), 2));
  EXPECT_EQ("gamma", KeyAt(root_.get(), 3));
  EXPECT_EQ(noMore, KeyAt(root_.get(), 4));
  EXPECT_EQ("Alpha", KeyAt(root_.get(), 0));

  // A key deleted through this connection between two indexes.
  EXPECT_EQ("beta", KeyAt(root_.get(), 1));
  // Takes away index 0, so the rest move up: beta 0, Beta2 1, gamma 2. A position remembered from
  // before would give Beta2 at index 2.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root_.get(), "Alpha"));
  EXPECT_EQ("gamma", KeyAt(root_.get(), 2));
  // One made through another connection, as another process would.
  EXPECT_EQ("beta", KeyAt(root_.get(), 0));
  {
    pal::test::ScopedRegistryConnection other;
    Key added;
    // Aaa sorts before the others, which pushes beta from 0 back to 1. The key is closed at the
    // end of the block before its connection goes, being declared after it.
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\PalTest\\Aaa", added));
  }
  EXPECT_EQ("beta", KeyAt(root_.get(), 1));

  // Values the same way: a value deleted elsewhere moves the later ones up.
  EXPECT_EQ("zulu", ValueAt(root_.get(), 0));
  EXPECT_EQ("alpha", ValueAt(root_.get(), 1));
  {
    pal::test::ScopedRegistryConnection other;
    Key shared;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "Software\\PalTest", shared, KEY_ALL_ACCESS));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(shared.get(), "zulu"));
  }
  // With zulu gone two values are left, alpha 0 and Mike 1, so index 2, which was valid before,
  // has to report the end.
  EXPECT_EQ(noMore, ValueAt(root_.get(), 2));
  EXPECT_EQ("Mike", ValueAt(root_.get(), 1));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(root_.get(), "alpha"));
  EXPECT_EQ(noMore, ValueAt(root_.get(), 1));
  EXPECT_EQ("Mike", ValueAt(root_.get(), 0));
}

// Enumeration reads ahead: a walk over many keys must still see, at every index, what another
// connection (another process) or another handle committed since the previous call.
TEST_F(Registry, LongEnumerationsSeeChangesMadeElsewhereMidWalk) {
  // Goes through the keys and the values of one parent side by side, changes one thing from
  // another connection in mid-walk and compares the next answers with a fresh listing.
  Key parent;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "Many", parent));
  constexpr int kKeys = 100;
  auto nameOf = [](int i) {
    char name[16];
    // Padding to three digits makes name order the same as number order; without it k10 would sort
    // before k2.
    std::snprintf(name, sizeof name, "k%03d", i);
    return std::string(name);
  };
  for (int i = 0; i < kKeys; ++i) {
    Key child;
    ASSERT_EQ(ERROR_SUCCESS, Create(parent.get(), nameOf(i).c_str(), child));
    // The data repeats the value's number, so the byte read at an index shows which value was
    // found. The numbers stay below 100 and fit one byte.
    ASSERT_EQ(ERROR_SUCCESS, SetA(parent.get(), nameOf(i).c_str(), REG_DWORD, Bytes(4, static_cast<BYTE>(i))));
  }
  const std::string noMore = "<error " + std::to_string(ERROR_NO_MORE_ITEMS) + ">";
  // Gives the first data byte, or the status as a negative number, so that a failure cannot be
  // taken for a byte value.
  auto valueByte = [&](DWORD index) {
    char name[16];
    DWORD nameSize = sizeof name;
    BYTE data[4] = {};
    DWORD size = sizeof data;
    const LSTATUS status = RegEnumValueA(parent.get(), index, name, &nameSize, nullptr, nullptr, data, &size);
    return status == ERROR_SUCCESS ? static_cast<int>(data[0]) : -static_cast<int>(status);
  };

  // Each change lands at a point where the walk has read past it or not yet reached it.
  struct Change {
    DWORD atIndex;
    const char* what;
  };
  // The changes add up. The list goes from 100 keys to 101 with a000, back to 100 without k099,
  // stays there while a value is set and ends at 99.
  for (const Change& change :
       {Change{5, "add first"}, Change{40, "delete last"}, Change{70, "set value"}, Change{90, "delete walked"}}) {
    SCOPED_TRACE(change.what);
    const std::string_view what = change.what;
    // Taken anew on each turn, because the changes of the earlier turns are still in place.
    const std::vector<std::string> before = SubKeys(parent.get());
    // The names are dropped: these loops only bring both walks up to the index where the change
    // lands.
    for (DWORD index = 0; index < change.atIndex; ++index) KeyAt(parent.get(), index);
    for (DWORD index = 0; index < change.atIndex; ++index) valueByte(index);
    {
      pal::test::ScopedRegistryConnection other;
      Key shared;
      ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "Software\\PalTest\\Many", shared, KEY_ALL_ACCESS));
      if (what == "add first") {
        Key added;
        // The new key comes first and moves the others back by one, so index 5, which was k005, is
        // now k004.
        ASSERT_EQ(ERROR_SUCCESS, Create(shared.get(), "a000", added));
      } else if (what == "delete last") {
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(shared.get(), before.back().c_str()));
      } else if (what == "set value") {
        ASSERT_EQ(ERROR_SUCCESS, SetA(shared.get(), nameOf(change.atIndex).c_str(), REG_DWORD, Bytes(4, 0xEE)));
      } else {
        // Deletes the last key the walk has already read. At index 90 that is k088, since a000
        // takes the first place; later keys move up, so index 90 goes from k089 to k090.
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(shared.get(), before[change.atIndex - 1].c_str()));
      }
    }
    // The walk goes on where it stopped, in the order of the moment.
    const std::string next = KeyAt(parent.get(), change.atIndex);
    const int nextValue = valueByte(change.atIndex);
    // The last index before the change. After an addition it and the next one are both valid: 99
    // and 100 of 101 keys. After a deletion both lie past the end.
    const auto lastBefore = static_cast<DWORD>(before.size() - 1);
    const std::string atLast = KeyAt(parent.get(), lastBefore);
    const std::string pastLast = KeyAt(parent.get(), lastBefore + 1);
    const std::vector<std::string> after = SubKeys(parent.get());
    // The next check indexes the new listing with atIndex, so a shorter list has to stop the test
    // here.
    ASSERT_GT(after.size(), change.atIndex);
    EXPECT_EQ(after[change.atIndex], next);
    EXPECT_EQ(after.size() > lastBefore ? after[lastBefore] : noMore, atLast);
    EXPECT_EQ(after.size() > lastBefore + 1 ? after[lastBefore + 1] : noMore, pastLast);
    // Adding or deleting keys does not move the values, so the one at an index still holds that
    // number. Only the "set value" turn differs: index 70 now holds 0xEE.
    EXPECT_EQ(what == "set value" ? 0xEE : static_cast<int>(change.atIndex), nextValue);
  }
  // One key added and two deleted leave 100 + 1 - 2 = 99.
  EXPECT_EQ(static_cast<std::size_t>(kKeys - 1), SubKeys(parent.get()).size());
}

// A handle that has begun to enumerate must not go on handing out names once its key is gone,
// including those it could have read ahead.
TEST_F(Registry, EnumerationOfAKeyDeletedElsewhereMidWalkFailsWithKeyDeleted) {
  Key doomed;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "doomed", doomed));
  for (const char* name : {"a", "b", "c"}) {
    Key child;
    ASSERT_EQ(ERROR_SUCCESS, Create(doomed.get(), name, child));
  }
  ASSERT_EQ(ERROR_SUCCESS, SetA(doomed.get(), "v", REG_DWORD, Bytes(4, 1)));
  // Starts both walks before the deletion, so that each has an earlier answer it could wrongly
  // repeat.
  EXPECT_EQ("a", KeyAt(doomed.get(), 0));
  EXPECT_EQ("v", ValueAt(doomed.get(), 0));
  {
    pal::test::ScopedRegistryConnection other;
    // Children come before their parent, because a key with subkeys is not deleted.
    for (const char* path : {"Software\\PalTest\\doomed\\a", "Software\\PalTest\\doomed\\b",
                             "Software\\PalTest\\doomed\\c", "Software\\PalTest\\doomed"}) {
      ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, path));
    }
  }
  const std::string deleted = "<error " + std::to_string(ERROR_KEY_DELETED) + ">";
  EXPECT_EQ(deleted, KeyAt(doomed.get(), 1));
  // Index 0 was answered before, and asking for it again must give the error and not the old name.
  EXPECT_EQ(deleted, KeyAt(doomed.get(), 0));
  EXPECT_EQ(deleted, ValueAt(doomed.get(), 0));
}

// A subkey's last write time comes with its name when asked for, whatever the walk asked for at
// the indexes before: names alone, times, or by turns.
TEST_F(Registry, SubkeyEnumerationGivesLastWriteTimesWhenAsked) {
  // Collects the expected time of each subkey through its own handle first, then compares these
  // with the times the enumeration gives under several patterns of asking.
  Key parent;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "Timed", parent));
  constexpr DWORD kKeys = 60;
  std::vector<std::string> names;
  std::vector<ULONGLONG> times;
  for (DWORD i = 0; i < kKeys; ++i) {
    char name[16];
    // Two digits keep name order and creation order the same up to k59, so names[index] and
    // times[index] belong to the key the walk finds at that index.
    std::snprintf(name, sizeof name, "k%02u", static_cast<unsigned>(i));
    Key child;
    ASSERT_EQ(ERROR_SUCCESS, Create(parent.get(), name, child));
    names.emplace_back(name);
  }
  // Some are written again, so that the times are not those of their creation.
  for (DWORD i = 0; i < kKeys; i += 7) {
    Key child;
    ASSERT_EQ(ERROR_SUCCESS, Open(parent.get(), names[i].c_str(), child, KEY_ALL_ACCESS));
    ASSERT_EQ(ERROR_SUCCESS, SetA(child.get(), "v", REG_DWORD, Bytes(4, 1)));
  }
  // A pass of its own after all the writes, since a later write would make a recorded time stale.
  // The keys are opened for reading only.
  for (const std::string& name : names) {
    Key child;
    ASSERT_EQ(ERROR_SUCCESS, Open(parent.get(), name.c_str(), child));
    FILETIME written{};
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(child.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, &written));
    // The time comes as two 32-bit halves. The high one is widened before the shift, which would
    // otherwise push its bits out.
    times.push_back((ULONGLONG{written.dwHighDateTime} << 32) | written.dwLowDateTime);
  }

  // A pattern of asking: for each index, timed says whether the call passes a place for the time
  // or null.
  struct Walk {
    const char* what;
    bool (*timed)(DWORD index);
  };
  // The switches fall inside the walk, not at its ends. The third pattern asks for times at 0 to
  // 19, names alone at 20 to 39 and times again from 40 on.
  const Walk walks[] = {
      {"times throughout", [](DWORD) { return true; }},
      {"names, then times from inside a batch", [](DWORD index) { return index >= 5; }},
      {"times, then names, then times", [](DWORD index) { return index < 20 || index >= 40; }},
      {"by turns", [](DWORD index) { return index % 2 == 1; }},
      {"names throughout", [](DWORD) { return false; }},
  };
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.what);
    // Goes one past the last key on purpose, so index 60 checks that the end is reported in each
    // pattern too.
    for (DWORD index = 0; index <= kKeys; ++index) {
      const bool timed = walk.timed(index);
      char name[16];
      DWORD size = sizeof name;
      // Filled with a pattern on each turn, so a time that was asked for but not written does not
      // match by being left over from the key before.
      FILETIME written{0xCCCCCCCCu, 0xCCCCCCCCu};
      const LSTATUS status =
          RegEnumKeyExA(parent.get(), index, name, &size, nullptr, nullptr, nullptr, timed ? &written : nullptr);
      if (index == kKeys) {
        EXPECT_EQ(static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS), status);
        break;
      }
      ASSERT_EQ(ERROR_SUCCESS, status) << index;
      EXPECT_EQ(names[index], std::string(name, size));
      if (timed) {
        EXPECT_EQ(times[index], (ULONGLONG{written.dwHighDateTime} << 32) | written.dwLowDateTime) << index;
      }
    }
  }
}

// The W form counts UTF-16 units for names, both for the room it is given and for the length it
// reports.
TEST_F(Registry, WideSubkeyEnumerationCountsCharacters) {
  for (const char* name : {"b\xC3\xA9ta", "Alpha"}) {
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), name, key));
  }
  WCHAR name[8];
  // Just the letters of "Alpha" with no room for the terminator, so the first try is refused and
  // the second, with 6, succeeds.
  DWORD size = 5;
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_MORE_DATA),
            RegEnumKeyExW(root_.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(5u, size) << "a refused name leaves the count alone";
  size = 6;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExW(root_.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::u16string(u"Alpha"), std::u16string(name, size));
  // Four characters in five UTF-8 bytes.
  size = 5;
  // Room for five is enough for four characters and a terminator. Counted in UTF-8 bytes the name
  // would need six and be refused.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExW(root_.get(), 1, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::u16string(u"b\u00E9ta"), std::u16string(name, size));
  EXPECT_EQ(u'\0', name[4]);
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS),
            RegEnumKeyExW(root_.get(), 2, name, &size, nullptr, nullptr, nullptr, nullptr));
}

// Reads a value stored by the W form through the A enumeration, so the sizes below are those of
// the converted text and not of the stored one.
TEST_F(Registry, EnumValueFollowsTheSizeProtocolForData) {
  ASSERT_EQ(ERROR_SUCCESS, SetW(root_.get(), u"text", REG_SZ, Wide(u"abc")));
  char name[16];
  DWORD nameSize = sizeof name;
  DWORD type = 0;
  DWORD size = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(root_.get(), 0, name, &nameSize, nullptr, &type, nullptr, &size));
  EXPECT_EQ(REG_SZ, type);
  // Three letters and a terminator in the narrow form; the wide data that was stored is 8 bytes.
  EXPECT_EQ(4u, size);
  BYTE data[8] = {};
  size = 2;
  // The call before left the name's length in it, so it needs the buffer's size again. Otherwise
  // the name could cause the refusal that is meant for the data.
  nameSize = sizeof name;
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_MORE_DATA),
            RegEnumValueA(root_.get(), 0, name, &nameSize, nullptr, &type, data, &size));
  EXPECT_EQ(4u, size);
  size = sizeof data;
  nameSize = sizeof name;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(root_.get(), 0, name, &nameSize, nullptr, &type, data, &size));
  EXPECT_EQ(Narrow("abc"), Bytes(data, data + size));
}

// The three keys, three values and their lengths are chosen so that each maximum comes from a
// different entry than its neighbours in the list.
TEST_F(Registry, QueryInfoKeyCountsAndMeasures) {
  for (const char* name : {"a", "longest-name", "mid"}) {
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), name, key));
  }
  ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), "v", REG_BINARY, Bytes(10, 1)));
  ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), "value-name", REG_DWORD, Bytes(4, 1)));
  // UTF-8 is longer than UTF-16 here: the A form's size is the one reported.
  ASSERT_EQ(ERROR_SUCCESS, SetW(root_.get(), u"x", REG_SZ, Wide(u"\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57")));

  // maxClass starts at 9, so the 0 expected below has to be written by the call.
  DWORD subKeys = 0, maxSubKey = 0, maxClass = 9, values = 0, maxValueName = 0, maxValue = 0;
  FILETIME written{};
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(root_.get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey, &maxClass,
                                            &values, &maxValueName, &maxValue, nullptr, &written));
  EXPECT_EQ(3u, subKeys);
  // "longest-name" has 12 characters and, further down, "value-name" has 10; neither length
  // includes a terminator.
  EXPECT_EQ(12u, maxSubKey);
  EXPECT_EQ(0u, maxClass);
  EXPECT_EQ(3u, values);
  EXPECT_EQ(10u, maxValueName);
  // Six characters of three UTF-8 bytes and a terminator: 6 * 3 + 1 = 19. The wide form of the
  // same text takes 14 bytes and the binary value 10.
  EXPECT_EQ(19u, maxValue);
  EXPECT_NE(0u, written.dwHighDateTime);

  Key empty;
  // The key exists from the loop above, so this opens it. It has neither subkeys nor values.
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "a", empty));
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(empty.get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr,
                                            &values, &maxValueName, &maxValue, nullptr, nullptr));
  // The variables still hold the numbers of the fuller key, so the sum is 0 only when the call has
  // written all five again.
  EXPECT_EQ(0u, subKeys + maxSubKey + values + maxValueName + maxValue);
}

// ---------------------------------------------------------------------------
// Views, rights, deletion
// ---------------------------------------------------------------------------

TEST_F(Registry, ThirtyTwoBitViewOfMachineSoftwareIsItsOwnTree) {
  // Makes one key in each view below SOFTWARE, then looks for each of them from the other view, by
  // full path, through a handle and by the 32-bit tree's own name.
  Key wide64;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor64", wide64, KEY_ALL_ACCESS | KEY_WOW64_64KEY));
  Key narrow32;
  ASSERT_EQ(ERROR_SUCCESS,
            Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor32", narrow32, KEY_ALL_ACCESS | KEY_WOW64_32KEY));

  Key probe;
  // The probe stays empty while these opens fail, which is why it can be used again each time.
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND),
            Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor64", probe, KEY_READ | KEY_WOW64_32KEY));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND),
            Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor32", probe, KEY_READ | KEY_WOW64_64KEY));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor32", probe))
      << "the default view of this process is the 64-bit one";
  {
    Key seen;
    // Without a view flag the 32-bit tree is an ordinary subkey called WOW6432Node.
    EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Vendor32", seen));
  }
  {
    // The 32-bit view also takes its tree's 64-bit name, in any case.
    Key seen;
    EXPECT_EQ(ERROR_SUCCESS,
              Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\wow6432node\\Vendor32", seen, KEY_READ | KEY_WOW64_32KEY));
  }
  {
    // A handle to SOFTWARE opened in one view leads into the other with the other flag.
    Key software;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "Software", software, KEY_READ));
    Key seen;
    // The flag of this call decides, not the one the parent was opened with: the relative path is
    // looked up in the 32-bit tree.
    EXPECT_EQ(ERROR_SUCCESS, Open(software.get(), "Vendor32", seen, KEY_READ | KEY_WOW64_32KEY));
  }
  {
    // Outside HKLM\SOFTWARE both views see one tree.
    Key shared;
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SYSTEM\\Shared", shared, KEY_ALL_ACCESS | KEY_WOW64_32KEY));
    Key seen;
    EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "SYSTEM\\Shared", seen, KEY_READ | KEY_WOW64_64KEY));
  }
  // The two view flags contradict each other, so asking for both is refused although the key
  // exists.
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_INVALID_PARAMETER),
            Open(HKEY_LOCAL_MACHINE, "SOFTWARE", probe, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY));
}

// Opens the same key with different rights and checks each kind of call against them. The rights
// belong to the handle, not the key: root_ could do all of this.
TEST_F(Registry, HandlesOnlyDoWhatTheirRightsAllow) {
  ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), "v", REG_DWORD, Bytes(4, 7)));
  Key exists;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "exists", exists));

  Key reader;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "Software\\PalTest", reader, KEY_READ));
  const LSTATUS denied = ERROR_ACCESS_DENIED;
  EXPECT_EQ(denied, SetA(reader.get(), "v", REG_DWORD, Bytes(4, 0)));
  EXPECT_EQ(denied, RegDeleteValueA(reader.get(), "v"));
  Key child;
  // The read rights do not include making a subkey. The refused call leaves child empty, so the
  // next line can fill it.
  EXPECT_EQ(denied, Create(reader.get(), "new", child));
  // Create asks for full rights on the child by default. The parent's read-only handle does not
  // stand in the way, since nothing is added to it.
  EXPECT_EQ(ERROR_SUCCESS, Create(reader.get(), "exists", child)) << "opening an existing key creates nothing";
  DWORD type = 0;
  Bytes data;
  EXPECT_EQ(ERROR_SUCCESS, GetA(reader.get(), "v", type, data));

  Key writer;
  // The reverse case, with the right to set values and nothing else: writing works, while reading,
  // both enumerations and the key information are refused.
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "Software\\PalTest", writer, KEY_SET_VALUE));
  EXPECT_EQ(ERROR_SUCCESS, SetA(writer.get(), "v", REG_DWORD, Bytes(4, 1)));
  DWORD size = 0;
  EXPECT_EQ(denied, RegQueryValueExA(writer.get(), "v", nullptr, nullptr, nullptr, &size));
  char name[16];
  size = sizeof name;
  EXPECT_EQ(denied, RegEnumKeyExA(writer.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr));
  size = sizeof name;
  EXPECT_EQ(denied, RegEnumValueA(writer.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(denied, RegQueryInfoKeyA(writer.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr));
}

using DeleteKeyEx = LSTATUS(WINAPI*)(HKEY, LPCSTR, REGSAM, DWORD);

// Finds the function by name at run time, the way a program does that cannot count on it being
// there; the caller checks the result for null.
DeleteKeyEx FindDeleteKeyEx() {
  return reinterpret_cast<DeleteKeyEx>(GetProcAddress(GetModuleHandleW(u"advapi32.dll"), "RegDeleteKeyExA"));
}

TEST_F(Registry, DeleteKeyExRefusesKeysWithSubkeys) {
  const DeleteKeyEx deleteKeyEx = FindDeleteKeyEx();
  ASSERT_NE(nullptr, deleteKeyEx);
  Key leaf;
  // Makes both levels at once. The handle to the child stays open during the deletions below, and
  // they succeed all the same.
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "parent\\child", leaf));

  EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), deleteKeyEx(root_.get(), "parent", KEY_WOW64_64KEY, 0));
  // The child goes first and then the parent, the only order that works; a path with several
  // levels deletes just its last key.
  EXPECT_EQ(ERROR_SUCCESS, deleteKeyEx(root_.get(), "PARENT\\Child", KEY_WOW64_64KEY, 0));
  EXPECT_EQ(ERROR_SUCCESS, deleteKeyEx(root_.get(), "parent", KEY_WOW64_64KEY, 0));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), deleteKeyEx(root_.get(), "parent", KEY_WOW64_64KEY, 0));
  EXPECT_EQ(std::vector<std::string>{}, SubKeys(root_.get()));

  // The view chooses which tree loses the key.
  Key in32;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Both", in32, KEY_ALL_ACCESS | KEY_WOW64_32KEY));
  Key in64;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Both", in64, KEY_ALL_ACCESS | KEY_WOW64_64KEY));
  // The same path names two keys, one in each view. Only the 32-bit one goes, as the two opens
  // that follow show.
  EXPECT_EQ(ERROR_SUCCESS, deleteKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Both", KEY_WOW64_32KEY, 0));
  Key probe;
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND),
            Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Both", probe, KEY_READ | KEY_WOW64_32KEY));
  EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Both", probe, KEY_READ | KEY_WOW64_64KEY));

  // The plain form behaves alike in the default view.
  Key again;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "p\\c", again));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), RegDeleteKeyA(root_.get(), "p"));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE"));
}

// The first part empties a key through its own handle and leaves it standing; the second names a
// key below a handle and removes it altogether.
TEST_F(Registry, DeleteTreeRemovesAKeyWithEverythingBelowOrEmptiesIt) {
  Key deep;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "tree\\a\\b", deep));
  ASSERT_EQ(ERROR_SUCCESS, SetA(deep.get(), "v", REG_SZ, Narrow("x")));
  Key sibling;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "tree\\c", sibling));
  Key tree;
  ASSERT_EQ(ERROR_SUCCESS, Open(root_.get(), "tree", tree, KEY_ALL_ACCESS));
  ASSERT_EQ(ERROR_SUCCESS, SetA(tree.get(), "top", REG_SZ, Narrow("y")));
  Key kept;
  // The name begins with "tree" but is a key of its own, so it shows that a deletion does not go
  // by a shared beginning of the name.
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "treeless", kept));

  // Without a path the key stays, emptied of subkeys and values.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(tree.get(), nullptr));
  EXPECT_EQ(std::vector<std::string>{}, SubKeys(tree.get()));
  EXPECT_EQ(std::vector<std::string>{}, ValueNames(tree.get()));
  // The handle was opened on tree\a\b before the emptying. Its key is gone although the top of the
  // tree is still there.
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_KEY_DELETED), SetA(deep.get(), "v", REG_SZ, Narrow("x")));

  Key again;
  // Builds the subkeys again, so that the deletion by name has something below the key to remove.
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "tree\\a\\b", again));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(root_.get(), "TREE"));
  EXPECT_EQ(std::vector<std::string>{"treeless"}, SubKeys(root_.get()));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), RegDeleteTreeA(root_.get(), "tree"));

  // The roots and the machine's software keys stay.
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE"));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), RegDeleteTreeA(HKEY_LOCAL_MACHINE, nullptr));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_INVALID_HANDLE), RegDeleteTreeA(nullptr, "tree"));
}

// Runs each kind of call on a handle whose key was deleted: setting, reading, enumerating and
// creating below it all have to give the same error.
TEST_F(Registry, HandlesOfDeletedKeysFailWithKeyDeleted) {
  Key doomed;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "doomed", doomed));
  ASSERT_EQ(ERROR_SUCCESS, SetA(doomed.get(), "v", REG_DWORD, Bytes(4, 1)));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root_.get(), "doomed"));

  const LSTATUS deleted = ERROR_KEY_DELETED;
  EXPECT_EQ(deleted, SetA(doomed.get(), "v", REG_DWORD, Bytes(4, 2)));
  DWORD size = 0;
  EXPECT_EQ(deleted, RegQueryValueExA(doomed.get(), "v", nullptr, nullptr, nullptr, &size));
  char name[16];
  size = sizeof name;
  EXPECT_EQ(deleted, RegEnumKeyExA(doomed.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr));
  Key child;
  EXPECT_EQ(deleted, Create(doomed.get(), "child", child));

  // A key of the same name made later is another key.
  Key reborn;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "doomed", reborn));
  EXPECT_EQ(deleted, RegQueryValueExA(doomed.get(), "v", nullptr, nullptr, nullptr, &size));
  // The new key does not inherit the value of the deleted one. Here the value is missing, while
  // the old handle reports that its key is.
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND),
            RegQueryValueExA(reborn.get(), "v", nullptr, nullptr, nullptr, &size));
  // A handle outlives its key and still has to be closed, which succeeds. The slot is then set to
  // null, so that the destructor does not close the handle a second time.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(doomed.get()));
  *doomed.out() = nullptr;
}

TEST_F(Registry, BadHandlesAndPathsAreRefused) {
  const LSTATUS invalid = ERROR_INVALID_HANDLE;
  DWORD size = 0;
  EXPECT_EQ(invalid, RegQueryValueExA(nullptr, "v", nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(invalid, RegCloseKey(reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x1234))));
  Key key;
  EXPECT_EQ(invalid, Open(HKEY_PERFORMANCE_DATA, "x", key));

  // A bare handle instead of a Key, because the test closes it by hand and then goes on using the
  // stale value.
  HKEY closed = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &closed));
  ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(closed));
  EXPECT_EQ(invalid, RegCloseKey(closed));
  EXPECT_EQ(invalid, RegQueryValueExA(closed, "v", nullptr, nullptr, nullptr, &size));
  // CloseHandle answers with a BOOL and the last error, so the outcome is turned into a status to
  // fit the comparison. The last error is read only after the call has failed.
  EXPECT_EQ(invalid, CloseHandle(closed) ? ERROR_SUCCESS : static_cast<LSTATUS>(GetLastError()));

  // A doubled backslash, like the leading one in the next line, leaves an empty name in the path,
  // which is a malformed path and not a missing key.
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_BAD_PATHNAME), Create(root_.get(), "a\\\\b", key));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_BAD_PATHNAME), Create(root_.get(), "\\a", key));
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), Open(root_.get(), "missing\\deeper", key));
  // Checked after several failures in a row, none of which may have put anything into the slot.
  EXPECT_EQ(nullptr, key.get()) << "a failed open leaves no handle behind";
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_INVALID_PARAMETER),
            RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr));
}

TEST_F(Registry, RegistryCallsLeaveTheLastErrorAlone) {
  // Registry calls return their status directly, so the value set here has to survive a call that
  // fails.
  SetLastError(4242);
  Key key;
  EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), Open(root_.get(), "missing", key));
  EXPECT_EQ(4242u, GetLastError());
}

// ---------------------------------------------------------------------------
// The store
// ---------------------------------------------------------------------------

TEST_F(Registry, ChangesPersistAcrossReopeningTheStore) {
  ASSERT_EQ(ERROR_SUCCESS, SetW(root_.get(), u"kept", REG_SZ, Wide(u"yes")));
  Key sub;
  ASSERT_EQ(ERROR_SUCCESS, Create(root_.get(), "Sub", sub));
  // The fixture's keys and sub stay open across this; the handle opened below has to find the
  // saved value and subkey on the new connection.
  store_.Reopen();

  Key reopened;
  // Written in another case than at creation, so matching without case also has to hold for names
  // read back from disk.
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "software\\paltest", reopened));
  DWORD type = 0;
  Bytes data;
  ASSERT_EQ(ERROR_SUCCESS, GetW(reopened.get(), u"kept", type, data));
  EXPECT_EQ(Wide(u"yes"), data);
  EXPECT_EQ(std::vector<std::string>{"Sub"}, SubKeys(reopened.get()));
  // Keys opened before keep working on the connection they came from.
  EXPECT_EQ(ERROR_SUCCESS, SetA(sub.get(), "late", REG_DWORD, Bytes(4, 3)));
}

TEST_F(Registry, TwoConnectionsSeeEachOthersChanges) {
  ASSERT_EQ(ERROR_SUCCESS, SetA(root_.get(), "first", REG_DWORD, Bytes(4, 1)));
  {
    // From here to the end of the block the test plays the other side. root_ was opened earlier
    // and serves to look at the changes made here.
    pal::test::ScopedRegistryConnection second;
    Key other;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "Software\\PalTest", other, KEY_ALL_ACCESS));
    DWORD type = 0;
    Bytes data;
    EXPECT_EQ(ERROR_SUCCESS, GetA(other.get(), "first", type, data));
    // This value disappears with its key three lines further on. The "second" found at the end is
    // the one written to the recreated key.
    EXPECT_EQ(ERROR_SUCCESS, SetA(other.get(), "second", REG_DWORD, Bytes(4, 2)));
    // Deleting through one connection shows in the other's handles.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\PalTest"));
    DWORD size = 0;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_KEY_DELETED),
              RegQueryValueExA(root_.get(), "first", nullptr, nullptr, nullptr, &size));
    Key recreated;
    // The same path but a new key, so root_ goes on referring to the deleted one and the final
    // check needs a newly opened handle.
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\PalTest", recreated));
    EXPECT_EQ(ERROR_SUCCESS, SetA(recreated.get(), "second", REG_DWORD, Bytes(4, 2)));
  }
  Key mine;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "Software\\PalTest", mine));
  // Neither "first" nor the earlier "second" may come back with the new key; one entry is
  // expected, not two.
  EXPECT_EQ(std::vector<std::string>{"second"}, ValueNames(mine.get()));
}

// Four threads write 50 values each into one key at the same time, each through a connection of
// its own, and the count at the end shows whether any write was lost.
TEST_F(Registry, ConcurrentWritersOnSeparateConnectionsLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kValues = 50;
  std::vector<std::thread> threads;
  // Sized before the threads start. Each thread writes only its own element, so no lock is needed,
  // and the elements are read after the join.
  std::vector<LSTATUS> failures(kThreads, ERROR_SUCCESS);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      pal::test::ScopedRegistryConnection connection;
      Key key;
      // The threads race to make this key: whoever comes first creates it and the others open it,
      // so all have to end up with the same one.
      LSTATUS status = Create(HKEY_CURRENT_USER, "Software\\PalTest\\Shared", key);
      // Stops at the first failure and keeps its status, which the check after the join then shows
      // for that thread.
      for (int i = 0; i < kValues && status == ERROR_SUCCESS; ++i) {
        // Thread and number together make the name, from t0-0 to t3-49, so no two writes share a
        // value and the count must be 4 * 50 = 200.
        std::string name = "t";
        name += std::to_string(t);
        name += '-';
        name += std::to_string(i);
        status = SetA(key.get(), name.c_str(), REG_DWORD, Bytes(4, static_cast<BYTE>(i)));
      }
      failures[t] = status;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::vector<LSTATUS>(kThreads, ERROR_SUCCESS), failures);
  Key shared;
  ASSERT_EQ(ERROR_SUCCESS, Open(root_.get(), "Shared", shared));
  DWORD values = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(shared.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                            nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(kThreads * kValues), values);
}

TEST(RegistryStore, EnvironmentChoosesTheDirectoryAndItIsPrivate) {
  pal::test::ScopedRegistryStore scope;  // restores the selection and removes the directory
  // Neither of the two levels is there yet, so both have to be made along with the store.
  const std::string directory = scope.Directory() + "/nested/store";
  const char* previous = std::getenv("PAL_REGISTRY_DIR");
  // A copy, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string saved = previous != nullptr ? previous : "";
  // Has to be set before the store is selected, since the selection is expected to pick the
  // directory up from here.
  ASSERT_EQ(0, setenv("PAL_REGISTRY_DIR", directory.c_str(), 1));
  pal::test::UseRegistryStore("");
  EXPECT_EQ(directory, pal::test::RegistryStoreDirectory());
  {
    Key key;
    EXPECT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\Env", key));
  }
  // A variable that was not set is removed again and not left empty, so later tests see the
  // environment as it was.
  if (previous != nullptr) {
    setenv("PAL_REGISTRY_DIR", saved.c_str(), 1);
  } else {
    unsetenv("PAL_REGISTRY_DIR");
  }
  pal::test::CloseRegistryStore();
  struct stat info {};
  ASSERT_EQ(0, stat(directory.c_str(), &info));
  // Only the owner may read, write or enter the directory; the mask drops the file type bits that
  // st_mode also carries.
  EXPECT_EQ(0700u, info.st_mode & 0777u);
  EXPECT_TRUE(std::filesystem::exists(directory + "/registry.db"));
}

// Goes through opens, reads, listings and deletions with no store on disk and checks that none of
// them makes one; then a single write has to.
TEST(RegistryStore, ReadingAMissingStoreSeesAnEmptyRegistryAndCreatesNothing) {
  pal::test::ScopedRegistryStore scope;  // restores the selection and removes the directory
  const std::string directory = scope.Directory() + "/missing";
  pal::test::UseRegistryStore(directory);
  Key software;
  // Succeeds with no file behind it and even with full rights: asking for the right to write does
  // not count as a write.
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "SOFTWARE", software, KEY_ALL_ACCESS));
  {
    Key missing;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Jyvex", missing));
    DWORD type = 0;
    Bytes data;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), GetA(software.get(), "absent", type, data));
    // The machine's SOFTWARE key and the 32-bit tree below it exist in an empty registry, while
    // the current user's root has no subkeys.
    EXPECT_EQ(std::vector<std::string>{"WOW6432Node"}, SubKeys(software.get()));
    EXPECT_EQ(std::vector<std::string>{}, ValueNames(software.get()));
    EXPECT_EQ(std::vector<std::string>{}, SubKeys(HKEY_CURRENT_USER));
    // Deletions are changes too, but with nothing to delete they must fail without making a store
    // first.
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), RegDeleteValueA(software.get(), "absent"));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), RegDeleteKeyA(HKEY_CURRENT_USER, "Software"));
  }
  EXPECT_FALSE(std::filesystem::exists(directory));

  // A write creates the store, also through a key opened while there was none.
  ASSERT_EQ(ERROR_SUCCESS, SetA(software.get(), "written", REG_DWORD, Bytes(4, 7)));
  EXPECT_TRUE(std::filesystem::exists(directory + "/registry.db"));
  pal::test::CloseRegistryStore();
  // Reads the value back in two ways, starting from the handle opened while there was no store and
  // from the root, so both must lead to the same saved key.
  for (HKEY key : {software.get(), HKEY_LOCAL_MACHINE}) {
    Key reopened;
    ASSERT_EQ(ERROR_SUCCESS, Open(key, key == HKEY_LOCAL_MACHINE ? "SOFTWARE" : "", reopened));
    DWORD type = 0;
    Bytes data;
    EXPECT_EQ(ERROR_SUCCESS, GetA(reopened.get(), "written", type, data));
    EXPECT_EQ(Bytes(4, 7), data);
  }
}

// ---------------------------------------------------------------------------
// What is at the store's name
// ---------------------------------------------------------------------------

// What a folder holds, as the files' owner could tell it changed: each name with its kind and
// mode, and a file's size and bytes (as a hash) or a link's target.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  // Sorted by name, so two snapshots compare equal whatever order the directory is listed in.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat info {};
    const std::string path = entry.path().string();
    // lstat describes a link itself and not its target, so replacing a link by a file shows. An
    // entry that cannot be examined is left out.
    if (lstat(path.c_str(), &info) != 0) continue;
    std::string text = std::to_string(info.st_mode);
    if (S_ISLNK(info.st_mode)) {
      text += " -> " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      // Only regular files are opened for their bytes; opening a pipe, which one of the cases
      // below makes, would block until something wrote to it.
      std::ifstream in(path, std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      // The hash serves to compare snapshots within one run only; std::hash promises no stable
      // value beyond that.
      text += " " + std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
    }
    entries[entry.path().filename().string()] = text;
  }
  return entries;
}

void PutFile(const std::string& path, const std::string& bytes, mode_t mode) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before its mode changes, even when that mode would forbid writing.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  // Sets the mode explicitly, since the one a new file gets depends on the process's umask.
  ASSERT_EQ(0, chmod(path.c_str(), mode)) << path;
}

// Follows links and keeps the permission bits with the set-id and sticky bits; 0 stands for a path
// that cannot be examined.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Makes a store in `directory` holding HKCU\Software\Kept with the value "v" = 7, and leaves it
// with `mode`, closed.
void MakeStore(const std::string& directory, mode_t mode) {
  // This changes the selected store for the whole test, so a caller has to select its own again
  // afterwards.
  pal::test::UseRegistryStore(directory);
  {
    Key kept;
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\Kept", kept));
    ASSERT_EQ(ERROR_SUCCESS, SetA(kept.get(), "v", REG_DWORD, Bytes(4, 7)));
  }
  // The block above has closed the key, and this closes the store, so the mode set next is the
  // last thing done to the file.
  pal::test::CloseRegistryStore();
  ASSERT_EQ(0, chmod((directory + "/registry.db").c_str(), mode));
}

// Reading never creates, fills or changes a mode through the store's name, whatever another user
// of the folder put there; a write takes only a plain file of ours.
TEST(RegistryStore, ReadingChangesNothingAtTheStoresNameAndWritingRefusesLinks) {
  pal::test::ScopedRegistryStore scope;  // restores the selection and removes the directory
  const std::string elsewhere = scope.Directory() + "/elsewhere";
  const std::string store = scope.Directory() + "/store";
  const std::string name = store + "/registry.db";
  // Each case prepares a folder and gives two results: what a read reports and what a write
  // reports. The loop below runs the same steps for all of them.
  const struct Case {
    const char* what;
    // Puts something at `name`, and may fill `elsewhere`.
    void (*arrange)(const std::string& name, const std::string& elsewhere);
    LSTATUS read;   // of a missing key
    LSTATUS write;  // of a new key
  } cases[] = {
      {"a link to an empty file",
       [](const std::string& name, const std::string& elsewhere) {
         PutFile(elsewhere + "/empty", "", 0644);
         ASSERT_EQ(0, symlink((elsewhere + "/empty").c_str(), name.c_str()));
       },
       ERROR_CANTOPEN, ERROR_CANTOPEN},
      {"a link to a file of bytes",
       [](const std::string& name, const std::string& elsewhere) {
         PutFile(elsewhere + "/notes.txt", "not a store\n", 0640);
         ASSERT_EQ(0, symlink((elsewhere + "/notes.txt").c_str(), name.c_str()));
       },
       ERROR_CANTOPEN, ERROR_CANTOPEN},
      {"a link to a store",
       [](const std::string& name, const std::string& elsewhere) {
         // The target is a proper store, so only the link can be the reason for the refusal.
         MakeStore(elsewhere, 0644);
         ASSERT_EQ(0, symlink((elsewhere + "/registry.db").c_str(), name.c_str()));
       },
       ERROR_CANTOPEN, ERROR_CANTOPEN},
      {"a dangling link",
       [](const std::string& name, const std::string& elsewhere) {
         // The target does not exist. A write that followed the link would create it, and the
         // snapshot of the other folder would show the new file.
         ASSERT_EQ(0, symlink((elsewhere + "/none").c_str(), name.c_str()));
       },
       ERROR_CANTOPEN, ERROR_CANTOPEN},
      {"a second name of a file",
       [](const std::string& name, const std::string& elsewhere) {
         // A hard link cannot be told from the file itself by its kind. Reading the empty file
         // finds no keys, but a write is refused, since it would change the file under its other
         // name as well.
         PutFile(elsewhere + "/shared", "", 0644);
         ASSERT_EQ(0, link((elsewhere + "/shared").c_str(), name.c_str()));
       },
       ERROR_FILE_NOT_FOUND, ERROR_CANTOPEN},
      {"a folder",
       [](const std::string& name, const std::string&) { std::filesystem::create_directory(name); },
       ERROR_CANTOPEN, ERROR_CANTOPEN},
      // Beside a store, the names SQLite writes by name even while reading.
      {"a second name of a file at the shared-memory index",
       [](const std::string& name, const std::string& elsewhere) {
         // Here the store itself is a proper one in the folder of name; what is wrong is the file
         // placed beside it, so even reading is refused.
         MakeStore(std::filesystem::path(name).parent_path().string(), 0600);
         PutFile(elsewhere + "/kept", "kept bytes", 0644);
         ASSERT_EQ(0, link((elsewhere + "/kept").c_str(), (name + "-shm").c_str()));
       },
       ERROR_CANTOPEN, ERROR_CANTOPEN},
      {"a second name of an empty file at the log",
       [](const std::string& name, const std::string& elsewhere) {
         MakeStore(std::filesystem::path(name).parent_path().string(), 0600);
         PutFile(elsewhere + "/open", "", 0666);
         ASSERT_EQ(0, link((elsewhere + "/open").c_str(), (name + "-wal").c_str()));
       },
       ERROR_CANTOPEN, ERROR_CANTOPEN},
      {"a pipe at the log",
       [](const std::string& name, const std::string&) {
         MakeStore(std::filesystem::path(name).parent_path().string(), 0600);
         // A pipe would block whoever opens it to read, so the refusal must come without waiting
         // on it.
         ASSERT_EQ(0, mkfifo((name + "-wal").c_str(), 0600));
       },
       ERROR_CANTOPEN, ERROR_CANTOPEN},
      {"an empty file",
       [](const std::string& name, const std::string&) { PutFile(name, "", 0644); },
       ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are made anew for each case, so nothing arranged or written by the case before
    // is left in them.
    std::filesystem::remove_all(elsewhere);
    std::filesystem::remove_all(store);
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(store);
    c.arrange(name, elsewhere);
    // Comes after arrange, because the cases that call MakeStore select a store themselves.
    pal::test::UseRegistryStore(store);
    // Taken once everything is arranged and before the first call, so any difference later comes
    // from the registry calls alone.
    const auto storeBefore = Snapshot(store);
    const auto elsewhereBefore = Snapshot(elsewhere);

    Key key;
    EXPECT_EQ(c.read, Open(HKEY_CURRENT_USER, "Software\\Kept", key));
    DWORD size = 0;
    const LSTATUS query = RegQueryValueExA(HKEY_LOCAL_MACHINE, "absent", nullptr, nullptr, nullptr, &size);
    // A store that cannot be opened fails a query on a root with the same error as the open above;
    // otherwise the value is merely missing.
    EXPECT_EQ(c.read == ERROR_CANTOPEN ? c.read : static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), query);
    // The listing is not compared. It is there so that enumeration, too, has had its chance to
    // change something on disk.
    SubKeys(HKEY_CURRENT_USER);
    // Closing comes before the comparison, so whatever closing does to the files is covered as
    // well.
    pal::test::CloseRegistryStore();
    EXPECT_EQ(storeBefore, Snapshot(store));
    EXPECT_EQ(elsewhereBefore, Snapshot(elsewhere));

    Key created;
    EXPECT_EQ(c.write, Create(HKEY_CURRENT_USER, "Software\\New", created));
    pal::test::CloseRegistryStore();
    // Holds whether the write succeeded or not: nothing outside the store's folder may change.
    EXPECT_EQ(elsewhereBefore, Snapshot(elsewhere));
    if (c.write == ERROR_SUCCESS) {
      // A plain file of ours becomes the store, private.
      EXPECT_GT(std::filesystem::file_size(name), 0u);
      // PutFile gave the file 0644, so becoming a store has to take the rights of group and others
      // away.
      EXPECT_EQ(0600u, ModeOf(name));
    } else {
      // A refused write leaves the folder as it was, including the thing standing at the store's
      // name.
      EXPECT_EQ(storeBefore, Snapshot(store));
    }
  }
}

// A store is read without changing its file; its first change connects again to write, and keys
// opened while reading go on working across that.
TEST(RegistryStore, AStoreIsReadWithoutChangeAndWrittenThroughKeysOpenedBefore) {
  pal::test::ScopedRegistryStore scope;  // restores the selection and removes the directory
  const std::string store = scope.Directory() + "/store";
  const std::string name = store + "/registry.db";
  // The wide mode serves as a marker: it must still be there after reading and be narrowed by the
  // first write.
  MakeStore(store, 0644);
  std::ifstream in(name, std::ios::binary);
  // The whole file is kept here, to be compared byte for byte after the reads below.
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});

  pal::test::UseRegistryStore(store);
  Key kept;
  // Full rights are asked for now because the later write goes through this same handle, but
  // opening it must not change the file yet.
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "Software\\Kept", kept, KEY_ALL_ACCESS));
  DWORD type = 0;
  Bytes data;
  ASSERT_EQ(ERROR_SUCCESS, GetA(kept.get(), "v", type, data));
  EXPECT_EQ(Bytes(4, 7), data);
  EXPECT_EQ(std::vector<std::string>{"Software"}, SubKeys(HKEY_CURRENT_USER));
  EXPECT_EQ(0644u, ModeOf(name));
  {
    std::ifstream again(name, std::ios::binary);
    EXPECT_EQ(bytes, std::string(std::istreambuf_iterator<char>(again), {}));
  }

  // The first change, made through a key opened while the store was only being read.
  ASSERT_EQ(ERROR_SUCCESS, SetA(kept.get(), "w", REG_DWORD, Bytes(4, 8)));
  EXPECT_EQ(0600u, ModeOf(name));
  // The old value is still there beside the new one, so the handle still refers to the same key
  // after the change to writing.
  EXPECT_EQ((std::vector<std::string>{"v", "w"}), ValueNames(kept.get()));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(kept.get(), "v"));
  // Closed and opened once more, so the last listing comes from the file: "w" was saved and the
  // deletion of "v" was too.
  pal::test::CloseRegistryStore();
  Key reopened;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "Software\\Kept", reopened));
  EXPECT_EQ(std::vector<std::string>{"w"}, ValueNames(reopened.get()));
}


}  // namespace
