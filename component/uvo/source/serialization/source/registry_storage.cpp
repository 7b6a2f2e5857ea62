/*
 * Presents registry keys as IStorage nodes: sub-keys are child nodes and registry values are the
 * node's values. RegistryStorageFactory resolves a path that starts with a root key name, and
 * RegistryStorage::CreateOpened creates a node and opens its key; children are opened through the
 * same function relative to their parent's key and inherit its access flags. Values pass through
 * variants whose kind decides the registry type written and the conversion used when reading,
 * unless a text converter takes over. The interface methods that allocate run inside Guarded, and
 * Win32 errors are turned into results by KeyResult for keys and ValueResult for values.
 */
#include <component/uvo/serialization/registry_storage.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/text/ascii.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <pal/windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "name_buffer.h"

namespace uvo {

namespace registry_access {

// Translates the flags one by one into Win32 rights. View64 with ReadValues gives KEY_WOW64_64KEY,
// KEY_QUERY_VALUE and READ_CONTROL. The view flags choose a registry view but grant nothing by
// themselves, and without flags the mask is 0.
std::uint32_t ToAccessMask(std::uint32_t flags) noexcept {
  std::uint32_t mask = 0;
  if (flags & View64) mask |= KEY_WOW64_64KEY;
  if (flags & View32) mask |= KEY_WOW64_32KEY;
  if (flags & ReadValues) mask |= KEY_QUERY_VALUE | READ_CONTROL;
  if (flags & WriteValues) mask |= KEY_SET_VALUE | READ_CONTROL;
  if (flags & CreateSubKeys) mask |= KEY_CREATE_SUB_KEY | READ_CONTROL;
  if (flags & EnumerateSubKeys) mask |= KEY_ENUMERATE_SUB_KEYS | READ_CONTROL;
  if (flags & Notify) mask |= KEY_NOTIFY | READ_CONTROL;
  return mask;
}

}  // namespace registry_access

namespace {

// Check locations keep the file text of the original layout, whatever path the build uses.
constexpr char kCheckFile[] = "component/uvo/source/serialization/source/registry_storage";
// Shown as the failed condition by TraceCheckResult, together with the file text above.
constexpr char kCheckCondition[] = "UVO_SUCCEEDED(_result)";
constexpr char kTracePrefix[] = "regs\t";

// Key names are at most 255 characters.
constexpr DWORD kNameBufferSize = 256;
// Value names: first guess and limit of the growing buffer, in characters.
constexpr DWORD kFirstValueNameSize = 16;
// Doubling from 16 reaches this limit exactly after 11 steps, so the loop in GetValueName makes at
// most 12 calls.
constexpr DWORD kMaxValueNameSize = 32768;
// The first text buffer offered to a converter.
constexpr std::uint32_t kFirstTextSize = 255;
// Texts at least this long are not taken for numbers.
constexpr DWORD kNumberTextLimit = 255;
// A value that keeps growing between the size query and the read is given up after this many reads.
constexpr int kMaxReadAttempts = 8;

// Two names can share one key number. Since SplitRootKey accepts only whole components, a path
// matches at most one entry, and the order of the table does not change the result.
struct RootKeyName {
  std::string_view name;
  std::uint32_t key;
};

// Tried in this order.
constexpr RootKeyName kRootKeys[] = {
    {"hklm", 0x80000002u}, {"HKEY_LOCAL_MACHINE", 0x80000002u},
    {"hkcu", 0x80000001u}, {"HKEY_CURRENT_USER", 0x80000001u},
    {"hkcr", 0x80000000u}, {"HKEY_CLASSES_ROOT", 0x80000000u},
    {"hku", 0x80000003u},  {"HKEY_USERS", 0x80000003u},
    {"hkpd", 0x80000004u}, {"HKEY_PERFORMANCE_DATA", 0x80000004u},
    {"hkcc", 0x80000005u}, {"HKEY_CURRENT_CONFIG", 0x80000005u},
    {"hkdd", 0x80000006u}, {"HKEY_DYN_DATA", 0x80000006u},
};

// Whether `path` starts with `prefix`, ASCII letters compared without regard to case.
bool StartsWithNoCase(const char* path, std::string_view prefix) noexcept {
  return text::StartsWithAsciiNoCase(std::string_view(path), prefix);
}

}  // namespace

// A root name counts only as a whole component, so "hkuser" is not "hku".
bool registry_access::SplitRootKey(const char* path, std::uint32_t& rootKey, const char*& rest) noexcept {
  // Skips a single leading backslash. "\HKCU\Software\X" then gives the key 0x80000001 and the
  // rest "Software\X", while a bare "hklm" gives an empty rest. The rest points into the caller's
  // path, so it lives only as long as that path.
  if (*path == '\\') ++path;
  for (const RootKeyName& entry : kRootKeys) {
    if (!StartsWithNoCase(path, entry.name)) continue;
    const char* after = path + entry.name.size();
    // A prefix match followed by another character goes on to the next entry instead of failing,
    // because a longer name may still match.
    if (*after != '\\' && *after != '\0') continue;
    rootKey = entry.key;
    rest = *after == '\\' ? after + 1 : after;
    return true;
  }
  // Neither output has been written at this point.
  return false;
}

namespace {

// Wraps the split for use with the Win32 calls by turning the plain key number into an HKEY. On
// false, root keeps its value.
bool FindRootKey(const char* path, HKEY& root, const char*& rest) noexcept {
  std::uint32_t key = 0;
  if (!registry_access::SplitRootKey(path, key, rest)) return false;
  root = PAL_PREDEFINED_HKEY(key);
  return true;
}

// Child names are single key components, so no name reaches another subtree.
bool IsSingleComponent(const char* name) noexcept {
  return std::strchr(name, '\\') == nullptr;
}

// A missing key and the end of an enumeration give the same ePathNotFound, so a caller can walk
// children by index until that result appears. Success is handled first because the general
// conversion is meant for failed calls only.
result_t KeyResult(LSTATUS error) noexcept {
  if (error == static_cast<LSTATUS>(ERROR_SUCCESS)) return sOk;
  const auto number = static_cast<std::uint32_t>(error);
  if (number == ERROR_FILE_NOT_FOUND || number == ERROR_NO_MORE_ITEMS) return ePathNotFound;
  return ResultFromFailedWin32Call(number);
}

// Differs from KeyResult in what the end of an enumeration becomes, and in leaving
// ERROR_FILE_NOT_FOUND to the general conversion.
result_t ValueResult(LSTATUS error) noexcept {
  if (error == static_cast<LSTATUS>(ERROR_SUCCESS)) return sOk;
  const auto number = static_cast<std::uint32_t>(error);
  if (number == ERROR_NO_MORE_ITEMS) return eFileNotFound;
  return ResultFromFailedWin32Call(number);
}

// Lets error constants and DWORD codes be passed without a cast at every call.
result_t ValueResult(DWORD error) noexcept {
  return ValueResult(static_cast<LSTATUS>(error));
}

// The two overloads let QueryWholeValue choose the call by the character type of the name. The
// choice affects the data too: the A call returns string values in the ANSI code page, the W call
// in UTF-16.
LSTATUS QueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) noexcept {
  return RegQueryValueExA(key, name, nullptr, type, data, size);
}

LSTATUS QueryValue(HKEY key, const char16_t* name, DWORD* type, BYTE* data, DWORD* size) noexcept {
  return RegQueryValueExW(key, name, nullptr, type, data, size);
}

// Reads a whole value: first into `firstSize` bytes, then again into the
// size the registry reports plus `slack` bytes. On success `data` holds
// exactly the value's bytes.
template <class CharT>
LSTATUS QueryWholeValue(HKEY key, const CharT* name, DWORD firstSize, DWORD slack, std::vector<BYTE>& data,
                        DWORD& type) {
  // For a value of 300 bytes with firstSize 254 and slack 2, the first read fails and reports 300,
  // the second is offered 302 bytes and returns 300, and the vector is cut to 300.
  data.resize(firstSize);
  DWORD size = firstSize;
  LSTATUS error = QueryValue(key, name, &type, data.data(), &size);
  // Starts at 1 because the read above counts as the first attempt. If the last one still finds
  // too little room, ERROR_MORE_DATA goes back to the caller.
  for (int attempt = 1; error == static_cast<LSTATUS>(ERROR_MORE_DATA) && attempt < kMaxReadAttempts; ++attempt) {
    data.resize(std::size_t{size} + slack);
    // The size is both input and output, so it must be set to the full capacity again before every
    // call.
    size = static_cast<DWORD>(data.size());
    error = QueryValue(key, name, &type, data.data(), &size);
  }
  if (error == static_cast<LSTATUS>(ERROR_SUCCESS)) data.resize(size);
  return error;
}

// The value name in UTF-16; a null name (the key's default value) stays null.
bool WidenName(const char* name, types::u16string_t& wide) noexcept {
  // The wide string stays empty here, just as for the name "". WideNameOrNull tells the two apart.
  if (name == nullptr) return true;
  return UVO_SUCCEEDED(text::MultiByteToUtf16(name, static_cast<std::uint32_t>(std::strlen(name)), wide));
}

// Decides by the original pointer, not by the wide string, which is empty in both cases. The
// result points into `wide`, which must outlive the call it is used in.
const char16_t* WideNameOrNull(const char* name, const types::u16string_t& wide) noexcept {
  return name != nullptr ? wide.c_str() : nullptr;
}

std::uint64_t LittleEndian(const BYTE* bytes, DWORD count) noexcept {
  std::uint64_t value = 0;
  // Goes from the last byte to the first, so the bytes 34 12 00 00 give 0x1234. A count of 0 gives
  // 0; a count above 8 would push the highest bytes out.
  for (DWORD i = count; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

void PutLittleEndian(std::uint64_t value, BYTE* bytes, unsigned count) noexcept {
  // Writes the low `count` bytes and drops the rest. A sign-extended -2 written with a count of 4
  // gives FE FF FF FF, which is -2 again as a 32-bit number.
  for (unsigned i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
}

// A decimal number at the start of `text` (after blanks), as "%d" and "%lld"
// read one; false when there is none or it does not fit. A 32-bit number may
// be written signed or unsigned; the low 32 bits are kept.
bool ParseNumber(const char* text, unsigned width, std::uint64_t& number) noexcept {
  const char* start = text;
  while (*start == ' ' || (*start >= '\t' && *start <= '\r')) ++start;
  char* end = nullptr;
  // strtoll and strtoull set errno on overflow but do not clear it, so an older ERANGE would make
  // a good number look too large.
  errno = 0;
  // Negative and other numbers are parsed separately so that the whole unsigned 64-bit range can
  // be read as well as negative values.
  if (*start == '-') {
    const long long parsed = std::strtoll(start, &end, 10);
    if (end == start || errno == ERANGE) return false;
    // Only the lower bound needs a test, since a text beginning with a minus sign cannot give a
    // positive number.
    if (width == 4 && parsed < std::numeric_limits<std::int32_t>::min()) return false;
    number = static_cast<std::uint64_t>(parsed);
  } else {
    const unsigned long long parsed = std::strtoull(start, &end, 10);
    if (end == start || errno == ERANGE) return false;
    // With width 4, "4294967295" is accepted and "4294967296" is not. Text after the digits is
    // ignored, so "12abc" gives 12.
    if (width == 4 && parsed > std::numeric_limits<std::uint32_t>::max()) return false;
    number = parsed;
  }
  // "-1" and "4294967295" both end up as 0xFFFFFFFF; StoreNumber then gives the bits the sign of
  // the target kind.
  if (width == 4) number &= 0xFFFFFFFFu;
  return true;
}

// Stores a number read from the registry into the variant's numeric kind.
void StoreNumber(types::variant_t& value, std::uint64_t number) noexcept {
  using namespace types::value_kind;
  // The base kind is used so that a variant referring to an outside variable is filled in the same
  // way as one holding its own value. A narrow kind keeps the low bits: 0xFFFFFFFF becomes -1 in
  // an Int8.
  switch (value.GetBaseKind()) {
    case Bool:
      *value.Get<bool>() = number != 0;
      break;
    case Int8:
      *value.Get<std::int8_t>() = static_cast<std::int8_t>(number);
      break;
    case Int16:
      *value.Get<std::int16_t>() = static_cast<std::int16_t>(number);
      break;
    case Int32:
      *value.Get<std::int32_t>() = static_cast<std::int32_t>(number);
      break;
    case UInt8:
      *value.Get<std::uint8_t>() = static_cast<std::uint8_t>(number);
      break;
    case UInt16:
      *value.Get<std::uint16_t>() = static_cast<std::uint16_t>(number);
      break;
    case UInt32:
      *value.Get<std::uint32_t>() = static_cast<std::uint32_t>(number);
      break;
    case Int64:
      *value.Get<std::int64_t>() = static_cast<std::int64_t>(number);
      break;
    case UInt64:
      *value.Get<std::uint64_t>() = number;
      break;
    case DateTime:
      *value.Get<datetime::TimeStamp>() = datetime::TimeStamp(number);
      break;
    // Kinds that are not numeric are left alone; GetValue calls this only for the kinds listed
    // above.
    default:
      break;
  }
}

// The registry form of a number: sign-extended or zero-extended to 64 bits.
bool NumberOf(const types::variant_t& value, std::uint64_t& number) noexcept {
  using namespace types::value_kind;
  switch (value.GetBaseKind()) {
    case Bool:
      number = *value.Get<bool>() ? 1 : 0;
      return true;
    case Int8:
      // Going through std::int64_t extends the sign, so that an Int8 of -1 sets all 64 bits and is
      // still -1 after being cut to a DWORD.
      number = static_cast<std::uint64_t>(std::int64_t{*value.Get<std::int8_t>()});
      return true;
    case Int16:
      number = static_cast<std::uint64_t>(std::int64_t{*value.Get<std::int16_t>()});
      return true;
    case Int32:
      number = static_cast<std::uint64_t>(std::int64_t{*value.Get<std::int32_t>()});
      return true;
    case UInt8:
      number = *value.Get<std::uint8_t>();
      return true;
    case UInt16:
      number = *value.Get<std::uint16_t>();
      return true;
    case UInt32:
      number = *value.Get<std::uint32_t>();
      return true;
    case Int64:
      number = static_cast<std::uint64_t>(*value.Get<std::int64_t>());
      return true;
    case UInt64:
      number = *value.Get<std::uint64_t>();
      return true;
    case DateTime:
      number = value.Get<datetime::TimeStamp>()->Value();
      return true;
    // `number` is not written for a kind without a numeric form. SetValue calls this only for
    // kinds that have one.
    default:
      return false;
  }
}

// A reference kind whose pointer is null has nowhere to read or write.
bool HasTarget(const types::variant_t& value) noexcept {
  // SetValue and GetValue ask this before they dereference the pointer that the variant's Get
  // functions return.
  return !value.IsReference() || value.GetReferenceTarget() != nullptr;
}

// A block of the node's allocator, freed at the end of the scope.
class AllocatedBlock {
 public:
  explicit AllocatedBlock(IAllocator* allocator) noexcept : allocator_(allocator) {}
  // The block has one owner; a copy would free it a second time.
  AllocatedBlock(const AllocatedBlock&) = delete;
  AllocatedBlock& operator=(const AllocatedBlock&) = delete;
  ~AllocatedBlock() { detail::AllocatorFree(block_, allocator_); }

  // Meant to be called once per object, because a second call would overwrite the pointer to the
  // first block. The result is null when there is no allocator or it has no memory left.
  char* Allocate(std::uint32_t size) noexcept {
    block_ = allocator_ != nullptr ? allocator_->Alloc(size) : nullptr;
    return static_cast<char*>(block_);
  }

 private:
  IAllocator* allocator_;
  void* block_ = nullptr;
};

using RegDeleteKeyExAFn = LSTATUS(WINAPI*)(HKEY, LPCSTR, REGSAM, DWORD);

// Looked up at each use: systems without it fall back to RegDeleteKeyA.
RegDeleteKeyExAFn FindRegDeleteKeyEx() noexcept {
  // Only finds a module that is already loaded and takes no reference to it, so there is nothing
  // to release.
  HMODULE advapi = GetModuleHandleW(u"Advapi32.dll");
  if (advapi == nullptr) return nullptr;
  return reinterpret_cast<RegDeleteKeyExAFn>(GetProcAddress(advapi, "RegDeleteKeyExA"));
}

}  // namespace

// One registry key as a storage node. Its key, name and flags are set when
// it is opened, before it is handed out, and only read afterwards, so an
// opened node needs no lock.
class RegistryStorage : public IStorage {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IStorage>, InterfaceEntry<IStorage::Iid, IStorage>>;
  using Instance = Object<RegistryStorage, LocatorObjectFactory>;

  // The results of the two lookups are not examined. A missing allocator is dealt with later by
  // AllocatedBlock::Allocate, which then returns null.
  explicit RegistryStorage(IServiceLocator* locator) : locator_(locator) {
    GetInterface(allocator_, locator);
    GetInterface(tracer_, locator);
  }
  // The key handle has a single owner; a copied node would close it twice.
  RegistryStorage(const RegistryStorage&) = delete;
  RegistryStorage& operator=(const RegistryStorage&) = delete;

  // A new node opened at `path`: a full path when `parent` is null, else a
  // path below `parent`. *out is written only on success.
  static result_t CreateOpened(IServiceLocator* locator, HKEY parent, const char* path, std::uint32_t accessFlags,
                               bool create, IStorage** out) noexcept;

  result_t CreateNode(const char* name, IStorage** node) noexcept override;
  result_t RemoveNode(const char* name) noexcept override;
  result_t GetNode(std::uint32_t index, IStorage** node) noexcept override;
  result_t GetNode(const char* name, IStorage** node) noexcept override;
  result_t GetName(char* buffer, std::uint32_t* size) noexcept override;
  result_t GetNodesCount(std::uint32_t* count) noexcept override;
  result_t GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept override;
  result_t GetValuesCount(std::uint32_t* count) noexcept override;
  result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept override;
  result_t SetValue(const char* name, const types::variant_t* value, IValueTextConverter* converter) noexcept override;
  result_t GetValue(std::uint32_t index, types::variant_t* value, IValueTextConverter* converter) noexcept override;
  result_t GetValue(const char* name, types::variant_t* value, IValueTextConverter* converter) noexcept override;
  // Nothing is buffered in the node: each SetValue has already passed its data to the registry.
  result_t Flush() noexcept override { return sOk; }

 protected:
  ~RegistryStorage() { CloseKey(); }

 private:
  result_t Open(HKEY parent, const char* path, std::uint32_t accessFlags, bool create);
  // A child gets the locator and access flags of its parent, so a whole tree stays in the registry
  // view chosen for its first node.
  result_t OpenChild(const char* name, bool create, IStorage** node) noexcept {
    return CreateOpened(locator_.get(), key_, name, accessFlags_, create, node);
  }
  void CloseKey() noexcept {
    // The member is cleared in the same step, so that a further call, such as the one from the
    // destructor, does not close the handle again.
    if (key_ != nullptr) RegCloseKey(std::exchange(key_, nullptr));
  }
  REGSAM AccessMask() const noexcept { return registry_access::ToAccessMask(accessFlags_); }

  // Both trace helpers return the result they report, so that a failing path can trace and return
  // in one statement.
  result_t TraceOpenFailure(const char* what, LSTATUS error) const noexcept;
  result_t TraceCheckResult(std::uint32_t line, const char* expression, result_t result) const noexcept;
  result_t RemoveChildTree(const char* name);
  result_t DeleteSubKey(const char* name);

  // Writers used by SetValue. They assume an opened node and a value whose target pointer has
  // already been checked.
  result_t WriteValue(const char* name, DWORD type, const void* data, std::size_t size) const noexcept;
  result_t WriteConverted(const char* name, const types::variant_t& value, IValueTextConverter& converter) const;
  result_t WriteWideString(const char* name, const types::u16string_t& text) const;

  // Readers used by GetValue, one for each group of kinds. Registry errors leave them through
  // ValueResult.
  result_t ReadNatural(const char* name, types::variant_t& value) const;
  result_t ReadConverted(const char* name, types::variant_t& value, IValueTextConverter& converter) const;
  result_t ReadInteger(const char* name, unsigned width, std::uint64_t& number) const;
  result_t ReadDouble(const char* name, double& number) const noexcept;
  result_t ReadString(const char* name, types::string_t& text) const;
  result_t ReadWideString(const char* name, types::u16string_t& text) const;
  result_t ReadByteRange(const char* name, types::byte_range_t& range) const noexcept;
  result_t ReadByteVector(const char* name, types::byte_vector_t& bytes) const;

  // Used only for the larger text buffer in WriteConverted.
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IServiceLocator> locator_;
  // Owned by the node and null until Open has succeeded.
  HKEY key_ = nullptr;
  // The path the node was opened at, below its parent or its root key.
  types::string_t name_;
  // Kept after opening because children inherit the flags and DeleteSubKey needs them to reach the
  // same registry view.
  std::uint32_t accessFlags_ = registry_access::Default;
};

// Creates the object first and opens the key second. Guarded surrounds Open because copying the
// name may throw, while this function is noexcept. If opening fails, the smart pointer releases
// the new node; on success its reference passes to the caller through detach.
result_t RegistryStorage::CreateOpened(IServiceLocator* locator, HKEY parent, const char* path,
                                       std::uint32_t accessFlags, bool create, IStorage** out) noexcept {
  iface_ptr_t<Instance> node;
  const result_t created = Instance::Create(locator, node.put());
  if (UVO_FAILED(created)) return created;
  const result_t opened = Guarded([&] { return node->Open(parent, path, accessFlags, create); });
  if (UVO_FAILED(opened)) return opened;
  *out = node.detach();
  return sOk;
}

result_t RegistryStorage::Open(HKEY parent, const char* path, std::uint32_t accessFlags, bool create) {
  HKEY base = parent;
  const char* rest = path;
  // Without a parent the path must start with a root key name, and `rest` is moved past it. With a
  // parent the path is used whole, even if it happens to look like a root key name.
  if (parent == nullptr && !FindRootKey(path, base, rest)) return eInvalidArgument;
  // The copy is made before any handle changes, because it may throw. Once the new key is open,
  // nothing that follows may throw, or its handle would be lost.
  types::string_t name(rest);
  CloseKey();
  const REGSAM mask = registry_access::ToAccessMask(accessFlags);
  HKEY key = nullptr;
  LSTATUS error = RegOpenKeyExA(base, rest, 0, mask, &key);
  if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) {
    // Creation is tried only when the key is missing and the caller asked for it. Other errors,
    // such as denied access, are reported as they are.
    if (error != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) || !create)
      return TraceOpenFailure("cannot open registry key: ", error);
    // RegCreateKeyExA also opens a key that already exists, so it does not matter if someone else
    // creates it after the failed open. The key is non-volatile and survives a restart.
    error = RegCreateKeyExA(base, rest, 0, nullptr, REG_OPTION_NON_VOLATILE, mask, nullptr, &key, nullptr);
    if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return TraceOpenFailure("cannot create registry key: ", error);
  }
  // The members are set together only after success, so name and flags always describe the key
  // that is open.
  key_ = key;
  name_.swap(name);
  accessFlags_ = accessFlags;
  return sOk;
}

// Traces the raw Win32 number, which KeyResult may merge with others, and returns the mapped
// result.
result_t RegistryStorage::TraceOpenFailure(const char* what, LSTATUS error) const noexcept {
  UVO_TRACE(tracer_.get(), trace::LevelError, kTracePrefix << what << error);
  return KeyResult(error);
}

// The line and the expression text come from the caller and are traced as given; the result is
// returned unchanged.
result_t RegistryStorage::TraceCheckResult(std::uint32_t line, const char* expression, result_t result) const noexcept {
  const trace::CheckLocation location{kCheckFile, line, expression, kCheckCondition};
  UVO_TRACE(tracer_.get(), trace::LevelError, location << "result = " << trace::ResultCode(result, &GetResultCodeText));
  return result;
}

// Opens the child if it exists and creates it otherwise, so success does not mean that the key is
// new. The name must be one non-empty component; a deeper path has to be created level by level.
result_t RegistryStorage::CreateNode(const char* name, IStorage** node) noexcept {
  return Guarded([&] {
    UVO_CHECK_AT(node != nullptr, kCheckFile, 181);
    UVO_CHECK_AT(name != nullptr, kCheckFile, 182);
    UVO_CHECK_AT(*name != '\0', kCheckFile, 185);
    if (!IsSingleComponent(name)) return eInvalidArgument;
    return OpenChild(name, true, node);
  });
}

// Never creates anything; a missing child gives ePathNotFound. Unlike CreateNode it does not
// refuse the empty name, which is why RemoveNode tests for it separately.
result_t RegistryStorage::GetNode(const char* name, IStorage** node) noexcept {
  return Guarded([&] {
    UVO_CHECK_AT(name != nullptr, kCheckFile, 261);
    UVO_CHECK_AT(node != nullptr, kCheckFile, 262);
    if (!IsSingleComponent(name)) return eInvalidArgument;
    return OpenChild(name, false, node);
  });
}

// Finds the name at the index and then opens the child by that name. The two steps are separate,
// so a child removed in between makes the open fail. The enumerated name becomes the child's own
// name, which RemoveChildTree reads back with GetName.
result_t RegistryStorage::GetNode(std::uint32_t index, IStorage** node) noexcept {
  return Guarded([&] {
    UVO_CHECK_AT(node != nullptr, kCheckFile, 282);
    char name[kNameBufferSize];
    DWORD length = kNameBufferSize;
    const LSTATUS error = RegEnumKeyExA(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return KeyResult(error);
    return OpenChild(name, false, node);
  });
}

// Removes the child with everything below it. A null name is passed on and meets the check in
// GetNode.
result_t RegistryStorage::RemoveNode(const char* name) noexcept {
  return Guarded([&] {
    // No child has the empty name; opening "" would reach this node itself.
    if (name != nullptr && *name == '\0') return ePathNotFound;
    return RemoveChildTree(name);
  });
}

// The registry calls used here delete only keys without sub-keys, so the tree is removed from the
// bottom up: each grandchild goes through RemoveNode of the opened child, which comes back to this
// function one level deeper. An error ends the work at once, and whatever was removed before it
// stays removed.
result_t RegistryStorage::RemoveChildTree(const char* name) {
  iface_ptr_t<IStorage> childNode;
  result_t result = GetNode(name, childNode.put());
  if (UVO_FAILED(result)) return TraceCheckResult(206, "this->GetNode(name, childNode.Ref())", result);
  std::uint32_t childChildNodesCount = 0;
  // Counted once before the loop. A sub-key added during the removal is not visited, and the final
  // deletion then fails because the key is not empty.
  result = childNode->GetNodesCount(&childChildNodesCount);
  if (UVO_FAILED(result)) return TraceCheckResult(209, "childNode->GetNodesCount(childChildNodesCount)", result);
  for (std::uint32_t i = 0; i < childChildNodesCount; ++i) {
    // Each removal moves the next sub-key to the front.
    iface_ptr_t<IStorage> childChildNode;
    // For a child with the sub-keys B and C the count is 2: the first round removes B, C moves to
    // index 0, and the second round removes C. Counting the index up instead would skip C.
    result = childNode->GetNode(0u, childChildNode.put());
    if (UVO_FAILED(result)) return TraceCheckResult(213, "childNode->GetNode(0u, childChildNode.Ref())", result);
    char nodeName[kNameBufferSize];
    std::uint32_t nodeNameSize = kNameBufferSize;
    result = childChildNode->GetName(nodeName, &nodeNameSize);
    if (UVO_FAILED(result)) return TraceCheckResult(217, "childChildNode->GetName(nodeName, nodeNameSize)", result);
    result = childNode->RemoveNode(nodeName);
    if (UVO_FAILED(result)) return TraceCheckResult(218, "childNode->RemoveNode(nodeName)", result);
  }
  // Closes the child's handle first, because Windows removes a deleted key only when its last
  // handle is closed.
  childNode.reset();
  return DeleteSubKey(name);
}

result_t RegistryStorage::DeleteSubKey(const char* name) {
  // The mask carries the view flags, so the key is deleted in the same view in which the node was
  // opened.
  if (const RegDeleteKeyExAFn deleteKeyEx = FindRegDeleteKeyEx())
    return KeyResult(deleteKeyEx(key_, name, AccessMask(), 0));
  // Without the view-aware call the key would be deleted in the process's own view.
  UVO_CHECK_AT((accessFlags_ & (registry_access::View64 | registry_access::View32)) == 0, kCheckFile, 241);
  return KeyResult(RegDeleteKeyA(key_, name));
}

// A child opened by name or index returns that one component. A node opened by the factory returns
// its whole path below the root key, for example "Software\X".
result_t RegistryStorage::GetName(char* buffer, std::uint32_t* size) noexcept {
  return name_buffer::CopyName(name_.view(), buffer, size, name_buffer::kRegistry);
}

// Asks the registry at each call, so the count can change between calls. *count is written only on
// success.
result_t RegistryStorage::GetNodesCount(std::uint32_t* count) noexcept {
  if (count == nullptr) return eInvalidArgument;
  DWORD subKeys = 0;
  const LSTATUS error = RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr);
  if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return KeyResult(error);
  *count = subKeys;
  return sOk;
}

// Works like GetNodesCount with the other counter of the same call.
result_t RegistryStorage::GetValuesCount(std::uint32_t* count) noexcept {
  if (count == nullptr) return eInvalidArgument;
  DWORD values = 0;
  const LSTATUS error = RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                         nullptr, nullptr, nullptr);
  if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return KeyResult(error);
  *count = values;
  return sOk;
}

