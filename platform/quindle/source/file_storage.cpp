// The file storages (13, 7 binary; 13, 43003 XML) and the root's StoreSerializable and
// LoadSerializable over them. The file holds serialized forms by key path, in formats of our own:
//   binary: "QLSF", version 1 (32-bit), entry count (32-bit), then per entry:
//     key length (32-bit), the key's UTF-8 bytes, form length (32-bit), the form's bytes
//     all numbers little-endian, nothing after the last entry;
//   XML: <QuindleStorage version="1"> holding one <form key="..."> per entry, the form's bytes as
//     upper-case hexadecimal text.
// Every store writes the whole file anew through a temporary renamed over it. A value of a key is
// an entry of its own: the key's path, byte 1 and the value's name, holding the value's type
// (32-bit) and its bytes.
#include "internal.h"

#include <quindle/file_storage.h>
#include <quindle/io.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/serialization/binary_stream.h>
#include <component/uvo/text/digits.h>

#include <tinyxml.h>

#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

namespace quindle::core {

namespace {

using uvo::serialization::BinaryInputRange;
using uvo::serialization::BinaryOutputBuffer;
using Forms = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

constexpr char kMagic[4] = {'Q', 'L', 'S', 'F'};
constexpr std::uint32_t kVersion = 1;

// Takes `count` bytes, checked against what is left.
bool Take(BinaryInputRange& in, std::uint32_t count, const std::uint8_t*& bytes) noexcept {
  // The count comes from the file. It is compared with what is left before the position moves, so
  // a length that is too large fails without touching the output.
  if (count > in.Remaining()) return false;
  bytes = in.Current();
  in.Seek(in.Position() + count);
  return true;
}

bool TakeBlock(BinaryInputRange& in, const std::uint8_t*& bytes, std::uint32_t& count) noexcept {
  return in.ReadUInt32(count) >= 0 && Take(in, count, bytes);
}

}  // namespace

// Accepts exactly one layout: a wrong magic or version, a length past the end, a zero byte in a
// key, a repeated key or bytes left over all give kErrDamaged. On failure forms may hold the
// entries read so far, so it is of use only after kOk.
tERROR ParseStorageFile(const std::uint8_t* data, std::size_t size, Forms& forms) {
  forms.clear();
  if (size > std::numeric_limits<std::uint32_t>::max()) return kErrDamaged;
  BinaryInputRange in(data, static_cast<std::uint32_t>(size));
  const std::uint8_t* magic = nullptr;
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  if (!Take(in, sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
      in.ReadUInt32(version) < 0 || version != kVersion || in.ReadUInt32(count) < 0) {
    return kErrDamaged;
  }
  // Each entry takes at least its two lengths.
  if (count > in.Remaining() / 8) return kErrDamaged;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* key = nullptr;
    std::uint32_t keySize = 0;
    const std::uint8_t* form = nullptr;
    std::uint32_t formSize = 0;
    if (!TakeBlock(in, key, keySize) || !TakeBlock(in, form, formSize)) return kErrDamaged;
    if (std::memchr(key, 0, keySize) != nullptr) return kErrDamaged;
    // The key is built with its length, as it has no closing zero in the file. try_emplace leaves
    // an existing entry alone and reports it, which is how a repeated key is noticed.
    const auto [it, added] = forms.try_emplace(std::string(reinterpret_cast<const char*>(key), keySize),
                                               std::vector<std::uint8_t>(form, form + formSize));
    if (!added) return kErrDamaged;
  }
  return in.Remaining() == 0 ? kOk : kErrDamaged;
}

namespace {

// The size is worked out first and the buffer made to fit. One entry with a 1-byte key and a
// 3-byte form takes 12 + 8 + 1 + 3 = 24 bytes. The total must fit 32 bits, which also makes the
// narrowing of each length and of the entry count lossless.
tERROR EncodeStorageFile(const Forms& forms, std::vector<std::uint8_t>& bytes) {
  std::size_t size = sizeof kMagic + 8;
  for (const auto& [key, form] : forms) size += 8 + key.size() + form.size();
  if (size > std::numeric_limits<std::uint32_t>::max()) return kErrInvalidArgument;
  bytes.resize(size);
  BinaryOutputBuffer out(bytes.data(), static_cast<std::uint32_t>(size), nullptr, false);
  bool written = out.WriteBytes(kMagic, sizeof kMagic) >= 0 &&
                 out.WriteUInt32At(BinaryOutputBuffer::kAtEnd, kVersion) >= 0 &&
                 out.WriteUInt32At(BinaryOutputBuffer::kAtEnd, static_cast<std::uint32_t>(forms.size())) >= 0;
  for (const auto& [key, form] : forms) {
    // Once a write fails, written stays false and the remaining writes are skipped.
    written = written && out.WriteUInt32At(BinaryOutputBuffer::kAtEnd, static_cast<std::uint32_t>(key.size())) >= 0 &&
              out.WriteBytes(key.data(), key.size()) >= 0 &&
              out.WriteUInt32At(BinaryOutputBuffer::kAtEnd, static_cast<std::uint32_t>(form.size())) >= 0 &&
              out.WriteBytes(form.data(), form.size()) >= 0;
  }
  // The size reached must equal the size computed above, so a change to the layout in one place
  // and not the other gives an error rather than a malformed file.
  return written && out.Size() == size ? kOk : kErrUnexpected;
}

// Splits an entry's key into key path and value name. OpenKey refuses names that contain it, so a
// path built there cannot be mistaken for a value entry.
constexpr char kValueSeparator = '\x01';
constexpr char kXmlRoot[] = "QuindleStorage";
constexpr char kXmlForm[] = "form";
constexpr char kXmlKey[] = "key";
// A value's name: the value separator is no XML character.
constexpr char kXmlValue[] = "value";

tERROR EncodeXmlStorageFile(const Forms& forms, std::vector<std::uint8_t>& bytes) {
  TiXmlDocument document;
  // The document takes ownership of the nodes linked into it and deletes them with itself, so
  // there is no delete here.
  document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  auto* top = new TiXmlElement(kXmlRoot);
  document.LinkEndChild(top);
  top->SetAttribute("version", static_cast<int>(kVersion));
  for (const auto& [key, form] : forms) {
    auto* entry = new TiXmlElement(kXmlForm);
    top->LinkEndChild(entry);
    const std::size_t separator = key.find(kValueSeparator);
    // With no separator find gives npos and substr returns the whole key, so a plain form gets its
    // full key here and no value attribute.
    entry->SetAttribute(kXmlKey, key.substr(0, separator));
    if (separator != std::string::npos) entry->SetAttribute(kXmlValue, key.substr(separator + 1));
    std::string hex;
    uvo::text::AppendHexBytes(hex, form.data(), form.data() + form.size());
    entry->LinkEndChild(new TiXmlText(hex));
  }
  TiXmlPrinter printer;
  printer.SetIndent("  ");
  document.Accept(&printer);
  bytes.assign(printer.CStr(), printer.CStr() + printer.Size());
  return kOk;
}

}  // namespace

tERROR ParseXmlStorageFile(const std::uint8_t* data, std::size_t size, Forms& forms) {
  forms.clear();
  // TinyXML reads up to a zero byte; one inside the file is damage.
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return kErrDamaged;
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) return kErrDamaged;
  const TiXmlElement* top = document.RootElement();
  int version = 0;
  if (top == nullptr || std::strcmp(top->Value(), kXmlRoot) != 0 ||
      top->QueryIntAttribute("version", &version) != TIXML_SUCCESS || version != static_cast<int>(kVersion)) {
    return kErrDamaged;
  }
  for (const TiXmlNode* node = top->FirstChild(); node != nullptr; node = node->NextSibling()) {
    // Comments between the entries are skipped; any other node that is not a form element counts
    // as damage.
    if (node->Type() == TiXmlNode::TINYXML_COMMENT) continue;
    const TiXmlElement* entry = node->ToElement();
    if (entry == nullptr || std::strcmp(entry->Value(), kXmlForm) != 0) return kErrDamaged;
    const char* key = entry->Attribute(kXmlKey);
    // A missing attribute and an empty one differ: without it the entry is a plain form, while
    // value="" is the key's value with the empty name and still gets the separator.
    const char* value = entry->Attribute(kXmlValue);
    if (key == nullptr) return kErrDamaged;
    std::string name(key);
    // A character reference in the XML could bring byte 1 into an attribute. Refusing it keeps the
    // split between path and value name in the attributes alone.
    if (name.find(kValueSeparator) != std::string::npos) return kErrDamaged;
    if (value != nullptr) {
      const std::string valueName(value);
      if (valueName.find(kValueSeparator) != std::string::npos) return kErrDamaged;
      name += kValueSeparator;
      name += valueName;
    }
    std::vector<std::uint8_t> form;
    // GetText gives null for an element without text, which is how an empty form may look; it is
    // parsed as empty text.
    const char* hex = entry->GetText();
    if (!uvo::text::ParseHexBytes(hex != nullptr ? std::string_view(hex) : std::string_view(), form)) {
      return kErrDamaged;
    }
    if (!forms.try_emplace(std::move(name), std::move(form)).second) return kErrDamaged;
  }
  return kOk;
}

