// Registry storage: whatever bytes a registry value holds, of whatever type, reading it into any
// kind must stay inside the bytes and either fail or give a value that writes and reads back the
// same. Runs against a fresh registry store in a temporary directory.
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/registry_storage.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/variant.h>

#include <pal/windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_services.h"

namespace {

using namespace uvo;
using types::variant_t;
namespace kind = types::value_kind;

// Both constants name the same key, one for the registry calls and one for the storage, so they
// must change together.
constexpr char kKeyPath[] = "Software\\Fuzz";
constexpr char kStoragePath[] = "hkcu\\Software\\Fuzz";

// Names the failed line, so that a replayed input shows which property broke.
void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

std::string& StoreDirectory() {
  static std::string directory;
  return directory;
}

// The error_code overload is used because this runs at exit, where an exception would end the
// process.
void RemoveStore() {
  std::error_code ignored;
  if (!StoreDirectory().empty()) std::filesystem::remove_all(StoreDirectory(), ignored);
}

// Records what it is given; its text is the bytes it last parsed.
class EchoConverter final : public IValueTextConverter {
 public:
  // `size` is the capacity on entry and the text's length on return, also when the buffer is too
  // small, so the caller can retry with enough room. No terminator is written.
  result_t ToText(const variant_t*, char* buffer, std::uint32_t* size) override {
    if (*size < text_.size()) {
      *size = static_cast<std::uint32_t>(text_.size());
      return eBufferTooSmall;
    }
    if (!text_.empty()) std::memcpy(buffer, text_.data(), text_.size());
    *size = static_cast<std::uint32_t>(text_.size());
    return sOk;
  }
  result_t FromText(const char* text, std::uint32_t length, variant_t*) override {
    // The storage must hand over text with a NUL just past its length, even when the registry
    // bytes had none. Reading that character also touches the memory there.
    Check(text[length] == '\0');
    text_.assign(text, length);
    return sOk;
  }