result_t RegistryStorage::GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept {
  return Guarded([&] {
    if (size == nullptr) return eInvalidArgument;
    // A null buffer is accepted with any size, while a real buffer must have room for at least one
    // character.
    UVO_CHECK_AT(buffer == nullptr || *size != 0, kCheckFile, 330);
    char name[kNameBufferSize];
    DWORD length = kNameBufferSize;
    const LSTATUS error = RegEnumKeyExA(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return KeyResult(error);
    // The length returned by the enumeration leaves out the terminating null, so the view covers
    // exactly the name.
    return name_buffer::CopyName(std::string_view(name, length), buffer, size, name_buffer::kRegistry);
  });
}

// Value names can be much longer than key names, so the name is read into a buffer that grows
// while the registry reports ERROR_MORE_DATA. Other errors, including an index past the end, leave
// the loop at once.
result_t RegistryStorage::GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept {
  return Guarded([&] {
    if (size == nullptr) return eInvalidArgument;
    UVO_CHECK_AT(buffer == nullptr || *size != 0, kCheckFile, 376);
    std::vector<char> name(kFirstValueNameSize);
    DWORD length = kFirstValueNameSize;
    LSTATUS error = RegEnumValueA(key_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    while (error == static_cast<LSTATUS>(ERROR_MORE_DATA) && name.size() < kMaxValueNameSize) {
      name.resize(name.size() * 2);
      // The previous call may have changed the length, so it is set to the new capacity before the
      // next one.
      length = static_cast<DWORD>(name.size());
      error = RegEnumValueA(key_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    }
    if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return ValueResult(error);
    return name_buffer::CopyName(std::string_view(name.data(), length), buffer, size, name_buffer::kRegistry);
  });
}

result_t RegistryStorage::WriteValue(const char* name, DWORD type, const void* data, std::size_t size) const noexcept {
  // The registry takes a 32-bit size; a larger one would be cut by the cast below and store only
  // part of the data.
  if (size > std::numeric_limits<DWORD>::max()) return eInvalidSize;
  static const BYTE kNoBytes = 0;
  // An empty value still gets a valid pointer. Null data is therefore allowed only with size 0,
  // since a single byte stands behind the replacement.
  const BYTE* bytes = data != nullptr ? static_cast<const BYTE*>(data) : &kNoBytes;
  return ValueResult(RegSetValueExA(key_, name, 0, type, bytes, static_cast<DWORD>(size)));
}

// Uses the W call directly, because both the name and the text have to reach the registry as
// UTF-16.
result_t RegistryStorage::WriteWideString(const char* name, const types::u16string_t& text) const {
  types::u16string_t wideName;
  if (!WidenName(name, wideName)) return ValueResult(ERROR_INVALID_NAME);
  // The size is in bytes and includes the terminator: "ab" takes (2 + 1) * 2 = 6. Widening to
  // size_t before the addition keeps the longest text from wrapping to 0.
  const std::size_t bytes = (std::size_t{text.size()} + 1) * sizeof(char16_t);
  if (bytes > std::numeric_limits<DWORD>::max()) return eInvalidSize;
  return ValueResult(RegSetValueExW(key_, WideNameOrNull(name, wideName), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(bytes)));
}

// Tries a stack buffer first. If the converter answers eBufferTooSmall, it has put the size it
// needs in `size`; a text of 400 bytes thus gets a block of 400 and a second call. There is no
// third attempt.
result_t RegistryStorage::WriteConverted(const char* name, const types::variant_t& value,
                                         IValueTextConverter& converter) const {
  char first[kFirstTextSize];
  std::uint32_t capacity = kFirstTextSize;
  std::uint32_t size = capacity;
  const char* text = first;
  // Declared outside the branch below, because `text` may point into the block until WriteValue
  // has finished.
  AllocatedBlock block(allocator_.get());
  result_t result = converter.ToText(&value, first, &size);
  if (result == eBufferTooSmall) {
    capacity = size;
    char* larger = block.Allocate(capacity);
    if (larger == nullptr) return eOutOfMemory;
    result = converter.ToText(&value, larger, &size);
    text = larger;
  }
  // A converter that claims more text than its buffer holds is not believed.
  if (UVO_FAILED(result) || size > capacity) return eUnspecified;
  // Stores exactly as many bytes as the converter reported, so a terminator is stored only if the
  // converter counted it.
  return WriteValue(name, REG_SZ, text, size);
}

result_t RegistryStorage::SetValue(const char* name, const types::variant_t* value,
                                   IValueTextConverter* converter) noexcept {
  return Guarded([&] {
    using namespace types::value_kind;
    if (value == nullptr) return eInvalidArgument;
    // An empty variant means "no value", so the entry is deleted. This is tested before the
    // converter, which therefore never sees an empty variant.
    if (value->GetKind() == Empty) return ValueResult(RegDeleteValueA(key_, name));
    if (!HasTarget(*value)) return eInvalidArgument;
    // With a converter every other kind is stored as its text, including kinds that have no
    // registry form of their own.
    if (converter != nullptr) return WriteConverted(name, *value, *converter);
    std::uint64_t number = 0;
    BYTE bytes[8];
    switch (value->GetBaseKind()) {
      case Bool:
      case Int8:
      case Int16:
      case Int32:
      case UInt8:
      case UInt16:
      case UInt32:
        // All numbers up to 32 bits share REG_DWORD. An Int16 of -2 is sign-extended, cut to FE FF
        // FF FF and narrowed to -2 again when it is read back.
        NumberOf(*value, number);
        PutLittleEndian(number, bytes, 4);
        return WriteValue(name, REG_DWORD, bytes, 4);
      case Int64:
      case UInt64:
      case DateTime:
        // The 64-bit kinds share REG_QWORD; signed and unsigned values differ only in how the
        // reader interprets the bits.
        NumberOf(*value, number);
        PutLittleEndian(number, bytes, 8);
        return WriteValue(name, REG_QWORD, bytes, 8);
      case Double:
        // The registry has no floating-point type, so the bytes are stored as they lie in memory,
        // and ReadDouble copies them back.
        std::memcpy(bytes, value->Get<double>(), sizeof(double));
        return WriteValue(name, REG_BINARY, bytes, sizeof(double));
      case String: {
        const types::string_t& text = *value->GetString();
        // The terminator is counted, as the registry expects for REG_SZ.
        return WriteValue(name, REG_SZ, text.c_str(), std::size_t{text.size()} + 1);
      }
      case WideString:
        return WriteWideString(name, *value->GetWideString());
      case ByteRange: {
        const types::byte_range_t& range = *value->GetByteRange();
        // A range without a start is stored as an empty value, whatever its end pointer says.
        return WriteValue(name, REG_BINARY, range.begin, range.begin != nullptr ? range.size() : 0);
      }
      case ByteVector: {
        const types::byte_vector_t& vector = *value->GetByteVector();
        return WriteValue(name, REG_BINARY, vector.data(), vector.size());
      }
      default:
        // Objects and described objects have no registry form.
        return sOk;
    }
  });
}

// Looks up the name at the index and reads by name. The two steps are separate, so values added or
// removed in between can shift what the index refers to.
result_t RegistryStorage::GetValue(std::uint32_t index, types::variant_t* value,
                                   IValueTextConverter* converter) noexcept {
  char name[kNameBufferSize];
  std::uint32_t size = kNameBufferSize;
  const result_t named = GetValueName(index, name, &size);
  if (UVO_FAILED(named)) return named;
  return GetValue(name, value, converter);
}

// The kind of the variant on entry is the request. An empty variant takes whatever type the
// registry holds, while any other kind makes the reader convert to it or fail. As in SetValue, a
// converter takes precedence over the built-in conversions.
result_t RegistryStorage::GetValue(const char* name, types::variant_t* value, IValueTextConverter* converter) noexcept {
  return Guarded([&] {
    using namespace types::value_kind;
    UVO_CHECK_AT(name != nullptr, kCheckFile, 807);
    if (value == nullptr) return eInvalidArgument;
    if (value->GetKind() == Empty) return ReadNatural(name, *value);
    // A bare reference flag names no kind to convert to.
    UVO_CHECK_AT(value->GetKind() != ReferenceFlag, kCheckFile, 878);
    if (!HasTarget(*value)) return eInvalidArgument;
    if (converter != nullptr) return ReadConverted(name, *value, *converter);
    std::uint64_t number = 0;
    result_t result = sOk;
    switch (value->GetBaseKind()) {
      case Bool:
      case Int8:
      case Int16:
      case Int32:
      case UInt8:
      case UInt16:
      case UInt32:
        result = ReadInteger(name, 4, number);
        // The variant is written only after a successful read, so on failure the caller's number
        // keeps its value.
        if (UVO_SUCCEEDED(result)) StoreNumber(*value, number);
        return result;
      case Int64:
      case UInt64:
      case DateTime:
        result = ReadInteger(name, 8, number);
        if (UVO_SUCCEEDED(result)) StoreNumber(*value, number);
        return result;
      case Double:
        return ReadDouble(name, *value->Get<double>());
      case String:
        return ReadString(name, *value->GetString());
      case WideString:
        return ReadWideString(name, *value->GetWideString());
      case ByteRange:
        return ReadByteRange(name, *value->GetByteRange());
      case ByteVector:
        return ReadByteVector(name, *value->GetByteVector());
      // Mirrors SetValue, which stores nothing for these kinds: the variant is left untouched and
      // the call succeeds.
      default:
        return sOk;
    }
  });
}

result_t RegistryStorage::ReadNatural(const char* name, types::variant_t& value) const {
  types::u16string_t wideName;
  if (!WidenName(name, wideName)) return ValueResult(ERROR_INVALID_NAME);
  std::vector<BYTE> data;
  DWORD type = REG_NONE;
  // The name goes through the W call so that strings arrive as UTF-16. The 2 bytes of slack are
  // room for one more unit on a repeated read.
  const LSTATUS error = QueryWholeValue(key_, WideNameOrNull(name, wideName), 254, 2, data, type);
  if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return ValueResult(error);
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
      // Counts whole UTF-16 units; with 5 bytes of data the last odd byte is dropped.
      std::uint32_t units = static_cast<std::uint32_t>(data.size() / sizeof(char16_t));
      types::u16string_t text(units, u'\0');
      if (units != 0) std::memcpy(text.data(), data.data(), units * sizeof(char16_t));
      // Removes one terminator only, and only if it is there. A REG_MULTI_SZ with the units a, 0,
      // b, 0, 0 keeps a, 0, b, 0, so the limits between its strings survive.
      if (units != 0 && text[units - 1] == u'\0') text.pop_back();
      value.SetWideString(std::move(text));
      return sOk;
    }
    case REG_BINARY:
      value.SetByteVector(data.data(), data.data() + data.size());
      return sOk;
    case REG_DWORD:
      // The stored size need not match the type, so the count is capped at 4 and a shorter value
      // is read from the bytes it has.
      value.SetUInt32(static_cast<std::uint32_t>(LittleEndian(data.data(), std::min<DWORD>(data.size(), 4))));
      return sOk;
    case REG_QWORD:
      // A QWORD comes back as a signed number although a DWORD comes back unsigned, so a stored
      // UInt64 above the signed range appears negative here.
      value.SetInt64(static_cast<std::int64_t>(LittleEndian(data.data(), std::min<DWORD>(data.size(), 8))));
      return sOk;
    // Types without a matching variant kind leave the variant empty, and the call still succeeds.
    default:
      return sOk;
  }
}

result_t RegistryStorage::ReadConverted(const char* name, types::variant_t& value,
                                        IValueTextConverter& converter) const {
  std::vector<BYTE> data;
  DWORD type = REG_NONE;
  const LSTATUS error = QueryWholeValue(key_, name, 254, 1, data, type);
  if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return ValueResult(error);
  // Only plain strings are handed to the converter; numbers and REG_EXPAND_SZ are refused.
  if (type != REG_SZ) return ValueResult(ERROR_INVALID_DATA);
  const auto* text = reinterpret_cast<const char*>(data.data());
  // The registry does not guarantee a terminator, so the search stops at the end of the data. The
  // text ends at the first null, and anything after it is dropped.
  const auto length = static_cast<std::uint32_t>(strnlen(text, data.size()));
  data.resize(std::size_t{length} + 1);
  data[length] = 0;
  // The resize may have moved the buffer, so the pointer has to be taken again.
  text = reinterpret_cast<const char*>(data.data());
  // Anything but sOk counts as a failure here, even another success code.
  if (converter.FromText(text, length, &value) != sOk) return ValueResult(ERROR_INVALID_DATA);
  return sOk;
}

// Reads a number of `width` bytes, 4 or 8, from a numeric or binary value or from a decimal text.
// The first call offers `width` bytes and finds out the type. A REG_SZ "1234567" takes 8 bytes
// with its terminator, so with width 4 it reports ERROR_MORE_DATA and is then read as text.
result_t RegistryStorage::ReadInteger(const char* name, unsigned width, std::uint64_t& number) const {
  BYTE bytes[8] = {};
  DWORD type = REG_NONE;
  DWORD size = width;
  const LSTATUS error = RegQueryValueExA(key_, name, nullptr, &type, bytes, &size);
  const bool read = error == static_cast<LSTATUS>(ERROR_SUCCESS);
  // A short text such as "42" fits in the first read but is fetched again too, so that all texts
  // take the same path to ParseNumber.
  if (type == REG_SZ && (read || error == static_cast<LSTATUS>(ERROR_MORE_DATA)) && size < kNumberTextLimit) {
    // One byte more than the registry is offered and filled with zeros, so the text is terminated
    // even if the stored one is not.
    char text[kNumberTextLimit + 1] = {};
    DWORD textSize = kNumberTextLimit;
    const LSTATUS textError = RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &textSize);
    if (textError != static_cast<LSTATUS>(ERROR_SUCCESS)) return ValueResult(textError);
    // The type is tested again because the value may have been replaced between the two reads.
    if (type != REG_SZ || !ParseNumber(text, width, number)) return ValueResult(ERROR_INVALID_DATA);
    return sOk;
  }
  if (!read) return ValueResult(error);
  // REG_QWORD matters only for width 8; with width 4 its 8 bytes do not fit and the call has
  // already failed.
  const bool numeric = type == REG_DWORD || type == REG_BINARY || (width == 8 && type == REG_QWORD);
  // A value of another type holds no number; reporting success would leave the field unset.
  if (!numeric) return ValueResult(ERROR_INVALID_DATA);
  // Uses the size actually read: a REG_BINARY with the bytes 01 02 gives 0x0201, which is 513. A
  // DWORD read with width 8 is extended with zeros, not with its sign.
  number = LittleEndian(bytes, size);
  return sOk;
}