namespace {

// A completed file stream on `name`, a child of `parent`.
tERROR OpenStream(hOBJECT parent, const std::u16string& name, tDWORD access, tDWORD mode, hOBJECT& io) {
  io = nullptr;
  // The properties must be set between CreateObject and CreateObjectDone, as completion is what
  // opens the file with them. If a step fails, the half-made object is closed here and io is null
  // again, so a caller owns a stream only on success and must then close it.
  tERROR result = parent->system->CreateObject(&io, kIidIO, kPidFileIO, 0);
  if (result < 0) return result;
  tDWORD size = 0;
  result = io->system->SetPropertyString(&size, kPropIoName, name.c_str(), 0, kCodePageUtf16);
  if (result >= 0) result = io->system->SetPropertyDword(kPropIoAccess, access);
  if (result >= 0) result = io->system->SetPropertyDword(kPropIoOpenMode, mode);
  if (result >= 0) result = io->system->CreateObjectDone();
  if (result < 0) {
    io->system->CloseObject();
    io = nullptr;
  }
  return result;
}

IQuindleIO& Stream(hOBJECT io) noexcept { return *reinterpret_cast<IQuindleIO*>(io); }

tERROR ReadWholeFile(hOBJECT parent, const std::u16string& name, std::vector<std::uint8_t>& bytes) {
  hOBJECT io = nullptr;
  tERROR result = OpenStream(parent, name, kIoRead, kIoOpenExisting, io);
  if (result < 0) return result;
  tQWORD size = 0;
  result = Stream(io).GetSize(&size, 0);
  // The size must fit the 32-bit count of one ReadAt, which reads the whole file in one go.
  if (result >= 0 && size > std::numeric_limits<std::uint32_t>::max()) result = kErrDamaged;
  if (result >= 0) {
    bytes.resize(static_cast<std::size_t>(size));
    tDWORD count = 0;
    result = Stream(io).ReadAt(&count, 0, bytes.data(), static_cast<tDWORD>(size));
    // The file changed under us: what was read is no whole file.
    if (result >= 0 && count != size) result = kErrDamaged;
  }
  // Reached on failures too, so the stream is closed on every path once it has been opened.
  io->system->CloseObject();
  return result;
}

tERROR WriteWholeFile(hOBJECT parent, const std::u16string& name, const std::vector<std::uint8_t>& bytes) {
  hOBJECT io = nullptr;
  tERROR result = OpenStream(parent, name, kIoWrite, kIoCreateOrReplace, io);
  if (result < 0) return result;
  tDWORD count = 0;
  result = Stream(io).WriteAt(&count, 0, bytes.data(), static_cast<tDWORD>(bytes.size()));
  // Flushed before the close so that a failure to get the data out reaches the result, on which
  // Store decides whether to keep its change.
  if (result >= 0) result = Stream(io).Flush();
  io->system->CloseObject();
  return result;
}

// A null name and an empty one give the same entry. Path "A\B" with name "Port" becomes "A\B",
// byte 1, "Port"; a value of the root starts with byte 1 itself.
std::string ValueEntry(std::string_view path, const char* name) {
  std::string entry(path);
  entry += kValueSeparator;
  entry += name != nullptr ? name : "";
  return entry;
}

// Keeps the whole file in forms_ and answers reads from there; a write encodes all entries again.
// Open or OpenStream must have set completed_ first: until then opening keys, reading and storing
// are refused with kErrInvalidArgument.
class FileStorage final : public BuiltinObject<IQuindleRegistry> {
 public:
  explicit FileStorage(bool xml) noexcept : xml_(xml) {}

