#include "certificate_file.h"

#include "test_text.h"

#include <component/uvo/rtl/result.h>
#include <component/uvo/system/host_paths.h>
#include <component/uvo/text/conversion.h>
#include <quor_server/server.h>
#include <support/scoped_environment.h>
#include <support/temp_directory.h>
#include <support/test_services.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quor_service::test::Bytes;

using quor_service::security::CertificateFile;

std::string Narrow(const uvo::types::u16string_t& text) {
  std::string narrow;
  EXPECT_EQ(uvo::text::Utf16ToMultiByte(text.view(), narrow), uvo::sOk);
  return narrow;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The host's "%Temp%" answered with a folder of the test's choosing.
class FakeExpander final : public uvo::IPathVariableExpander {
 public:
  explicit FakeExpander(std::string temp) : temp_(std::move(temp)) {}
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  uvo::result_t QueryInterface(uvo::iid_t, void**) override { return uvo::eNoInterface; }
  uvo::result_t Expand(const char16_t* text, uvo::types::u16string_t* expanded) override {
    if (std::u16string_view(text) != u"%Temp%") return uvo::eNotFound;
    *expanded = uvo::text::MultiByteToWide(temp_);
    return uvo::sOk;
  }
  std::int32_t RefCount() const { return refs_; }

 private:
  std::string temp_;
  std::atomic<std::int32_t> refs_{1};
};

class CertificateFileTest : public ::testing::Test {
 protected:
  CertificateFileTest() {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    locator_.Set(uvo::IPathVariableExpander::Iid, &expander_);
  }
  ~CertificateFileTest() override {
    EXPECT_EQ(tracer_.RefCount(), 1);
    EXPECT_EQ(expander_.RefCount(), 1);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }

  const std::string& Pem() const { return quor_server::SharedTestPki().selfSigned.certificatePem; }

  uvo::test::TempDirectory temp_;    // the user's, where the files go
  uvo::test::TempDirectory system_;  // the system's temporary folder, where names are made
  uvo::test::ScopedEnvironmentVariable tmpdir_{"TMPDIR", system_.Path()};
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  FakeExpander expander_{temp_.Path() + "/quor/certificates"};
  uvo::test::TestLocator locator_;
};

TEST_F(CertificateFileTest, TheFileHoldsOnlyThePemBlockUnderAGuidNameReadableByTheOwnerOnly) {
  CertificateFile file(&locator_);
  EXPECT_EQ(Narrow(file.TempDirectory()), temp_.Path() + "/quor/certificates");
  EXPECT_TRUE(file.FilePath().empty());

  ASSERT_EQ(file.UpdateCertificate(Bytes("Subject: x\nIssuer: y\n" + Pem() + "trailer\n")), uvo::sOk);
  const std::string path = Narrow(file.FilePath());
  const std::string folder = temp_.Path() + "/quor/certificates";
  ASSERT_EQ(path.substr(0, folder.size() + 1), folder + "/");
  EXPECT_TRUE(std::regex_match(path.substr(folder.size() + 1),
                               std::regex("quor[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  std::string expected = Pem();
  expected.resize(expected.find("-----END CERTIFICATE-----") + 25);
  EXPECT_EQ(ReadFile(path), expected);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(Entries(system_.Path()).empty());
}

TEST_F(CertificateFileTest, EachUpdateReplacesTheFileAndAnEmptyCertificateLeavesNone) {
  const std::string folder = temp_.Path() + "/quor/certificates";
  std::string kept;
  {
    CertificateFile file(&locator_);
    ASSERT_EQ(file.UpdateCertificate(Bytes(Pem())), uvo::sOk);
    const std::string first = Narrow(file.FilePath());
    ASSERT_EQ(file.UpdateCertificate(Bytes(quor_server::SharedTestPki().ca.certificatePem)), uvo::sOk);
    const std::string second = Narrow(file.FilePath());
    EXPECT_NE(first, second);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{second.substr(folder.size() + 1)});
    // A text that begins with the label is stored whole.
    EXPECT_EQ(ReadFile(second), quor_server::SharedTestPki().ca.certificatePem);

    EXPECT_EQ(file.UpdateCertificate({}), uvo::sOk);
    EXPECT_TRUE(file.FilePath().empty());
    bool removalTraced = false;
    for (const auto& line : tracer_.Lines()) {
      if (line.text == "quorcf\tResult of certificate file " + second + " removing = 0x00000000") removalTraced = true;
    }
    EXPECT_TRUE(removalTraced);
    EXPECT_TRUE(Entries(folder).empty());

    ASSERT_EQ(file.UpdateCertificate(Bytes(Pem())), uvo::sOk);
    kept = Narrow(file.FilePath());
    EXPECT_TRUE(std::filesystem::exists(kept));
  }
  // The destructor removes it.
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_TRUE(Entries(folder).empty());
}

TEST_F(CertificateFileTest, ACertificateWithoutPemBlockFailsAndLeavesNoFile) {
  CertificateFile file(&locator_);
  ASSERT_EQ(file.UpdateCertificate(Bytes(Pem())), uvo::sOk);
  const auto& der = quor_server::SharedTestPki().selfSigned.certificateDer;
  EXPECT_EQ(file.UpdateCertificate(uvo::types::byte_vector_t(der.data(), der.data() + der.size())),
            uvo::eInvalidType);
  // An empty file would reach the HTTP client as a trust anchor file.
  EXPECT_TRUE(file.FilePath().empty());
  EXPECT_TRUE(Entries(temp_.Path() + "/quor/certificates").empty());
  bool traced = false;
  for (const auto& line : tracer_.Lines()) {
    if (line.level == uvo::trace::LevelError && line.text.find("quorcf\tCan't create certificate's file") !=
                                                    std::string::npos) {
      traced = true;
    }
  }
  EXPECT_TRUE(traced);
}

TEST_F(CertificateFileTest, AFileThatVanishedIsForgottenAndTheNextUpdateSucceeds) {
  CertificateFile file(&locator_);
  ASSERT_EQ(file.UpdateCertificate(Bytes(Pem())), uvo::sOk);
  std::filesystem::remove(Narrow(file.FilePath()));
  ASSERT_EQ(file.UpdateCertificate(Bytes(Pem())), uvo::sOk);
  EXPECT_TRUE(std::filesystem::exists(Narrow(file.FilePath())));
  ASSERT_EQ(file.UpdateCertificate(Bytes(Pem())), uvo::sOk);
  EXPECT_EQ(Entries(temp_.Path() + "/quor/certificates").size(), 1u);
}

TEST_F(CertificateFileTest, WithoutTheHostsExpanderTheSystemTemporaryFolderServes) {
  locator_.Remove(uvo::IPathVariableExpander::Iid);
  CertificateFile file(&locator_);
  EXPECT_EQ(Narrow(file.TempDirectory()), system_.Path() + "/");
  ASSERT_EQ(file.UpdateCertificate(Bytes(Pem())), uvo::sOk);
  EXPECT_EQ(Entries(system_.Path()).size(), 1u);
}

TEST_F(CertificateFileTest, ASystemTemporaryFolderBeyond260CharactersFailsTheUpdate) {
  const std::string longFolder = system_.Path() + "/" + std::string(260, 'd');
  uvo::test::ScopedEnvironmentVariable tmpdir("TMPDIR", longFolder);
  CertificateFile file(&locator_);
  EXPECT_EQ(file.UpdateCertificate(Bytes(Pem())), uvo::eBufferTooSmall);
  EXPECT_TRUE(file.FilePath().empty());
}

TEST_F(CertificateFileTest, ASystemTemporaryFolderThatIsMissingOrAFileFailsTheUpdate) {
  const std::string missing = system_.Path() + "/missing";
  const std::string plainFile = system_.Path() + "/file";
  std::ofstream(plainFile) << "x";
  for (const std::string& folder : {missing, plainFile}) {
    SCOPED_TRACE(folder);
    uvo::test::ScopedEnvironmentVariable tmpdir("TMPDIR", folder);
    CertificateFile file(&locator_);
    EXPECT_EQ(file.UpdateCertificate(Bytes(Pem())), uvo::ePathNotFound);
    EXPECT_TRUE(file.FilePath().empty());
  }
}

TEST(CertificateFileName, GuidTextIsTheBytesInMemoryOrderGrouped) {
  const unsigned char bytes[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0A, 0x0B, 0xAC, 0xBD, 0xCE, 0xFF};
  EXPECT_EQ(Narrow(CertificateFile::GuidToText(bytes)), "00010203-0405-0607-0809-0A0BACBDCEFF");
}

}  // namespace
