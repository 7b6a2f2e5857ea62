// The file storages' readers over outside bytes, with the test classes registered: the bytes go to
// the binary and to the XML storage; a file either opens and its root key loads or fails, or the
// storage refuses it; nothing stays alive.
#include <quindle/core.h>
#include <quindle/file_storage.h>
#include <quindle/test_hooks.h>

#include "fuzz_root.h"
#include "serializable_classes.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using qlfuzz::Check;
using qlfuzz::Root;

// The file the inputs go through, one per process.
const std::string& FilePath() {
  static const std::string path = [] {
    std::string pattern = "/tmp/quindle-storage-fuzz-XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    Check(descriptor >= 0);
    close(descriptor);
    std::atexit([] { unlink(FilePath().c_str()); });
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  IQuindleRoot* root = Root();
  const QlTestHooks& hooks = *QuindleTestHooks();
  const std::size_t blocks = hooks.LiveBlocks(nullptr);
  {
    std::ofstream file(FilePath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Check(file.good());
  }
  for (const tPID pid : {quindle::kPidFileStorage, quindle::kPidXmlStorage}) {
    hOBJECT storage = nullptr;
    Check(root->System()->CreateObject(&storage, quindle::kIidRegistry, pid, 0) == quindle::kOk);
    tDWORD written = 0;
    Check(storage->system->SetPropertyString(&written, quindle::kPropStorageFileName, FilePath().c_str(), 0,
                                             quindle::kCodePageUtf8) == quindle::kOk);
    if (storage->system->CreateObjectDone() >= 0) {
      cSerializable* object = nullptr;
      if (root->LoadSerializable(&object, storage, "", quindle::kAnyClass) >= 0) {
        Check(object != nullptr);
        Check(root->DestroySerializable(object) == quindle::kOk);
      } else {
        Check(object == nullptr);
      }
    }
    Check(storage->system->CloseObject() == quindle::kOk);
  }
  Check(hooks.LiveObjects(nullptr, 0) == 0);
  Check(hooks.LiveBlocks(nullptr) == blocks);
  qltest::StageCalls().clear();
  return 0;
}