  // Keys are the paths below the root ('\' between names); a key exists while an entry lies at or
  // below it.
  tERROR OpenKey(tDWORD* key, tDWORD parent, const char* name, tDWORD create) override {
    if (key == nullptr) return kErrInvalidArgument;
    *key = 0;
    if (name == nullptr || std::strchr(name, kValueSeparator) != nullptr) return kErrInvalidArgument;
    tsa::Lock lock(mutex_);
    if (!completed_) return kErrInvalidArgument;
    std::string path;
    if (!PathOf(parent, path)) return kErrInvalidArgument;
    if (*name != '\0') path = path.empty() ? std::string(name) : path + '\\' + name;
    // With create set on a writable storage, a key that does not exist still gets a handle, but
    // nothing is stored: the key comes into being with the first entry written at or below it.
    if (!HasKey(path) && !(create != 0 && !readOnly_)) return kErrNotFound;
    // The handle is the new length of the list, so the first opened key is 1 and its path sits at
    // index 0.
    keys_.push_back(std::move(path));
    *key = static_cast<tDWORD>(keys_.size());
    return kOk;
  }
  tERROR GetValue(tDWORD* size, tDWORD key, const char* name, void* buffer, tDWORD bufferSize) override {
    if (size != nullptr) *size = 0;
    tsa::Lock lock(mutex_);
    const std::vector<std::uint8_t>* value = nullptr;
    if (const tERROR found = FindValue(key, name, value); found < 0) return found;
    // The value's first four bytes are its type, so the data starts at 4; FindValue has made sure
    // they are there. The pointer leads into forms_, so the lock must last until the copy is done.
    return CopyOut(value->data() + 4, value->size() - 4, size, buffer, bufferSize);
  }
  tERROR GetValueType(tDWORD* type, tDWORD key, const char* name) override {
    if (type != nullptr) *type = 0;
    tsa::Lock lock(mutex_);
    const std::vector<std::uint8_t>* value = nullptr;
    if (const tERROR found = FindValue(key, name, value); found < 0) return found;
    if (type != nullptr) {
      *type = static_cast<tDWORD>((*value)[0]) | static_cast<tDWORD>((*value)[1]) << 8 |
              static_cast<tDWORD>((*value)[2]) << 16 | static_cast<tDWORD>((*value)[3]) << 24;
    }
    return kOk;
  }
  tERROR SetValue(tDWORD key, const char* name, tDWORD type, const void* buffer, tDWORD size) override {
    if (buffer == nullptr && size != 0) return kErrInvalidArgument;
    std::string entry;
    {
      // The lock covers just the handle's lookup, since Store takes the same mutex itself. From
      // here on the entry's name is fixed, and closing the handle meanwhile does not stop the
      // write.
      tsa::Lock lock(mutex_);
      std::string path;
      if (!PathOf(key, path)) return kErrInvalidArgument;
      entry = ValueEntry(path, name);
    }
    std::vector<std::uint8_t> value(4 + static_cast<std::size_t>(size));
    // The type is laid down lowest byte first, matching GetValueType: 0x0102 is stored as 02 01 00
    // 00.
    for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(type >> (8 * i));
    if (size != 0) std::memcpy(value.data() + 4, buffer, size);
    return Store(std::move(entry), std::move(value));
  }
  tERROR CloseKey(tDWORD key) override {
    tsa::Lock lock(mutex_);
    if (key == kRegistryRootKey) return kOk;
    if (key > keys_.size() || !keys_[key - 1].has_value()) return kErrInvalidArgument;
    // The slot is emptied but not removed or reused, so other handles keep their index and a
    // closed one stays invalid. Closing it a second time gives kErrInvalidArgument.
    keys_[key - 1].reset();
    return kOk;
  }
  tERROR GetKeyName(tDWORD* size, tDWORD key, char* buffer, tDWORD bufferSize, tDWORD fullPath) override {
    if (size != nullptr) *size = 0;
    std::string path;
    {
      tsa::Lock lock(mutex_);
      if (!PathOf(key, path)) return kErrNotFound;
    }
    // Without fullPath just the last name is kept: in "A\B\C" the last separator is at 3, so the
    // text from 4 on, "C", remains. A path with no separator is returned whole.
    if (fullPath == 0) path = path.substr(path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1);
    // The closing zero is part of the size given, unlike in GetValue, which hands out the stored
    // bytes as they are.
    return CopyOut(path.c_str(), path.size() + 1, size, buffer, bufferSize);
  }

#define QL_DEFINE_UNUSED(n) \
  tERROR Unused##n() override { return kErrNotImplemented; }
  QL_REGISTRY_UNUSED_SLOTS(QL_DEFINE_UNUSED)
#undef QL_DEFINE_UNUSED

