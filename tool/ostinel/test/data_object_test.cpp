#include "data_object/file.h"
#include "data_object/registry.h"
#include "data_object/value_provider.h"
#include "exception.h"
#include "factory.h"
#include "openssl/sha256.h"
#include "truv/gost2012.h"
#include "utils/folder_walk.h"
#include "utils/utils.h"
#include "support/deep_tree.h"
#include "support/test_files.h"

#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/text/base64.h>
#include <component/uvo/text/conversion.h>
#include "support/temp_directory.h"

#include <pal/registry.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostinel {
namespace {

using manifest::CheckType;
using manifest::RegistryType;

std::string Base64(const uvo::types::byte_vector_t& bytes) {
  return std::string(uvo::text::EncodeBase64(bytes).view());
}

// The message of the FileException or RegistryException `action` throws, checked for its source.
template <class E>
std::string MessageOf(const std::function<void()>& action, const char* source) {
  try {
    action();
  } catch (const E& exception) {
    EXPECT_STREQ(exception.File(), source);
    return GetCurrentExceptionText();
  } catch (...) {
    return "unexpected exception: " + GetCurrentExceptionText();
  }
  return "nothing thrown";
}

std::string FileMessageOf(const std::function<void()>& action) {
  return MessageOf<FileException>(action, "tool/ostinel/source/data_object/file");
}

std::string RegistryMessageOf(const std::function<void()>& action) {
  return MessageOf<RegistryException>(action, "tool/ostinel/source/data_object/registry");
}

// The raw bytes as text, for comparisons.
std::string RawOf(const std::shared_ptr<IDataObject>& object) {
  uvo::types::byte_vector_t value = test::MakeBytes("stale");
  value_provider::Raw().GetValue(object, value);
  return std::string(value.begin(), value.end());
}

class FileObject : public ::testing::Test {
 protected:
  std::shared_ptr<IDataObject> Make(const std::string& path) {
    return std::make_shared<File>(uvo::text::MultiByteToWide(path));
  }
  std::string AccessText(const std::string& path, uvo::result_t reason) {
    return "Can't read or access file '" + path + "'. Reason: " + std::string(uvo::GetResultCodeText(reason));
  }