// Takes back the 8 bytes that SetValue stored. A longer value does not fit and returns the
// registry's error, and `number` is written only after a successful read.
result_t RegistryStorage::ReadDouble(const char* name, double& number) const noexcept {
  BYTE bytes[sizeof(double)] = {};
  DWORD size = sizeof(bytes);
  const LSTATUS error = RegQueryValueExA(key_, name, nullptr, nullptr, bytes, &size);
  if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return ValueResult(error);
  std::memcpy(&number, bytes, sizeof(double));
  return sOk;
}

result_t RegistryStorage::ReadString(const char* name, types::string_t& text) const {
  std::vector<BYTE> data;
  DWORD type = REG_NONE;
  const LSTATUS error = QueryWholeValue(key_, name, 255, 0, data, type);
  if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return ValueResult(error);
  std::string digits;
  switch (type) {
    case REG_SZ: {
      std::size_t length = data.size();
      while (length != 0 && data[length - 1] == 0) --length;
      text.assign(std::string_view(reinterpret_cast<const char*>(data.data()), length));
      return sOk;
    }
    case REG_DWORD:
      // LittleEndian fills the upper half with zeros, so a DWORD of 0xFFFFFFFF becomes
      // "4294967295". The QWORD case below is signed, and all bits set become "-1" there.
      text::AppendDecimal(digits,
                          static_cast<std::int64_t>(LittleEndian(data.data(), std::min<DWORD>(data.size(), 4))));
      text.assign(digits);
      return sOk;
    case REG_QWORD:
      text::AppendDecimal(digits,
                          static_cast<std::int64_t>(LittleEndian(data.data(), std::min<DWORD>(data.size(), 8))));
      text.assign(digits);
      return sOk;
    // Binary data and the other string types are not turned into text.
    default:
      return ValueResult(ERROR_INVALID_ACCESS);
  }
}