  tERROR Open() {
    // Only an XML storage looks for a ready stream; when one is set, the file name and the
    // read-only property are not consulted.
    if (xml_ && system_ != nullptr && system_->GetPropPtr(kPropStorageIo) != nullptr) return OpenStream();
    std::u16string name;
    const tERROR named = StoredName(Header(), {kPropStorageFileName}, name);
    if (named < 0) return named;
    // A storage is read-only unless the property is set to 0.
    const bool readOnly = StoredDword(Header(), kPropRegistryReadOnly, 1) != 0;
    std::vector<std::uint8_t> bytes;
    Forms forms;
    const tERROR read = ReadWholeFile(Header(), name, bytes);
    // A writable storage without its file starts empty.
    if (read < 0 && !(read == kErrNotFound && !readOnly)) return read;
    if (read >= 0) {
      const tERROR parsed = xml_ ? ParseXmlStorageFile(bytes.data(), bytes.size(), forms)
                                 : ParseStorageFile(bytes.data(), bytes.size(), forms);
      if (parsed < 0) return parsed;
    }
    // Reading and parsing work on locals without the lock, and the members are set together at the
    // end. A failed open thus leaves the storage uncompleted, and a second completion is refused
    // without changing it.
    tsa::Lock lock(mutex_);
    if (completed_) return kErrInvalidArgument;
    name_ = std::move(name);
    readOnly_ = readOnly;
    forms_ = std::move(forms);
    completed_ = true;
    return kOk;
  }