  uvo::test::TempDirectory m_directory;
};

TEST_F(FileObject, ExistsAnswersForFilesAndDirectoriesAndNotForMissingOnes) {
  test::Put(m_directory.File("present"), "content");
  EXPECT_TRUE(Make(m_directory.File("present"))->Exists());
  EXPECT_TRUE(Make(m_directory.Path())->Exists());
  // File not found and path not found are both answers.
  EXPECT_FALSE(Make(m_directory.File("missing"))->Exists());
  EXPECT_FALSE(Make(m_directory.File("missing/child"))->Exists());
  EXPECT_FALSE(Make(m_directory.File("present/child"))->Exists());
}

TEST_F(FileObject, ExistsThrowsForOtherFailuresInsteadOfAnsweringFalse) {
  // A name too long for the file system: neither "not found" nor "path not found".
  const std::string tooLong = m_directory.File(std::string(300, 'n'));
  const std::string message = FileMessageOf([&] { Make(tooLong)->Exists(); });
  EXPECT_EQ(message.rfind("Can't read or access file '" + tooLong + "'. Reason: ", 0), 0u) << message;
}

TEST_F(FileObject, OpenReadsTheFileAndTurnsEveryFailureIntoTheFileMessage) {
  test::Put(m_directory.File("present"), std::string("a\0b", 3));
  EXPECT_EQ(RawOf(Make(m_directory.File("present"))), std::string("a\0b", 3));

  const std::string missing = m_directory.File("missing");
  EXPECT_EQ(FileMessageOf([&] { Make(missing)->Open(); }), AccessText(missing, uvo::eFileNotFound));
  const std::string directory = m_directory.Path();
  EXPECT_EQ(FileMessageOf([&] { Make(directory)->Open(); }),
            AccessText(directory, uvo::eAccessDenied) + " (it is a directory)");
  {
    const pal::test::ScopedFailure failure("CreateFileW", ERROR_SHARING_VIOLATION);
    EXPECT_EQ(FileMessageOf([&] { Make(m_directory.File("present"))->Open(); }),
              AccessText(m_directory.File("present"), uvo::eSharingViolation));
  }
}

// A file whose path passes the system's path length is reached as any other: checks and walks
// never pass it over.
TEST_F(FileObject, AFileBeyondThePathLengthIsReachedLikeAnyOther) {
  test::PutDeep(m_directory.Path(), test::DeepFile(25), "deep");
  const std::string deep = m_directory.File(test::DeepFile(25));
  ASSERT_GT(deep.size(), std::size_t{PATH_MAX});
  EXPECT_TRUE(Make(deep)->Exists());
  EXPECT_EQ(RawOf(Make(deep)), "deep");
  // Backslashes separate there too.
  std::string backslashed = deep;
  for (std::size_t at = m_directory.Path().size() + 1; at < backslashed.size(); ++at)
    if (backslashed[at] == '/') backslashed[at] = '\\';
  EXPECT_EQ(RawOf(Make(backslashed)), "deep");

  const std::string folder = m_directory.File(test::DeepFolder(25));
  EXPECT_EQ(FileMessageOf([&] { Make(folder)->Open(); }),
            AccessText(folder, uvo::eAccessDenied) + " (it is a directory)");

  const std::string missing = m_directory.File(test::DeepFolder(25) + "/missing");
  EXPECT_FALSE(Make(missing)->Exists());
  EXPECT_EQ(FileMessageOf([&] { Make(missing)->Open(); }), AccessText(missing, uvo::eFileNotFound));
  // A folder missing early on the way, where the path is cut into pieces, is no answer: whatever
  // stood in its place would not be the file, so every use fails with that folder's error.
  const std::string pathMissing = m_directory.File("none/" + test::DeepFile(25));
  const std::string cut = pathMissing.substr(0, pathMissing.rfind('/', PATH_MAX / 2));
  const std::string gone = "Can't read or access file '" + pathMissing + "'. Reason: Can't open directory '" + cut +
                           "' on its way. Reason: No such file or directory";
  EXPECT_EQ(FileMessageOf([&] { Make(pathMissing)->Exists(); }), gone);
  EXPECT_EQ(FileMessageOf([&] { Make(pathMissing)->Open(); }), gone);
}

// A path counted in UTF-16 units may be short while its UTF-8 bytes pass the path length: it is
// reached through its folders all the same, not refused as too long.
TEST_F(FileObject, AFileWhoseNameIsLongOnlyInBytesIsReachedLikeAnyOther) {
  // 20 folders of 80 three-byte characters: under 1,700 units, over 4,800 bytes.
  std::string name;
  for (int i = 0; i < 80; ++i) name += "\xe6\xbc\xa2";
  std::string relative;
  for (int i = 0; i < 20; ++i) relative += name + "/";
  relative += "f.txt";
  test::PutDeep(m_directory.Path(), relative, "deep");
  const std::string deep = m_directory.File(relative);
  ASSERT_GT(deep.size(), std::size_t{PATH_MAX});
  ASSERT_LT(uvo::text::MultiByteToWide(deep).size(), std::size_t{PATH_MAX / 2});
  EXPECT_TRUE(utils::ReachablePath(uvo::text::MultiByteToWide(deep)).Reached());
  EXPECT_EQ(FileMessageOf([&] { if (!Make(deep)->Exists()) throw std::runtime_error("not found"); }),
            "nothing thrown");
  EXPECT_EQ(RawOf(Make(deep)), "deep");
}

// Without a descriptor for each folder on the way a long path is not reached, and says why: it
// never stands for the last folder that could be opened, nor answers "not found". Every check of a
// file goes through here: its existence, its absence and its content alike fail.
TEST_F(FileObject, ALongPathIsNotReachedWithoutDescriptorsForItsWay) {
  test::PutDeep(m_directory.Path(), test::DeepFile(25), "deep");
  const std::string deep = m_directory.File(test::DeepFile(25));
  const auto wide = uvo::text::MultiByteToWide(deep);
  // The same failure with descriptors to spare, so that nothing run below meets its first use
  // (which a build with sanitizers checks with descriptors of its own) without any.
  const std::string missing = m_directory.File("none/" + test::DeepFile(25));
  EXPECT_FALSE(utils::ReachablePath(uvo::text::MultiByteToWide(missing)).Reached());

  rlimit limits{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
  int highest = 2;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  rlimit lowered = limits;
  lowered.rlim_cur = static_cast<rlim_t>(highest) + 2;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> taken;
  for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) taken.push_back(fd);
  // One left: the first piece of the path takes it.
  ::close(taken.back());
  taken.pop_back();
  bool reached = true;
  std::string failure;
  {
    const utils::ReachablePath reachable(wide);
    reached = reachable.Reached();
    failure = reachable.Failure();
  }
  for (const int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limits), 0);

