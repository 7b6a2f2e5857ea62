/*
 * Drives a console::UpdatesFilesBridge over a real temporary folder and checks what its query and
 * read calls answer. The fixture gives each test a fresh folder with one ten-byte file, and
 * ReadAll walks a file chunk by chunk. One test covers chunk sizes, the call log and refused
 * paths, the other covers answers and errors that are set in advance.
 */
#include "updates_files.h"

#include <mostrel/qnerr.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class UpdatesFilesBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "console-updates-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so folder_ can only be
    // taken from pattern after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "updates" / "list");
    std::ofstream(folder_ / "updates" / "list" / "file.dat", std::ios::binary) << "0123456789";
    bridge_ = console::UpdatesFilesBridge::Create(folder_.string());
  }
  void TearDown() override {
    bridge_->Release();
    fs::remove_all(folder_);
  }

  // The chunks read from offset 0 on until the last, each as (answer, text).
  std::vector<std::pair<std::int32_t, std::string>> ReadAll(const char16_t* path) {
    std::vector<std::pair<std::int32_t, std::string>> chunks;
    std::uint32_t offset = 0;
    // Ten rounds at most, so a bridge that never stops answering kChunkMore fails the comparison
    // instead of hanging the test.
    for (int i = 0; i < 10; ++i) {
      char buffer[4] = {};
      std::uint32_t delivered = 0;
      const std::int32_t answer = bridge_->ReadChunk(path, offset, buffer, sizeof buffer, &delivered);
      chunks.emplace_back(answer, std::string(buffer, delivered));
      if (answer != QNPlugin::kChunkMore) break;
      offset += delivered;
    }
    return chunks;
  }

  fs::path folder_;
  console::UpdatesFilesBridge* bridge_ = nullptr;
};

using Chunks = std::vector<std::pair<std::int32_t, std::string>>;

TEST_F(UpdatesFilesBridgeTest, FilesBelowTheFolderAreReadInChunksAndCallsLogged) {
  QNPlugin::UpdateFileInfo info{0x0100, 0, 0, 0};
  EXPECT_EQ(bridge_->QueryFile(u"updates\\list\\file.dat", &info), 0);
  EXPECT_EQ(ReadAll(u"updates\\list\\file.dat"), (Chunks{{0, "0123"}, {0, "4567"}, {2, "89"}}));
  // The smaller of chunk size and buffer wins: 5 still gives 4, 4 and 2 bytes, while 3 below reads
  // at offsets 0, 3, 6 and 9, the last with one byte.
  bridge_->SetChunkSize(5);
  EXPECT_EQ(ReadAll(u"updates\\list\\file.dat"), (Chunks{{0, "0123"}, {0, "4567"}, {2, "89"}}));
  bridge_->SetChunkSize(3);
  EXPECT_EQ(ReadAll(u"updates\\list\\file.dat"), (Chunks{{0, "012"}, {0, "345"}, {0, "678"}, {2, "9"}}));
  EXPECT_EQ(bridge_->Calls().front(), "query updates\\list\\file.dat 256 0 0");
  EXPECT_EQ(bridge_->Calls()[1], "read updates\\list\\file.dat 0 4");

  // Missing files and paths that leave the folder.
  for (const char16_t* path : {u"updates\\list\\none.dat", u"updates\\..\\..\\etc\\passwd", u"", u"updates\\list/file.dat"}) {
    // The last path differs from the readable one only by its forward slash and is refused too.
    EXPECT_EQ(bridge_->QueryFile(path, &info), 3);
    EXPECT_EQ(ReadAll(path), (Chunks{{3, ""}}));
  }
}

TEST_F(UpdatesFilesBridgeTest, AnswersCountsAndFailuresAreSet) {
  bridge_->SetQueryAnswer(5);
  EXPECT_EQ(bridge_->QueryFile(u"updates\\list\\file.dat", nullptr), 5);
  bridge_->SetChunkAnswer(0, 0u);
  char buffer[4] = {};
  // Starts at 7 so that the 0 expected below proves the bridge wrote the count.
  std::uint32_t delivered = 7;
  EXPECT_EQ(bridge_->ReadChunk(u"updates\\list\\file.dat", 8, buffer, sizeof buffer, &delivered), 0);
  EXPECT_EQ(delivered, 0u);
  bridge_->SetFailure(1183);
  try {
    bridge_->ReadChunk(u"updates\\list\\file.dat", 0, buffer, sizeof buffer, &delivered);
    ADD_FAILURE() << "no error thrown";
  } catch (QNERR::Error* error) {
    EXPECT_EQ(error->GetId(), 1183);
    // The error is thrown as a pointer, so the catcher has to release it.
    error->Release();
  }
  void* out = nullptr;
  bridge_->SetFailure(0);
  EXPECT_TRUE(bridge_->QueryInterface("QNPlugin::IUpdatesFilesBridge", &out));
  static_cast<QNPlugin::IUpdatesFilesBridge*>(out)->Release();
  EXPECT_FALSE(bridge_->QueryInterface("QNPlugin::IHostProductTasks", &out));
  // out still held the released pointer, so null shows that the failed query cleared it.
  EXPECT_EQ(out, nullptr);
}

}  // namespace