// Follows the rules of ReadString for UTF-16 text, including the dropped trailing nulls and the
// decimal form of numbers. The first buffer of 510 bytes holds 255 units.
result_t RegistryStorage::ReadWideString(const char* name, types::u16string_t& text) const {
  types::u16string_t wideName;
  if (!WidenName(name, wideName)) return ValueResult(ERROR_INVALID_NAME);
  std::vector<BYTE> data;
  DWORD type = REG_NONE;
  const LSTATUS error = QueryWholeValue(key_, WideNameOrNull(name, wideName), 510, 0, data, type);
  if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return ValueResult(error);
  std::uint64_t number = 0;
  switch (type) {
    case REG_SZ: {
      std::size_t units = data.size() / sizeof(char16_t);
      types::u16string_t read(static_cast<std::uint32_t>(units), u'\0');
      if (units != 0) std::memcpy(read.data(), data.data(), units * sizeof(char16_t));
      while (units != 0 && read[static_cast<std::uint32_t>(units - 1)] == u'\0') --units;
      read.resize(static_cast<std::uint32_t>(units));
      // The text is built in a local string and swapped in at the end, so an allocation failure
      // leaves the caller's string as it was.
      text.swap(read);
      return sOk;
    }
    case REG_DWORD:
      number = LittleEndian(data.data(), std::min<DWORD>(data.size(), 4));
      break;
    case REG_QWORD:
      number = LittleEndian(data.data(), std::min<DWORD>(data.size(), 8));
      break;
    default:
      return ValueResult(ERROR_INVALID_ACCESS);
  }
  std::string digits;
  text::AppendDecimal(digits, static_cast<std::int64_t>(number));
  text.clear();
  // The digits and the minus sign are ASCII, so each character widens to the same UTF-16 unit.
  for (const char digit : digits) text.push_back(static_cast<char16_t>(digit));
  return sOk;
}