  EXPECT_FALSE(reached);
  const std::string tail = "' on its way. Reason: Too many open files";
  EXPECT_EQ(failure.rfind("Can't open directory '" + m_directory.Path() + "/", 0), 0u) << failure;
  EXPECT_TRUE(failure.ends_with(tail)) << failure;
  // The one folder it names is on the way, past the first piece.
  const std::string named = failure.substr(22, failure.size() - 22 - tail.size());
  EXPECT_EQ(deep.rfind(named + "/", 0), 0u) << named;
  EXPECT_GT(named.size(), std::size_t{PATH_MAX / 2});
  // And reached with them.
  EXPECT_TRUE(utils::ReachablePath(wide).Reached());
  EXPECT_TRUE(Make(deep)->Exists());
}

// A file is read as far as the size it had when it was opened: one that gives more (grows while it
// is read, or is a kernel file that says it is empty and never ends) or fewer bytes fails, naming
// that, instead of being read without end or hashed as another content than the one measured.
TEST_F(FileObject, AFileIsReadNoFurtherThanItsSizeWhenOpened) {
  const std::string path = m_directory.File("changing");
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"grown", [&] { std::ofstream(path, std::ios::app) << "more"; },
       "File changed while read: it holds more than the 5 bytes its size said when it was opened"},
      {"cut", [&] { std::filesystem::resize_file(path, 2); },
       "File changed while read: it ends at 2 of the 5 bytes its size said when it was opened"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    test::Put(path, "first");
    const uvo::iface_ptr_t<uvo::IIO> opened = Make(path)->Open();
    test.change();
    std::string failure = "nothing thrown";
    try {
      utils::ReadAll(*opened);
    } catch (...) {
      failure = GetCurrentExceptionText();
    }
    EXPECT_EQ(failure, test.reason);
  }
  // The same through both hashers.
  test::Put(path, "first");
  const std::vector<std::shared_ptr<IHash>> hashers{truv::GetGost2012(nullptr), openssl::GetSha256()};
  for (const std::shared_ptr<IHash>& hasher : hashers) {
    const uvo::iface_ptr_t<uvo::IIO> opened = Make(path)->Open();
    std::ofstream(path, std::ios::app) << "more";
    std::string failure = "nothing thrown";
    try {
      hasher->Calculate(*opened);
    } catch (...) {
      failure = GetCurrentExceptionText();
    }
    EXPECT_EQ(failure, "File changed while read: it holds more than the 5 bytes its size said when it was opened");
    test::Put(path, "first");
  }
  // Read to its size, it ends there.
  EXPECT_EQ(RawOf(Make(path)), "first");
}

// A pipe with no writer would hold the read for ever and a device may never end: only regular
// files are read, the others fail once opened, before a byte is read.
TEST_F(FileObject, OnlyRegularFilesAreOpenedForReading) {
  const std::string fifo = m_directory.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = m_directory.File("zero");
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const std::string& path : {fifo, zero}) {
    EXPECT_TRUE(Make(path)->Exists());
    EXPECT_EQ(FileMessageOf([&] { RawOf(Make(path)); }),
              "Can't read or access file '" + path + "'. Reason: Not a regular file (a pipe, socket or device)");
  }
}

class RegistryObject : public ::testing::Test {
 protected:
  static void Set(HKEY root, const char* subkey, const char* name, DWORD type, const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size())),
        ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static std::shared_ptr<IDataObject> Make(const std::string& keyPath, const std::string& valueName,
                                           RegistryType type) {
    return std::make_shared<Registry>(uvo::text::MultiByteToWide(keyPath), uvo::text::MultiByteToWide(valueName), type);
  }

  uvo::test::TempDirectory m_directory;
  pal::test::ScopedRegistryStore m_store{m_directory.Path()};
};