 private:
  std::string text_;
};

// The full kinds must match first; the base kind then picks how the contents are compared.
bool SameValue(const variant_t& a, const variant_t& b) {
  if (a.GetKind() != b.GetKind()) return false;
  switch (a.GetBaseKind()) {
    case kind::Bool:
      return *a.Get<bool>() == *b.Get<bool>();
    case kind::Int8:
      return *a.Get<std::int8_t>() == *b.Get<std::int8_t>();
    case kind::Int16:
      return *a.Get<std::int16_t>() == *b.Get<std::int16_t>();
    case kind::Int32:
      return *a.Get<std::int32_t>() == *b.Get<std::int32_t>();
    case kind::Int64:
      return *a.Get<std::int64_t>() == *b.Get<std::int64_t>();
    case kind::UInt8:
      return *a.Get<std::uint8_t>() == *b.Get<std::uint8_t>();
    case kind::UInt16:
      return *a.Get<std::uint16_t>() == *b.Get<std::uint16_t>();
    case kind::UInt32:
      return *a.Get<std::uint32_t>() == *b.Get<std::uint32_t>();
    case kind::UInt64:
      return *a.Get<std::uint64_t>() == *b.Get<std::uint64_t>();
    case kind::Double:
      // Comparing bytes lets a NaN equal itself, which == would not, and tells -0.0 from 0.0.
      return std::memcmp(a.Get<double>(), b.Get<double>(), sizeof(double)) == 0;
    case kind::DateTime:
      return a.Get<datetime::TimeStamp>()->Value() == b.Get<datetime::TimeStamp>()->Value();
    case kind::WideString: {
      // A wide string read in its own kind loses all its trailing NULs, one read in the registry's kind one.
      std::u16string x(a.GetWideString()->view()), y(b.GetWideString()->view());
      while (!x.empty() && x.back() == u'\0') x.pop_back();
      while (!y.empty() && y.back() == u'\0') y.pop_back();
      return x == y;
    }
    case kind::ByteVector: {
      const types::byte_vector_t& x = *a.GetByteVector();
      const types::byte_vector_t& y = *b.GetByteVector();
      // The size test comes before memcmp because an empty vector may have a null data pointer.
      return x.size() == y.size() && (x.size() == 0 || std::memcmp(x.data(), y.data(), x.size()) == 0);
    }
    default:
      return true;
  }
}

// A value read successfully is written under another name and read again in the same kind.
void CheckRoundTrip(IStorage* node, const variant_t& read) {
  // An empty variant has no value to write, and values of base kind String are left out of this
  // comparison.
  if (read.GetKind() == kind::Empty || read.GetBaseKind() == kind::String) return;
  Check(node->SetValue("copy", &read, nullptr) == sOk);
  variant_t again;
  // Giving `again` the kind of `read` makes the storage convert to that kind instead of choosing
  // one from the stored type, so SameValue compares like with like.
  if (read.GetKind() != kind::Empty) Check(again.MakeDefault(read.GetKind()) == sOk);
  Check(node->GetValue("copy", &again, nullptr) == sOk);
  Check(SameValue(read, again));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "registry-fuzz-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the writable buffer, and `pattern`
  // then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  StoreDirectory() = pattern;
  // The variable is set here, ahead of the first registry call, so that the keys are made in the
  // temporary directory.
  setenv("PAL_REGISTRY_DIR", pattern.c_str(), 1);
  // Exit handlers and static destructors run in reverse order of registration. StoreDirectory()
  // was first called above, so its string is still alive when RemoveStore runs.
  std::atexit(RemoveStore);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const DWORD kTypes[] = {REG_SZ,    REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,
                                 REG_QWORD, REG_BINARY,    REG_NONE,     REG_DWORD_BIG_ENDIAN};
  // The low three bits pick the type and the next bit the wide call: 0x0B gives index 3,
  // REG_DWORD, written through RegSetValueExW. The type is not matched to the length, so a
  // REG_DWORD may hold any number of bytes.
  const DWORD type = kTypes[data[0] & 7];
  const bool wide = (data[0] & 8) != 0;
  const std::vector<BYTE> bytes(data + 1, data + size);
  static const BYTE kNoBytes = 0;

  HKEY key = nullptr;
  Check(RegCreateKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == 0);
  // An empty vector may return a null pointer, so a real address is passed along with the zero
  // size.
  const BYTE* stored = bytes.empty() ? &kNoBytes : bytes.data();
  // The size is in bytes for both calls, so a wide string may have an odd length and end in half a
  // character.
  const LSTATUS set = wide ? RegSetValueExW(key, u"v", 0, type, stored, static_cast<DWORD>(bytes.size()))
                           : RegSetValueExA(key, "v", 0, type, stored, static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  if (set != 0) return 0;

  test::CountingAllocator allocator;
  test::CapturingTracer tracer;
  test::TestLocator locator;
  locator.Set(IAllocator::Iid, &allocator);
  locator.Set(ITracer::Iid, &tracer);
  {
    // The factory and the node live in this inner block so that they are released before the
    // allocator's live blocks are counted.
    iface_ptr_t<IRegistryStorageFactory> factory;
    Check(CreateObjectInstance<RegistryStorageFactory, LocatorObjectFactory>(&locator, IRegistryStorageFactory::Iid,
                                                                             factory.put_void()) == sOk);
    iface_ptr_t<IStorage> node;
    Check(factory->Open(kStoragePath, node.put(), true) == sOk);

    variant_t natural;
    if (node->GetValue("v", &natural, nullptr) == sOk) CheckRoundTrip(node.get(), natural);
    // The suffix matters: a plain 0 would convert equally well to a null name and make the call
    // ambiguous. The result is ignored, as position 0 need not be "v" once "copy" has been
    // written.
    variant_t byIndex;
    (void)node->GetValue(0u, &byIndex, nullptr);

    const types::value_kind_t kinds[] = {kind::Bool,     kind::Int8,   kind::Int16,      kind::Int32,     kind::Int64,
                                         kind::UInt8,    kind::UInt16, kind::UInt32,     kind::UInt64,    kind::Double,
                                         kind::DateTime, kind::String, kind::WideString, kind::ByteVector};
    for (const types::value_kind_t requested : kinds) {
      variant_t value;
      Check(value.MakeDefault(requested) == sOk);
      if (node->GetValue("v", &value, nullptr) == sOk) CheckRoundTrip(node.get(), value);
      // A fresh converter for each kind starts with no text. The read below may fill it through
      // FromText, and the write to "text" may then ask for the same bytes through ToText.
      EchoConverter converter;
      variant_t converted;
      Check(converted.MakeDefault(requested) == sOk);
      (void)node->GetValue("v", &converted, &converter);
      (void)node->SetValue("text", &converted, &converter);
    }
    for (const std::size_t room : {std::size_t{0}, std::size_t{3}, std::size_t{64}}) {
      // The extra byte keeps the pointer non-null when `room` is 0; it lies outside the range
      // given to the storage.
      std::vector<std::uint8_t> buffer(room + 1);
      variant_t range;
      range.SetByteRange(buffer.data(), buffer.data() + room);
      // Success is allowed only if the value fitted, so the range may shrink but never grow past
      // `room`.
      if (node->GetValue("v", &range, nullptr) == sOk) Check(range.GetByteRange()->size() <= room);
    }
  }
  Check(allocator.LiveBlocks() == 0);
  // Deleting the key also removes "copy" and "text", so the next input does not meet values left
  // by this one.
  Check(RegDeleteKeyA(HKEY_CURRENT_USER, kKeyPath) == 0);
  return 0;
}
