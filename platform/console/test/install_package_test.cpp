/*
 * Checks that InstallPackage gives files back as written and throws the error ids it was told to.
 * ThrownId turns a thrown error into a number, so that each expected failure fits in one
 * comparison.
 */
#include "install_package.h"

#include <gtest/gtest.h>

#include <mostrel/qnerr.h>

#include <cstring>

namespace console {
namespace {

// The error id a call throws, 0 when it returns.
template <class Call>
std::int32_t ThrownId(Call call) {
  try {
    call();
  } catch (QNERR::Error* error) {
    // The id is read before Release, which may free the error.
    const std::int32_t id = error->GetId();
    error->Release();
    return id;
  }
  return 0;
}

TEST(InstallPackageTest, FilesReadBackAsWrittenAndMissingOnesThrow) {
  InstallPackage* const package = InstallPackage::Create();
  QNSTD::MemoryChunk* chunk = nullptr;
  QNSTD_AllocMemoryChunk(3, &chunk);
  std::memcpy(chunk->GetData(), "a=b", 3);
  package->WriteFile(u"Installer.ini", chunk);
  chunk->Release();
  package->WriteFile(u"Install.cfg", nullptr);

  QNSTD::MemoryChunk* read = nullptr;
  package->ReadFile(u"Installer.ini", &read);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(read->GetData()), read->GetSize()), "a=b");
  read->Release();
  // A file written from a null chunk exists and reads as empty text.
  EXPECT_EQ(package->GetFile(u"Install.cfg"), std::string());

  EXPECT_EQ(ThrownId([&] { package->ReadFile(u"other", &read); }), 1186);
  package->SetMissingFileCode(1125);
  EXPECT_EQ(ThrownId([&] { package->ReadFile(u"other", &read); }), 1125);
  // The test never cleared this pointer after releasing the chunk, so null here means the failing
  // ReadFile reset it.
  EXPECT_EQ(read, nullptr);

  package->FailWriteOnce(u"Install.cfg", 1183);
  EXPECT_EQ(ThrownId([&] { package->WriteFile(u"Install.cfg", nullptr); }), 1183);
  // The same write succeeds now: the first attempt used up the planned failure.
  EXPECT_EQ(ThrownId([&] { package->WriteFile(u"Install.cfg", nullptr); }), 0);
  package->FailReadOnce(u"Installer.ini", 1183);
  EXPECT_EQ(ThrownId([&] { package->ReadFile(u"Installer.ini", &read); }), 1183);
  EXPECT_EQ(package->Calls().front(), "write Installer.ini 3");
  package->Release();
}

}  // namespace
}  // namespace console
