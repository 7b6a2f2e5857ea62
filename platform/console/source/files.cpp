/*
 * Moves settings storages and parameter containers between memory and JSON files. A load parses
 * the whole file into temporaries before it touches its target, so refused content changes
 * nothing; a save builds the whole text before WriteText replaces the file. Storage keys travel as
 * a flat list in which a product comes before its versions and a version before its sections, and
 * both directions depend on that order.
 */
#include "files.h"

#include "text.h"
#include "typed_json.h"

#include <component/uvo/rtl/ref.h>
#include <component/uvo/system/file/file_io.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace console {

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  // Read through the stream itself, so that a failed read (a folder opens, but reads fail) marks it.
  std::string text;
  // The last read is usually short: it fails, yet gcount still tells how much arrived. A file of
  // 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
  char chunk[1 << 16];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) text.append(chunk, static_cast<std::size_t>(file.gcount()));
  // Reaching the end also sets the fail bit, so only the bad bit tells a broken read from a
  // finished one.
  if (file.bad()) throw std::runtime_error("cannot read " + path);
  return text;
}

namespace {

using uvo::Ref;
namespace json = uvo::json;

// A key of the storage; empty names would mean the level above.
std::u16string KeyName(std::string_view utf8) {
  std::optional<std::u16string> wide = TryUtf16(utf8);
  if (!wide || wide->empty() || wide->find(u'\0') != std::u16string::npos) {
    throw TypedJsonError("a storage key is empty or not text");
  }
  return std::move(*wide);
}

// The members of a storage level, which must be an object.
template <class Visit>
void ForEachMember(json::Node* node, const char* level, Visit&& visit) {
  json::Object* object = node != nullptr ? node->AsObject() : nullptr;
  if (object == nullptr) throw TypedJsonError(std::string("a ") + level + " is not a JSON object");
  std::string_view name;
  json::Holder* holder = nullptr;
  for (std::uint32_t i = 0; object->MemberAt(i, &name, &holder) == uvo::sOk; ++i) visit(name, *holder);
}

// The text of a file read by `read`; a refusal of its content names the file.
template <class Read>
void ReadNamed(const std::string& path, Read&& read) {
  // Read outside the try block because ReadText's own error already names the file.
  const std::string text = ReadText(path);
  try {
    read(text);
  } catch (const TypedJsonError& error) {
    throw TypedJsonError(path + ": " + error.what());
  }
}

using StorageKeys = std::vector<std::pair<mostrel::SectionKey, Ref<QNPAR::Params>>>;

// Every key of a storage file's text, each section with its container, in the file's order.
StorageKeys ReadStorageKeys(const std::string& text) {
  json::node_ptr_t<json::Node> tree = ParseJson(text);
  StorageKeys keys;
  ForEachMember(tree.get(), "storage", [&](std::string_view product, json::Node* versions) {
    keys.push_back({{KeyName(product), u"", u""}, nullptr});
    ForEachMember(versions, "product", [&](std::string_view version, json::Node* sections) {
      // The last key may be the product itself or a section of its previous version; both carry
      // the right product. {"A": {"1": {"S": {}}, "2": {}}} gives (A), (A, 1), (A, 1, S), (A, 2),
      // the last one taking A from the section's key.
      keys.push_back({{keys.back().first.product, KeyName(version), u""}, nullptr});
      ForEachMember(sections, "version", [&](std::string_view section, json::Node* content) {
        if (content == nullptr) throw TypedJsonError("a section is null");
        // Starts from the version's key or the section before it, which differ only in the section
        // name replaced next.
        mostrel::SectionKey key = keys.back().first;
        key.section = KeyName(section);
        Ref<QNPAR::Params> params;
        ParamsFromJson(*content, params.put());
        keys.push_back({std::move(key), std::move(params)});
      });
    });
  });
  return keys;
}

json::Object& AddObject(json::Object& parent, const std::u16string& name) {
  json::Holder* holder = nullptr;
  if (UVO_FAILED(parent.Insert(Utf8(name), &holder))) throw std::bad_alloc();
  json::node_ptr_t<json::Object> child = json::NewObject();
  // The reference is taken before release() empties `child`; from then on the parent owns the
  // object, so the result lasts no longer than the parent.
  json::Object& added = *child;
  *holder = child.release();
  return added;
}

}  // namespace

