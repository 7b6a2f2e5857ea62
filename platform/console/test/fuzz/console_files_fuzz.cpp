// Bytes as the console host's storage file and container file: a refused file leaves the storage or
// the container as it was; a loaded one, saved and loaded again, saves to the same text.
#include "files.h"
#include "typed_json.h"

#include <component/uvo/rtl/ref.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using uvo::Ref;

// Unlike assert, this also works in builds with NDEBUG, and the fuzzer reports the abort as a
// crash with its input.
void Require(bool condition) {
  if (!condition) std::abort();
}

// The folder the inputs go through, one per process; plain characters, so that it outlives the
// exit handler that removes it.
const char* Folder() {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a literal.
  static char folder[] = "/tmp/console-files-fuzz-XXXXXX";
  // The initializer of a local static runs once, so the folder is made and the exit handler
  // registered on the first call only.
  static const bool made = [] {
    Require(mkdtemp(folder) != nullptr);
    std::atexit([] {
      // rmdir removes only an empty folder, so a further file name used by this fuzzer has to be
      // added here.
      for (const char* name : {"/input.json", "/saved.json"}) unlink((std::string(folder) + name).c_str());
      rmdir(folder);
    });
    return true;
  }();
  (void)made;
  return folder;
}

std::string PathOf(const char* name) { return std::string(Folder()) + name; }

std::string ReadBack(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The storage's keys and sections as text, to see that a refused file changed nothing.
std::string Shape(const mostrel::MemorySettingsStorage& storage) {
  std::string shape;
  storage.ForEachKey([&](const mostrel::SectionKey& key, const QNPAR::Params* params) {
    for (const std::u16string* part : {&key.product, &key.version, &key.section}) {
      // The raw UTF-16 bytes are taken without conversion, so names that are not valid UTF-16
      // still compare exactly.
      shape.append(reinterpret_cast<const char*>(part->data()), part->size() * sizeof(char16_t));
      shape += '/';
    }
    if (params != nullptr) shape += console::WriteParamsJson(*params);
    shape += '\n';
  });
  return shape;
}

Ref<mostrel::MemorySettingsStorage> NewStorage() {
  Ref<mostrel::MemorySettingsStorage> storage;
  mostrel::CreateMemorySettingsStorage(storage.put());
  return storage;
}

Ref<QNPAR::Params> Kept() {
  Ref<QNPAR::Params> params;
  console::ReadParamsJson(R"({"Count": 41, "Name": "kept"})", params.put());
  return params;
}

void StorageFile(const std::string& input) {
  Ref<mostrel::MemorySettingsStorage> storage = NewStorage();
  const Ref<QNPAR::Params> kept = Kept();
  // Starting with one key gives a refused load something to damage; an empty storage would hide a
  // load that clears first.
  storage->PutKey({u"DRUMO", u"5.2.0.0", u"Product"}, kept.get());
  const std::string before = Shape(*storage);
  try {
    console::LoadStorageFile(input, *storage);
  } catch (const console::TypedJsonError&) {
    Require(Shape(*storage) == before);
    return;
  } catch (const std::bad_alloc&) {
    // After running out of memory nothing is checked, neither the old content nor the new.
    return;
  }
  const std::string saved = PathOf("/saved.json");
  console::SaveStorageFile(*storage, saved);
  // Read now, because the second save below overwrites the same file.
  const std::string text = ReadBack(saved);
  Ref<mostrel::MemorySettingsStorage> again = NewStorage();
  // No handler surrounds this load: a saved file that is refused ends the run as a failure.
  console::LoadStorageFile(saved, *again);
  Require(Shape(*again) == Shape(*storage));
  console::SaveStorageFile(*again, saved);
  Require(ReadBack(saved) == text);
}

void ParamsFile(const std::string& input) {
  const Ref<QNPAR::Params> params = Kept();
  const std::string before = console::WriteParamsJson(*params);
  try {
    console::LoadParamsFile(input, *params);
  } catch (const console::TypedJsonError&) {
    Require(console::WriteParamsJson(*params) == before);
    return;
  } catch (const std::bad_alloc&) {
    return;
  }
  const std::string saved = PathOf("/saved.json");
  console::SaveParamsFile(*params, saved);
  // Starts with the same two fields as the first container did, so both loads run over equal
  // content.
  const Ref<QNPAR::Params> again = Kept();
  console::LoadParamsFile(saved, *again);
  Require(console::WriteParamsJson(*again) == console::WriteParamsJson(*params));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = PathOf("/input.json");
  {
    // The block closes the file before the loaders open it, and truncation drops the rest of a
    // longer earlier input.
    std::ofstream file(input, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Require(file.good());
  }
  // Both loaders get the same bytes, and a refusal by the first does not skip the second.
  StorageFile(input);
  ParamsFile(input);
  return 0;
}