  // The whole byte stream of kPropStorageIo as the storage's file, read-only.
  tERROR OpenStream() {
    // The stream belongs to whoever set the property: it is read here and not closed.
    auto* const io = static_cast<IQuindleIO*>(system_->GetPropPtr(kPropStorageIo));
    tQWORD size = 0;
    tERROR result = io->GetSize(&size, 0);
    if (result < 0) return result;
    if (size > std::numeric_limits<std::uint32_t>::max()) return kErrDamaged;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    tDWORD count = 0;
    // An empty stream is not read at all; count stays 0 and so agrees with the size.
    if (!bytes.empty()) result = io->ReadAt(&count, 0, bytes.data(), static_cast<tDWORD>(bytes.size()));
    if (result < 0) return result;
    if (count != bytes.size()) return kErrDamaged;
    Forms forms;
    const tERROR parsed = ParseXmlStorageFile(bytes.data(), bytes.size(), forms);
    if (parsed < 0) return parsed;
    tsa::Lock lock(mutex_);
    if (completed_) return kErrInvalidArgument;
    // Such a storage has no file name, so it must stay read-only: that is what keeps Store from
    // reaching WriteWholeFile with an empty name_.
    readOnly_ = true;
    forms_ = std::move(forms);
    completed_ = true;
    return kOk;
  }