TEST_F(RegistryObject, RootPrefixesMatchExactlyAfterLeadingBackslashes) {
  Set(HKEY_LOCAL_MACHINE, "Software\\Tool", "Name", REG_SZ, std::string("on\0", 3));
  Set(HKEY_CURRENT_USER, "Software\\Tool", "Name", REG_SZ, std::string("user\0", 5));
  struct Case {
    const char* keyPath;
    const char* value;
  };
  for (const Case& c : {Case{"HKLM\\Software\\Tool", "on"}, Case{"HKEY_LOCAL_MACHINE\\Software\\Tool", "on"},
                        Case{"\\\\HKLM\\Software\\Tool", "on"}, Case{"HKCU\\Software\\Tool", "user"},
                        Case{"HKEY_CURRENT_USER\\software\\tool", "user"}}) {
    const auto object = Make(c.keyPath, "Name", RegistryType::Sz);
    EXPECT_TRUE(object->Exists()) << c.keyPath;
    EXPECT_EQ(RawOf(object), std::string(c.value) + std::string(1, 0)) << c.keyPath;
  }
  // The message names the path without its leading backslashes.
  for (const auto& [keyPath, shown] :
       {std::pair{"hklm\\Software\\Tool", "hklm\\Software\\Tool"}, std::pair{"HKLM", "HKLM"},
        std::pair{"\\\\HKLMSoftware", "HKLMSoftware"}, std::pair{"Software\\Tool", "Software\\Tool"}}) {
    const auto object = Make(keyPath, "Name", RegistryType::Sz);
    const std::string expected = std::string("Registry path '") + shown + "' has unknown prefix";
    EXPECT_EQ(RegistryMessageOf([&] { object->Exists(); }), expected);
    EXPECT_EQ(RegistryMessageOf([&] { object->Open(); }), expected);
  }
}

TEST_F(RegistryObject, AKeyPathEqualToAPrefixReadsTheRootKey) {
  Set(HKEY_CURRENT_USER, "", "AtRoot", REG_DWORD, std::string("\x01\x02\x03\x04", 4));
  const auto object = Make("HKCU\\", "AtRoot", RegistryType::Dword);
  EXPECT_TRUE(object->Exists());
  EXPECT_EQ(RawOf(object), std::string("\x01\x02\x03\x04"));
}

TEST_F(RegistryObject, TypesMustMatchTheExpectedOneAndAliasesNeverMatch) {
  Set(HKEY_LOCAL_MACHINE, "Software\\Tool", "Dword", REG_DWORD, std::string(4, '\x07'));
  Set(HKEY_LOCAL_MACHINE, "Software\\Tool", "Qword", REG_QWORD, std::string(8, '\x07'));
  Set(HKEY_LOCAL_MACHINE, "Software\\Tool", "Resources", 8, "list");
  Set(HKEY_LOCAL_MACHINE, "Software\\Tool", "Text", REG_EXPAND_SZ, std::string("%x%\0", 4));
  struct Case {
    const char* name;
    RegistryType expected;
    const char* read;  // null when the read succeeds
  };
  for (const Case& c :
       {Case{"Dword", RegistryType::Dword, nullptr}, Case{"Dword", RegistryType::DwordLittleEndian, "REG_DWORD"},
        Case{"Qword", RegistryType::Qword, nullptr}, Case{"Qword", RegistryType::QwordLittleEndian, "REG_QWORD"},
        Case{"Text", RegistryType::ExpandSz, nullptr}, Case{"Text", RegistryType::Sz, "REG_EXPAND_SZ"},
        Case{"Resources", RegistryType::Binary, "8"}}) {
    const auto object = Make("HKLM\\Software\\Tool", c.name, c.expected);
    if (c.read == nullptr) {
      EXPECT_TRUE(object->Exists()) << c.name;
      continue;
    }
    const std::string expected = std::string("Registry value '") + c.name +
                                 "' in 'HKLM\\Software\\Tool' has unexpected type '" + c.read + "' != expected '" +
                                 manifest::ToString(c.expected) + "'";
    // An existing value of another type is an error, not an answer.
    EXPECT_EQ(RegistryMessageOf([&] { object->Exists(); }), expected);
    EXPECT_EQ(RegistryMessageOf([&] { object->Open(); }), expected);
  }
}

TEST_F(RegistryObject, AMissingValueOrKeyIsAnAnswerToExistsAndAnErrorToOpen) {
  Set(HKEY_LOCAL_MACHINE, "Software\\Tool", "Other", REG_SZ, std::string("x\0", 2));
  for (const auto& [keyPath, name] :
       {std::pair{"HKLM\\Software\\Tool", "Missing"}, std::pair{"HKLM\\Software\\Tool", ""},
        std::pair{"HKLM\\Software\\Absent", "Other"}}) {
    const auto object = Make(keyPath, name, RegistryType::Sz);
    EXPECT_FALSE(object->Exists()) << keyPath << " " << name;
    EXPECT_EQ(RegistryMessageOf([&] { object->Open(); }), std::string("Can't read or access registry value '") + name +
                                                              "' in '" + keyPath +
                                                              "'. Reason: The system cannot find the file specified.");
  }
}