// Fills a buffer that belongs to the caller. On entry the range gives the capacity, and on success
// its end is moved to the size read: a value of 10 bytes in a range of 16 leaves end at begin +
// 10.
result_t RegistryStorage::ReadByteRange(const char* name, types::byte_range_t& range) const noexcept {
  BYTE empty = 0;
  DWORD size = range.begin != nullptr ? range.size() : 0;
  // A null data pointer would turn the call into a size query that succeeds. With a real byte and
  // size 0, a value that has data fails instead of passing unread.
  BYTE* target = size != 0 ? range.begin : &empty;
  const LSTATUS error = RegQueryValueExA(key_, name, nullptr, nullptr, target, &size);
  // A range that is too small is reported as its own error, and the range keeps its old end.
  if (error == static_cast<LSTATUS>(ERROR_MORE_DATA)) return ValueResult(ERROR_NOT_ENOUGH_MEMORY);
  if (error != static_cast<LSTATUS>(ERROR_SUCCESS)) return ValueResult(error);
  if (range.begin != nullptr) range.end = range.begin + size;
  return sOk;
}

result_t RegistryStorage::ReadByteVector(const char* name, types::byte_vector_t& bytes) const {
  DWORD size = 0;
  // Without a buffer the call returns only the size, which sets the length for the first real
  // read.
  LSTATUS error = RegQueryValueExA(key_, name, nullptr, nullptr, nullptr, &size);
  for (int attempt = 0; error == static_cast<LSTATUS>(ERROR_SUCCESS) && attempt < kMaxReadAttempts; ++attempt) {
    // The vector is resized before the outcome is known, so its former content is not kept if the
    // read fails.
    bytes.resize(size);
    BYTE empty = 0;
    DWORD read = size;
    // An empty vector may return a null pointer, which would make this a size query, so the
    // address of a local byte is passed instead.
    error = RegQueryValueExA(key_, name, nullptr, nullptr, size != 0 ? bytes.data() : &empty, &read);
    if (error == static_cast<LSTATUS>(ERROR_SUCCESS)) {
      bytes.resize(read);
      return sOk;
    }
    if (error == static_cast<LSTATUS>(ERROR_MORE_DATA)) {
      // The value has grown since its size was asked for. The new size is taken over, and the
      // error is reset to success so that the loop goes on.
      size = read;
      error = static_cast<LSTATUS>(ERROR_SUCCESS);
    }
  }
  // Success at this point means that the attempts ran out just after the reset above, because a
  // good read returns from inside the loop. It is therefore turned back into ERROR_MORE_DATA.
  return ValueResult(error == static_cast<LSTATUS>(ERROR_SUCCESS) ? static_cast<LSTATUS>(ERROR_MORE_DATA) : error);
}