  tERROR Store(std::string key, std::vector<std::uint8_t> form) {
    // A form's key never names a value.
    if (key.find(kValueSeparator) != std::string::npos && form.size() < 4) return kErrInvalidArgument;
    tsa::Lock lock(mutex_);
    if (!completed_) return kErrInvalidArgument;
    if (readOnly_) return kErrReadOnly;
    // The change is made on a copy, which replaces forms_ only once the file is written. If
    // encoding or writing fails, later reads still give the old entries. The mutex is held
    // throughout, so two stores cannot start from the same state and lose one another's entry.
    Forms forms = forms_;
    forms[std::move(key)] = std::move(form);
    std::vector<std::uint8_t> bytes;
    tERROR result = xml_ ? EncodeXmlStorageFile(forms, bytes) : EncodeStorageFile(forms, bytes);
    if (result >= 0) result = WriteWholeFile(Header(), name_, bytes);
    if (result >= 0) forms_ = std::move(forms);
    return result;
  }

  tERROR Find(std::string_view key, std::vector<std::uint8_t>& form) {
    tsa::Lock lock(mutex_);
    if (!completed_) return kErrInvalidArgument;
    // The map's transparent comparison takes the string_view directly, with no temporary string.
    const auto it = forms_.find(key);
    if (it == forms_.end()) return kErrNotFound;
    // Copied out under the lock, so the caller can restore the object from it while other threads
    // store.
    form = it->second;
    return kOk;
  }

 private:
  hOBJECT Header() noexcept { return reinterpret_cast<hOBJECT>(this); }

  // Turns a handle into its path; the root's path is empty. False means the handle was not given
  // out or is closed.
  bool PathOf(tDWORD key, std::string& path) const TSA_REQUIRES(mutex_) {
    if (key == kRegistryRootKey) {
      path.clear();
      return true;
    }
    if (key > keys_.size() || !keys_[key - 1].has_value()) return false;
    path = *keys_[key - 1];
    return true;
  }
  bool HasKey(const std::string& path) const TSA_REQUIRES(mutex_) {
    // The root exists even in an empty storage.
    if (path.empty()) return true;
    // Entries that start with the path stand together in the sorted map, and lower_bound finds the
    // first of them. If that one does not start with it, none does.
    const auto it = forms_.lower_bound(path);
    if (it == forms_.end() || it->first.compare(0, path.size(), path) != 0) return false;
    const std::string_view rest = std::string_view(it->first).substr(path.size());
    if (rest.empty() || rest[0] == '\\' || rest[0] == kValueSeparator) return true;
    // A longer name that starts alike sorts before the key's own entries below it ('\\' and byte 1
    // sort low, but other characters may sort lower still): look at every entry with the prefix.
    for (auto next = it; next != forms_.end() && next->first.compare(0, path.size(), path) == 0; ++next) {
      const char after = next->first.size() > path.size() ? next->first[path.size()] : '\0';
      if (after == '\\' || after == kValueSeparator) return true;
    }
    return false;
  }
  // The pointer handed back leads into forms_ and is good only while the caller keeps the mutex,
  // as a store replaces the whole map.
  tERROR FindValue(tDWORD key, const char* name, const std::vector<std::uint8_t>*& value) const TSA_REQUIRES(mutex_) {
    if (!completed_) return kErrInvalidArgument;
    std::string path;
    if (!PathOf(key, path)) return kErrInvalidArgument;
    const auto it = forms_.find(ValueEntry(path, name));
    // A value entry too short for its type is no value.
    if (it == forms_.end() || it->second.size() < 4) return kErrNotFound;
    value = &it->second;
    return kOk;
  }