void WriteText(const std::string& path, const std::string& text) {
  const std::optional<std::u16string> widePath = TryUtf16(path);
  if (!widePath) throw std::runtime_error("the path is not UTF-8: " + path);
  uvo::file::ReplacementFile file(uvo::types::u16string_t(widePath->c_str()));
  std::uint32_t written = 0;
  // The size is cut to 32 bits for the call, and the comparison with the full size catches that:
  // 4294967301 bytes would write 5 and throw. Commit runs only after a complete write.
  if (UVO_FAILED(file.File().Write(text.data(), static_cast<std::uint32_t>(text.size()), &written)) ||
      written != text.size() || UVO_FAILED(file.Commit())) {
    throw std::runtime_error("cannot write " + path);
  }
}

void LoadStorageFile(const std::string& path, mostrel::MemorySettingsStorage& storage) {
  // Everything is read before the storage changes.
  StorageKeys keys;
  ReadNamed(path, [&](const std::string& text) { keys = ReadStorageKeys(text); });
  storage.ClearKeys();
  for (const auto& [key, params] : keys) storage.PutKey(key, params.get());
}

void SaveStorageFile(const mostrel::MemorySettingsStorage& storage, const std::string& path) {
  json::node_ptr_t<json::Object> root = json::NewObject();
  json::Object* product = nullptr;
  json::Object* version = nullptr;
  storage.ForEachKey([&](const mostrel::SectionKey& key, const QNPAR::Params* params) {
    if (key.version.empty()) {
      product = &AddObject(*root, key.product);
      // Forgetting the previous product's version makes a section that arrives before its own
      // version throw instead of landing under the wrong product.
      version = nullptr;
    } else if (product == nullptr || (!key.section.empty() && version == nullptr)) {
      throw std::logic_error("the storage gives a key before the keys above it");
    } else if (key.section.empty()) {
      version = &AddObject(*product, key.version);
    } else {
      json::Holder* holder = nullptr;
      if (UVO_FAILED(version->Insert(Utf8(key.section), &holder))) throw std::bad_alloc();
      *holder = ParamsToJson(*params).release();
    }
  });
  // Reached only when the walk has finished, so a key out of order leaves the existing file as it
  // was.
  WriteText(path, WriteJson(*root));
}

void LoadParamsFile(const std::string& path, QNPAR::Params& params) {
  Ref<QNPAR::Params> loaded;
  ReadNamed(path, [&](const std::string& text) { ReadParamsJson(text, loaded.put()); });
  QNSTD::WstrArray names;
  params.GetNames(names);
  for (std::size_t i = 0; i < names.count; ++i) params.DeleteValue(names.items[i]);
  // The same array takes the second list of names, so the first must be freed before it is filled
  // again.
  QNSTD_FreeArrayWSTR(names);
  loaded->GetNames(names);
  try {
    for (std::size_t i = 0; i < names.count; ++i) {
      Ref<QNPAR::Value> value;
      loaded->GetValue(names.items[i], value.put());
      params.AddValue(names.items[i], value.get());
    }
  } catch (...) {
    // The array has no owner that frees it on unwinding, so a failed copy frees it here and the
    // normal path below.
    QNSTD_FreeArrayWSTR(names);
    throw;
  }
  QNSTD_FreeArrayWSTR(names);
}

void SaveParamsFile(const QNPAR::Params& params, const std::string& path) {
  WriteText(path, WriteParamsJson(params));
}

}  // namespace console