// The locator is kept because every node opened later is created with it and takes its own
// allocator and tracer from it.
RegistryStorageFactory::RegistryStorageFactory(IServiceLocator* locator) : locator_(locator) {
  GetInterface(tracer_, locator);
}

// The three overloads differ only in where the access flags come from: the default view here, a
// view number or a ready set of flags below. All of them end in OpenWithFlags.
result_t RegistryStorageFactory::Open(const char* path, IStorage** out, bool create) noexcept {
  return OpenWithFlags(path, registry_view::ToAccessFlags(registry_view::Default), create, out);
}

result_t RegistryStorageFactory::Open(const char* path, const std::uint8_t* view, bool create,
                                      IStorage** out) noexcept {
  // The view is passed by pointer and has to be tested before it is read; the path and the output
  // are tested in OpenWithFlags.
  if (view == nullptr) return eInvalidArgument;
  return OpenWithFlags(path, registry_view::ToAccessFlags(*view), create, out);
}

result_t RegistryStorageFactory::Open(const char* path, const std::uint32_t* accessFlags, bool create,
                                      IStorage** out) noexcept {
  if (accessFlags == nullptr) return eInvalidArgument;
  return OpenWithFlags(path, *accessFlags, create, out);
}

result_t RegistryStorageFactory::OpenWithFlags(const char* path, std::uint32_t accessFlags, bool create,
                                               IStorage** out) noexcept {
  if (path == nullptr || out == nullptr) return eInvalidArgument;
  // The null parent makes Open expect a root key name at the start of the path; a path without one
  // gives eInvalidArgument. *out is written only on success.
  return RegistryStorage::CreateOpened(locator_.get(), nullptr, path, accessFlags, create, out);
}

}  // namespace uvo