  const bool xml_;
  tsa::Mutex mutex_;
  std::u16string name_ TSA_GUARDED_BY(mutex_);
  bool readOnly_ TSA_GUARDED_BY(mutex_) = true;
  bool completed_ TSA_GUARDED_BY(mutex_) = false;
  Forms forms_ TSA_GUARDED_BY(mutex_);
  // The opened keys' paths by handle - 1; closed ones empty.
  std::vector<std::optional<std::string>> keys_ TSA_GUARDED_BY(mutex_);
};

// One class serves both formats, and the instance's identity tells them apart: New compares this
// with kXmlStorageClass to choose the format for the object's whole life.
class FileStorageClass final : public BuiltinClass {
 public:
  explicit FileStorageClass(tPID pid) noexcept : BuiltinClass(kIidRegistry, pid) {}
  hOBJECT New() const override {
    return reinterpret_cast<hOBJECT>(new (std::nothrow) FileStorage(this == &kXmlStorageClass));
  }
  void Delete(hOBJECT object) const noexcept override { delete reinterpret_cast<FileStorage*>(object); }
  tERROR InitDone(hOBJECT object) const override { return reinterpret_cast<FileStorage*>(object)->Open(); }

  static const FileStorageClass kXmlStorageClass;
};

const FileStorageClass kFileStorageClass(kPidFileStorage);
const FileStorageClass FileStorageClass::kXmlStorageClass(kPidXmlStorage);

}  // namespace

const BuiltinClass& FileStorageBuiltin() noexcept { return kFileStorageClass; }
const BuiltinClass& XmlStorageBuiltin() noexcept { return FileStorageClass::kXmlStorageClass; }

// The file storage behind a handle, or null for anything else.
static FileStorage* FileStorageOf(Root& root, hOBJECT storage) {
  // The root's mutex covers both the lookup and the reading of the record's fields.
  tsa::Lock lock(root.mutex_);
  const Object* record = root.Find(storage);
  // The handle is cast to FileStorage below, which holds just for objects made by these two class
  // instances, so the record's class is compared first. An object that is being closed counts as
  // absent.
  if (record == nullptr || record->closing_ ||
      (record->builtin_ != &kFileStorageClass && record->builtin_ != &FileStorageClass::kXmlStorageClass)) {
    return nullptr;
  }
  return reinterpret_cast<FileStorage*>(storage);
}

tERROR Root::StoreSerializable(const cSerializable* object, tDWORD serId, hOBJECT storage, const char* keyPath) {
  if (object == nullptr || storage == nullptr) return kErrInvalidArgument;
  return uvo::Guarded([&]() -> tERROR {
    FileStorage* target = FileStorageOf(*this, storage);
    if (target == nullptr) return kErrInvalidArgument;
    // kAnyClass turns the check off; otherwise the object's class id must equal serId exactly, and
    // a derived class does not pass.
    if (serId != kAnyClass && serId != object->GetSerId()) return kErrInvalidArgument;
    std::vector<std::uint8_t> form;
    // The form is complete before the storage is touched, so an object that cannot be serialized
    // leaves the file alone.
    const tERROR made = SerializeObject(object, form);
    if (made < 0) return made;
    // A null key path means the empty key, the same one LoadSerializable reads for null.
    return target->Store(keyPath != nullptr ? keyPath : "", std::move(form));
  });
}

tERROR Root::LoadSerializable(cSerializable** cell, hOBJECT storage, const char* keyPath, tDWORD serId) {
  if (cell == nullptr || storage == nullptr) return kErrInvalidArgument;
  cSerializable* made = nullptr;
  const tERROR loaded = uvo::Guarded([&]() -> tERROR {
    FileStorage* source = FileStorageOf(*this, storage);
    if (source == nullptr) return kErrInvalidArgument;
    std::vector<std::uint8_t> form;
    const tERROR found = source->Find(keyPath != nullptr ? keyPath : "", form);
    if (found < 0) return found;
    return RestoreObject(form.data(), form.size(), serId, &made);
  });
  if (loaded < 0) return loaded;
  // The old object is released only after the new one has been restored, so on any failure the
  // caller's cell still holds what it held before. The cell must therefore be null or hold a valid
  // object on entry.
  if (*cell != nullptr) ReleaseSerializable(*cell);
  *cell = made;
  return kOk;
}

}  // namespace quindle::core