TEST_F(RegistryObject, OtherReadErrorsThrowFromExistsToo) {
  // The performance roots have no store here: the read fails with "invalid handle".
  const auto object = Make("HKPD\\Counters", "Value", RegistryType::Binary);
  const std::string expected =
      "Can't read or access registry value 'Value' in 'HKPD\\Counters'. Reason: The handle is invalid.";
  EXPECT_EQ(RegistryMessageOf([&] { object->Exists(); }), expected);
  EXPECT_EQ(RegistryMessageOf([&] { object->Open(); }), expected);
}

TEST_F(RegistryObject, EachOpenReadsTheValueAgainAndTheDefaultValueHasAnEmptyName) {
  Set(HKEY_LOCAL_MACHINE, "Software\\Tool", "", REG_BINARY, "first");
  const auto object = Make("HKLM\\Software\\Tool", "", RegistryType::Binary);
  EXPECT_EQ(RawOf(object), std::string("first"));
  Set(HKEY_LOCAL_MACHINE, "Software\\Tool", "", REG_BINARY, "second, longer");
  EXPECT_EQ(RawOf(object), std::string("second, longer"));
}

TEST_F(RegistryObject, AnEmptyValueHashesAsTheEmptyMessage) {
  Set(HKEY_LOCAL_MACHINE, "Software\\Tool", "Empty", REG_BINARY, "");
  const auto object = Make("HKLM\\Software\\Tool", "Empty", RegistryType::Binary);
  EXPECT_TRUE(object->Exists());
  EXPECT_TRUE(RawOf(object).empty());
  const auto factory = std::make_shared<Factory>(nullptr);
  uvo::types::byte_vector_t digest;
  factory->CreateValueProvider(CheckType::Sha256)->GetValue(object, digest);
  EXPECT_EQ(Base64(digest), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

TEST(ValueProviders, TheFactoryChoosesEachByCheckType) {
  const uvo::test::TempDirectory directory;
  test::Put(directory.File("empty"), "");
  test::Put(directory.File("abc"), "abc");
  const auto factory = std::make_shared<Factory>(nullptr);
  const auto empty = factory->CreateFile(uvo::text::MultiByteToWide(directory.File("empty")));
  const auto abc = factory->CreateFile(uvo::text::MultiByteToWide(directory.File("abc")));
  struct Case {
    CheckType type;
    std::shared_ptr<IDataObject> object;
    const char* base64;
  };
  for (const Case& c :
       {Case{CheckType::Exists, abc, ""}, Case{CheckType::NotExists, abc, ""}, Case{CheckType::Value, abc, "YWJj"},
        Case{CheckType::Sha256, abc, "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        // The library's digest bytes, least significant first.
        Case{CheckType::Gost2012, empty, "P1OaIT6XyALMIp1HTGqjKoJaNgsqkzqUn9klII2c4bs="}}) {
    uvo::types::byte_vector_t value = test::MakeBytes("stale");
    factory->CreateValueProvider(c.type)->GetValue(c.object, value);
    EXPECT_EQ(Base64(value), c.base64) << manifest::ToString(c.type);
  }
  try {
    factory->CreateValueProvider(static_cast<CheckType>(7));
    ADD_FAILURE() << "an unknown check type was accepted";
  } catch (const Exception&) {
    EXPECT_EQ(GetCurrentExceptionText(), "Unknown check type 7");
  }
}

TEST(ValueProviders, ReadFailuresReachTheCallerUnchanged) {
  const uvo::test::TempDirectory directory;
  const std::string missing = directory.File("missing");
  const auto object = std::make_shared<File>(uvo::text::MultiByteToWide(missing));
  const std::string expected =
      "Can't read or access file '" + missing + "'. Reason: " + std::string(uvo::GetResultCodeText(uvo::eFileNotFound));
  uvo::types::byte_vector_t value;
  EXPECT_EQ(FileMessageOf([&] { value_provider::Raw().GetValue(object, value); }), expected);
  EXPECT_EQ(FileMessageOf([&] {
              const auto factory = std::make_shared<Factory>(nullptr);
              factory->CreateValueProvider(CheckType::Gost2012)->GetValue(object, value);
            }),
            expected);
  // Empty never opens the object.
  value = test::MakeBytes("stale");
  value_provider::Empty().GetValue(object, value);
  EXPECT_TRUE(value.empty());
}

}  // namespace
}  // namespace ostinel
