// The built-in byte streams of IID_IO: files (plug-in 3) and memory (plug-in 63002), reached the
// way plug-ins reach them.
#include <quindle/core.h>
#include <quindle/file_enumerator.h>
#include <quindle/file_storage.h>
#include <quindle/io.h>
#include <quindle/registry.h>
#include <quindle/test_hooks.h>

#include <pal/test_hooks.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quindle;
namespace fs = std::filesystem;

// Exercises file and memory streams, the file enumerator and the XML storage through objects
// created from the root, with a fresh temporary folder for each test. An object is created, given
// its properties, completed with CreateObjectDone, used and closed; OpenFile bundles the steps up
// to completion for files. Contents and Write reach the disk through the standard library, so they
// show a file's state independently of the stream under test. The fixture holds only the root and
// the folder, so each test closes its own objects before TearDown unloads the root.
class QuindleIo : public ::testing::Test {
 protected:
  void SetUp() override {
    QuindleTestHooks()->Reset();
    ASSERT_EQ(QuindleLoad(&root_, kQuindleVersion, 0, 0, 0), kOk);
    std::string pattern = (fs::temp_directory_path() / "quindle-io-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a modifiable buffer;
    // folder_ is set only once the folder exists.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    EXPECT_EQ(QuindleUnload(root_), kOk);
    EXPECT_EQ(QuindleTestHooks()->ReportCount(), 0u);
    QuindleTestHooks()->Reset();
    fs::remove_all(folder_);
  }

  // A file object on `path` with the access and mode given (0: left unset), completed.
  tERROR OpenFile(hOBJECT& io, const fs::path& path, tDWORD access, tDWORD mode, tPROPID nameId = kPropIoName) {
    IQuindleSystem& root = *root_->System();
    EXPECT_EQ(root.CreateObject(&io, kIidIO, kPidFileIO, 0), kOk);
    tDWORD size = 0;
    EXPECT_EQ(io->system->SetPropertyString(&size, nameId, path.c_str(), 0, kCodePageUtf8), kOk);
    if (access != 0) {
      EXPECT_EQ(io->system->SetPropertyDword(kPropIoAccess, access), kOk);
    }
    if (mode != 0) {
      EXPECT_EQ(io->system->SetPropertyDword(kPropIoOpenMode, mode), kOk);
    }
    const tERROR done = io->system->CreateObjectDone();
    // An object whose completion failed still has to be closed. Clearing the handle leaves the
    // caller nothing to close, and the completion's status is what it gets back.
    if (done < 0) {
      io->system->CloseObject();
      io = nullptr;
    }
    return done;
  }

  // Valid only for objects created with kIidIO, since the cast checks nothing.
  static IQuindleIO& Io(hOBJECT object) { return *reinterpret_cast<IQuindleIO*>(object); }

  // A file that cannot be opened reads as an empty string.
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The temporary stream closes at the end of the statement, so the text is in the file when this
  // returns.
  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  IQuindleRoot* root_ = nullptr;
  fs::path folder_;
};

TEST_F(QuindleIo, WrittenFileReadsBackAndAShorterRewriteLeavesNoTail) {
  const fs::path path = folder_ / "data.bin";
  // The longer text must come first: 29 bytes and then 5, so a rewrite that kept the old tail
  // would report the wrong size.
  for (const std::string text : {"the first and longer contents", "short"}) {
    hOBJECT writer = nullptr;
    ASSERT_EQ(OpenFile(writer, path, 2, kIoCreateOrReplace), kOk);
    tDWORD count = 0;
    EXPECT_EQ(Io(writer).WriteAt(&count, 0, text.data(), static_cast<tDWORD>(text.size())), kOk);
    EXPECT_EQ(count, text.size());
    // Closing without a Flush still puts the new contents in place, which the reader opened next
    // relies on.
    EXPECT_EQ(writer->system->CloseObject(), kOk);

    hOBJECT reader = nullptr;
    ASSERT_EQ(OpenFile(reader, path, 1, 1), kOk);
    tQWORD size = 0;
    EXPECT_EQ(Io(reader).GetSize(&size, 0), kOk);
    EXPECT_EQ(size, text.size());
    std::string back(text.size(), '\0');
    // A request for exactly the bytes that exist answers kOk; kEndOfData is for requests that
    // reach further.
    EXPECT_EQ(Io(reader).ReadAt(&count, 0, back.data(), static_cast<tDWORD>(back.size())), kOk);
    EXPECT_EQ(back, text);
    // A read reaching past the end answers 0x41 with what it delivered.
    char tail[64] = {};
    EXPECT_EQ(Io(reader).ReadAt(&count, 2, tail, sizeof tail), kEndOfData);
    // For "short", the read from offset 2 delivers the 3 bytes "ort" although 64 were asked for.
    EXPECT_EQ(count, text.size() - 2);
    EXPECT_EQ(std::string(tail, count), text.substr(2));
    // Starting beyond the end is no error either: it answers kEndOfData with a count of zero.
    EXPECT_EQ(Io(reader).ReadAt(&count, 1000, tail, sizeof tail), kEndOfData);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(reader->system->CloseObject(), kOk);
  }
  // Nothing but the file itself is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(QuindleIo, ReplacingWriteKeepsTheOldFileUntilFlush) {
  const fs::path path = folder_ / "data.bin";
  Write(path, "old contents");
  hOBJECT writer = nullptr;
  // The name goes in through the alternative property here, and access 3 lets the same object read
  // back what it wrote.
  ASSERT_EQ(OpenFile(writer, path, 3, kIoCreate, kPropIoNameAlt), kOk);
  tDWORD count = 0;
  EXPECT_EQ(Io(writer).WriteAt(&count, 0, "new", 3), kOk);
  EXPECT_EQ(Contents(path), "old contents");
  char back[8] = {};
  // The writer already sees its pending contents, 3 bytes of the 8 requested, while the path still
  // holds the old ones.
  EXPECT_EQ(Io(writer).ReadAt(&count, 0, back, sizeof back), kEndOfData);
  EXPECT_EQ(std::string(back, count), "new");
  EXPECT_EQ(Io(writer).Flush(), kOk);
  EXPECT_EQ(Contents(path), "new");
  // After the flush, writes go to the file itself.
  EXPECT_EQ(Io(writer).WriteAt(&count, 3, "er", 2), kOk);
  EXPECT_EQ(writer->system->CloseObject(), kOk);
  EXPECT_EQ(Contents(path), "newer");
}

TEST_F(QuindleIo, FailedWriteLeavesTheOldFile) {
  const fs::path path = folder_ / "data.bin";
  Write(path, "old contents");
  hOBJECT writer = nullptr;
  ASSERT_EQ(OpenFile(writer, path, 2, kIoCreateOrReplace), kOk);
  tDWORD count = 0;
  EXPECT_EQ(Io(writer).WriteAt(&count, 0, "new", 3), kOk);
  {
    // The injected failure covers this block only. The Flush below runs without it, so its error
    // shows that the object remembers the failed write.
    pal::test::ScopedFailure full("WriteFile", ERROR_DISK_FULL);
    EXPECT_LT(Io(writer).WriteAt(&count, 3, " and more", 9), 0);
  }
  // Neither the flush nor the close puts the broken contents in place.
  EXPECT_LT(Io(writer).Flush(), 0);
  // Closing answers kOk even though the new contents are dropped, so only the write and the flush
  // tell the caller of the loss.
  EXPECT_EQ(writer->system->CloseObject(), kOk);
  EXPECT_EQ(Contents(path), "old contents");
  // The abandoned contents leave no second file in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(QuindleIo, AccessSetAfterCompletionReopensForWritingInPlace) {
  const fs::path path = folder_ / "data.bin";
  Write(path, "abcdef");
  hOBJECT io = nullptr;
  ASSERT_EQ(OpenFile(io, path, 1, 1), kOk);
  tDWORD count = 0;
  EXPECT_EQ(Io(io).WriteAt(&count, 0, "X", 1), kErrReadOnly);
  EXPECT_EQ(Io(io).SetSize(0), kErrReadOnly);
  // Changing the access on a completed object lifts the refusals seen just above, without a new
  // object or a lost file.
  EXPECT_EQ(io->system->SetPropertyDword(kPropIoAccess, 3), kOk);
  tDWORD access = 0;
  tDWORD size = 0;
  EXPECT_EQ(io->system->GetProperty(&size, kPropIoAccess, &access, sizeof access), kOk);
  EXPECT_EQ(access, 3u);
  EXPECT_EQ(Io(io).WriteAt(&count, 2, "XY", 2), kOk);
  // A write past the end fills the gap with zeros.
  EXPECT_EQ(Io(io).WriteAt(&count, 8, "Z", 1), kOk);
  // Six bytes, a gap of two zeros and the Z make 9; the explicit length keeps the embedded zeros
  // from ending the expected string. The file is read while still open, so in-place writes need no
  // flush to show.
  EXPECT_EQ(Contents(path), std::string("abXYef\0\0Z", 9));
  EXPECT_EQ(io->system->CloseObject(), kOk);
}

TEST_F(QuindleIo, RefusedOpensAndAccess) {
  hOBJECT io = nullptr;
  EXPECT_EQ(OpenFile(io, folder_ / "missing", 1, 1), kErrNotFound);
  // The creating modes need the folder: nothing is made elsewhere.
  EXPECT_EQ(OpenFile(io, folder_ / "no" / "file", 2, kIoCreateOrReplace), kErrNotFound);
  EXPECT_FALSE(fs::exists(folder_ / "no"));
  Write(folder_ / "f", "x");
  // The file exists, so the refusal comes from the mode and not from a missing file.
  for (const tDWORD mode : {0x2u, 0x23u, kIoMemoryMode}) {
    EXPECT_EQ(OpenFile(io, folder_ / "f", 1, mode), kErrInvalidArgument) << mode;
  }

  ASSERT_EQ(OpenFile(io, folder_ / "f", 2, 1), kOk);
  EXPECT_EQ(io->system->SetPropertyDword(kPropIoAccess, 4), kErrInvalidArgument);
  char byte = 0;
  // Preset to a nonzero value, so the zero below proves that the refused read sets the count.
  tDWORD count = 7;
  // A read that the access does not allow answers the same kErrReadOnly as a refused write.
  EXPECT_EQ(Io(io).ReadAt(&count, 0, &byte, 1), kErrReadOnly);
  EXPECT_EQ(count, 0u);
  tDWORD pid = 0;
  tDWORD size = 0;
  EXPECT_EQ(io->system->GetProperty(&size, kPropPluginId, &pid, sizeof pid), kOk);
  EXPECT_EQ(pid, kPidFileIO);
  EXPECT_EQ(io->system->CloseObject(), kOk);

  // Without a name there is no file to open.
  IQuindleSystem& root = *root_->System();
  // Created by hand, because OpenFile would set a name.
  ASSERT_EQ(root.CreateObject(&io, kIidIO, kPidFileIO, 0), kOk);
  EXPECT_EQ(io->system->CreateObjectDone(), kErrInvalidArgument);
  EXPECT_EQ(io->system->CloseObject(), kOk);
}

TEST_F(QuindleIo, MemoryStartsEmptyShrinksAndGrowsWithZeros) {
  IQuindleSystem& root = *root_->System();
  hOBJECT io = nullptr;
  ASSERT_EQ(root.CreateObject(&io, kIidIO, kPidMemoryIO, 0), kOk);
  EXPECT_EQ(io->system->SetPropertyDword(kPropIoAccess, 3), kOk);
  EXPECT_EQ(io->system->SetPropertyDword(kPropIoOpenMode, kIoMemoryMode), kOk);
  ASSERT_EQ(io->system->CreateObjectDone(), kOk);
  tQWORD size = 7;
  EXPECT_EQ(Io(io).GetSize(&size, 0), kOk);
  EXPECT_EQ(size, 0u);
  tDWORD count = 0;
  // Writing at offset 2 of an empty stream puts two zeros in front, giving 8 bytes in all.
  EXPECT_EQ(Io(io).WriteAt(&count, 2, "abcdef", 6), kOk);
  char back[10] = {};
  EXPECT_EQ(Io(io).ReadAt(&count, 0, back, sizeof back), kEndOfData);
  EXPECT_EQ(std::string(back, count), std::string("\0\0abcdef", 8));
  EXPECT_EQ(Io(io).SetSize(4), kOk);
  // Growing again after the cut to 4 bytes must yield zeros: the old "cd" may not reappear.
  EXPECT_EQ(Io(io).SetSize(6), kOk);
  EXPECT_EQ(Io(io).ReadAt(&count, 0, back, 6), kOk);
  EXPECT_EQ(std::string(back, count), std::string("\0\0ab\0\0", 6));
  tDWORD pid = 0;
  tDWORD pidSize = 0;
  EXPECT_EQ(io->system->GetProperty(&pidSize, kPropPluginId, &pid, sizeof pid), kOk);
  EXPECT_EQ(pid, kPidMemoryIO);
  EXPECT_EQ(io->system->CloseObject(), kOk);

  // Plug-in id 0 finds the file class first; memory takes only its own mode.
  ASSERT_EQ(root.CreateObject(&io, kIidIO, kPidMemoryIO, 0), kOk);
  // Mode 1 opens files in the tests above, but the memory stream refuses it at completion, not
  // when the property is set.
  EXPECT_EQ(io->system->SetPropertyDword(kPropIoOpenMode, 1), kOk);
  EXPECT_EQ(io->system->CreateObjectDone(), kErrInvalidArgument);
  EXPECT_EQ(io->system->CloseObject(), kOk);
}

// ---- The file enumerator (11, 3) and the XML storage over a byte stream

// The (full name, folder flag) of every entry the mask's enumerator steps to.
std::vector<std::pair<std::string, tDWORD>> Enumerate(IQuindleRoot* root, const std::string& mask) {
  std::vector<std::pair<std::string, tDWORD>> entries;
  hOBJECT enumerator = nullptr;
  EXPECT_EQ(root->System()->CreateObject(&enumerator, kIidFileEnumerator, kPidFileEnumerator, 0), kOk);
  tDWORD size = 0;
  EXPECT_EQ(enumerator->system->SetPropertyString(&size, kPropEnumMask, mask.c_str(), 0, kCodePageUtf8), kOk);
  EXPECT_EQ(enumerator->system->CreateObjectDone(), kOk);
  auto& steps = *reinterpret_cast<IQuindleFileEnumerator*>(enumerator);
  tERROR stepped = kOk;
  // Next comes before the first property read, because it is what steps onto an entry. A mask
  // without matches still completes, and its first Next ends the loop.
  while ((stepped = steps.Next()) >= 0) {
    char name[512] = {};
    EXPECT_EQ(enumerator->system->GetPropertyString(&size, kPropEnumFullName, name, sizeof name, kCodePageUtf8), kOk);
    // Preset to a value that is neither flag, so a property left unwritten would show in the
    // entries.
    tDWORD folder = 7;
    EXPECT_EQ(enumerator->system->GetProperty(&size, kPropEnumIsFolder, &folder, sizeof folder), kOk);
    entries.emplace_back(name, folder);
  }
  // Running out of entries is reported as kErrNotFound; another error ending the loop fails here.
  EXPECT_EQ(stepped, kErrNotFound);
  EXPECT_EQ(enumerator->system->CloseObject(), kOk);
  return entries;
}

TEST_F(QuindleIo, FileEnumeratorStepsThroughTheMatchingEntriesInNameOrder) {
  // Created out of name order, so the sorted result cannot come from the order of creation.
  for (const char* name : {"b1.dat", "a2.dat", "c.txt", "b12.dat"}) Write(folder_ / name, "x");
  fs::create_directory(folder_ / "d3.dat");
  const std::string base = folder_.string() + "\\";
  using Entries = std::vector<std::pair<std::string, tDWORD>>;
  // The folder d3.dat matches like a file and differs only in its flag. "b1.dat" precedes
  // "b12.dat" because the dot sorts before the digit 2.
  EXPECT_EQ(Enumerate(root_, base + "*.dat"),
            (Entries{{base + "a2.dat", 0}, {base + "b1.dat", 0}, {base + "b12.dat", 0}, {base + "d3.dat", 1}}));
  // The question mark stands for exactly one character, which leaves out b12.dat.
  EXPECT_EQ(Enumerate(root_, base + "b?.dat"), (Entries{{base + "b1.dat", 0}}));
  EXPECT_EQ(Enumerate(root_, base + "*.none"), Entries{});
  // A folder that does not exist gives an empty enumeration, not a failed completion.
  EXPECT_EQ(Enumerate(root_, folder_.string() + "/missing/*.dat"), Entries{});
}

TEST_F(QuindleIo, XmlStorageReadsAByteStreamAndStaysReadOnly) {
  IQuindleSystem& root = *root_->System();
  // A storage file with one value, as the file-based XML storage writes it.
  const fs::path file = folder_ / "values.xml";
  hOBJECT written = nullptr;
  ASSERT_EQ(root.CreateObject(&written, kIidRegistry, kPidXmlStorage, 0), kOk);
  tDWORD size = 0;
  ASSERT_EQ(written->system->SetPropertyString(&size, kPropStorageFileName, file.c_str(), 0, kCodePageUtf8), kOk);
  ASSERT_EQ(written->system->SetPropertyDword(kPropRegistryReadOnly, 0), kOk);
  ASSERT_EQ(written->system->CreateObjectDone(), kOk);
  auto& writable = *reinterpret_cast<IQuindleRegistry*>(written);
  // The size of 4 includes the terminator, so the value read back below can be compared as a C
  // string.
  ASSERT_EQ(writable.SetValue(kRegistryRootKey, "name", 1, "abc", 4), kOk);
  // Closed before the loop reads the file's contents.
  ASSERT_EQ(written->system->CloseObject(), kOk);

  // The second round feeds an empty stream, which the storage must refuse as damaged instead of
  // taking it for an empty storage.
  for (const std::string& contents : {Contents(file), std::string()}) {
    hOBJECT memory = nullptr;
    ASSERT_EQ(root.CreateObject(&memory, kIidIO, kPidMemoryIO, 0), kOk);
    ASSERT_EQ(memory->system->CreateObjectDone(), kOk);
    tDWORD count = 0;
    ASSERT_EQ(Io(memory).WriteAt(&count, 0, contents.data(), static_cast<tDWORD>(contents.size())), kOk);
    hOBJECT storage = nullptr;
    ASSERT_EQ(root.CreateObject(&storage, kIidRegistry, kPidXmlStorage, 0), kOk);
    ASSERT_EQ(storage->system->SetPropPtr(kPropStorageIo, memory), kOk);
    if (contents.empty()) {
      EXPECT_EQ(storage->system->CreateObjectDone(), kErrDamaged);
    } else {
      ASSERT_EQ(storage->system->CreateObjectDone(), kOk);
      auto& read = *reinterpret_cast<IQuindleRegistry*>(storage);
      char value[8] = {};
      EXPECT_EQ(read.GetValue(&size, kRegistryRootKey, "name", value, sizeof value), kOk);
      EXPECT_STREQ(value, "abc");
      // Nothing here asked for read-only; a storage over a byte stream refuses writes by itself.
      EXPECT_EQ(read.SetValue(kRegistryRootKey, "other", 1, "x", 2), kErrReadOnly);
    }
    // The storage closes before the stream it was given, and closes with kOk even when its
    // completion failed.
    EXPECT_EQ(storage->system->CloseObject(), kOk);
    EXPECT_EQ(memory->system->CloseObject(), kOk);
  }
}

}  // namespace
