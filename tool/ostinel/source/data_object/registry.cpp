/*
 * Reads one registry value and checks its type against the expected one. Exists and Open both go
 * through ReadValue, which splits the root from the path, opens the key, fetches type and bytes
 * and compares the type. Windows errors come back from it as status codes, so that Exists can
 * answer false for "not found", while an unknown root or a wrong type is thrown directly.
 */
#include "data_object/registry.h"

#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/win32_error.h>

#include <pal/registry.h>
#include <pal/windows.h>

#include <boost/format.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

namespace ostinel {
namespace {

using manifest::RegistryType;

struct RootPrefix {
  std::string_view prefix;
  HKEY root;
};

// Matched in this order; each prefix ends with its backslash.
const std::array<RootPrefix, 18>& RootPrefixes() {
  // Each root has a short and a long name. As the only backslash of a prefix is its last
  // character, no entry can hide another. The comparison is case-sensitive.
  static const std::array<RootPrefix, 18> prefixes{{
      {"HKCR\\", HKEY_CLASSES_ROOT},
      {"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT},
      {"HKCC\\", HKEY_CURRENT_CONFIG},
      {"HKEY_CURRENT_CONFIG\\", HKEY_CURRENT_CONFIG},
      {"HKCU\\", HKEY_CURRENT_USER},
      {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
      {"HKDD\\", HKEY_DYN_DATA},
      {"HKEY_DYN_DATA\\", HKEY_DYN_DATA},
      {"HKLM\\", HKEY_LOCAL_MACHINE},
      {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
      {"HKU\\", HKEY_USERS},
      {"HKEY_USERS\\", HKEY_USERS},
      {"HKPD\\", HKEY_PERFORMANCE_DATA},
      {"HKEY_PERFORMANCE_DATA\\", HKEY_PERFORMANCE_DATA},
      {"HKPT\\", HKEY_PERFORMANCE_TEXT},
      {"HKEY_PERFORMANCE_TEXT\\", HKEY_PERFORMANCE_TEXT},
      {"HKPN\\", HKEY_PERFORMANCE_NLSTEXT},
      {"HKEY_PERFORMANCE_NLSTEXT\\", HKEY_PERFORMANCE_NLSTEXT},
  }};
  return prefixes;
}

// Windows type codes and what they read as; the little-endian aliases share their codes with
// REG_DWORD and REG_QWORD, which win.
const std::map<DWORD, RegistryType>& TypeTable() {
  static const std::map<DWORD, RegistryType> table = [] {
    static constexpr std::pair<DWORD, RegistryType> kPairs[] = {
        {REG_BINARY, RegistryType::Binary},
        {REG_DWORD, RegistryType::Dword},
        {REG_DWORD_LITTLE_ENDIAN, RegistryType::DwordLittleEndian},
        {REG_DWORD_BIG_ENDIAN, RegistryType::DwordBigEndian},
        {REG_EXPAND_SZ, RegistryType::ExpandSz},
        {REG_LINK, RegistryType::Link},
        {REG_MULTI_SZ, RegistryType::MultiSz},
        {REG_NONE, RegistryType::None},
        {REG_QWORD, RegistryType::Qword},
        {REG_QWORD_LITTLE_ENDIAN, RegistryType::QwordLittleEndian},
        {REG_SZ, RegistryType::Sz},
    };
    std::map<DWORD, RegistryType> built;
    // emplace keeps the first entry for a code, so the order of kPairs matters: REG_DWORD stands
    // before its little-endian alias, and code 4 therefore reads as Dword.
    for (const auto& [code, type] : kPairs) built.emplace(code, type);
    return built;
  }();
  return table;
}

// The root key and the subkey after its prefix.
std::pair<HKEY, std::string> ResolveRoot(std::string_view path) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  // For "\HKLM\Software\X" the loop above drops the leading backslash, and the result is
  // HKEY_LOCAL_MACHINE with "Software\X".
  for (const RootPrefix& entry : RootPrefixes())
    if (path.starts_with(entry.prefix)) return {entry.root, std::string(path.substr(entry.prefix.size()))};
  throw RegistryException(__LINE__, (boost::format("Registry path '%1%' has unknown prefix") % path).str());
}

// The system's text for a Windows error, without its line end.
std::string WindowsErrorText(long error) {
  std::string text = uvo::SystemErrorText(static_cast<std::uint32_t>(error));
  // Without a system text the number still reaches the message, as in "Windows error 5".
  if (text.empty()) return (boost::format("Windows error %1%") % error).str();
  return text;
}

// Closes an opened key at scope end. It cannot be copied, since two owners would close the same
// handle twice.
class KeyCloser {
 public:
  explicit KeyCloser(HKEY key) noexcept : m_key(key) {}
  ~KeyCloser() { RegCloseKey(m_key); }
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;

 private:
  HKEY m_key;
};

}  // namespace

RegistryException::RegistryException(int line, const std::string& message)
    : ExceptionBase(UVO_SOURCE_FILE, line, message) {}

// Nothing is opened here, so an unknown root or a missing key shows only at Exists or Open. The
// names are kept narrow for the "A" registry calls.
Registry::Registry(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type)
    : m_keyPath(utils::ToNarrow(keyPath.view())), m_valueName(utils::ToNarrow(valueName.view())), m_type(type) {}

// Returns the Windows status; `bytes` is assigned only on success.
long Registry::ReadValue(uvo::types::byte_vector_t& bytes) const {
  const auto [root, subkey] = ResolveRoot(m_keyPath);
  HKEY key = nullptr;
  // No view flag: a 32-bit build sees the 32-bit view of redirected keys.
  if (const LSTATUS status = RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key); status != ERROR_SUCCESS)
    return status;
  // Created only after the open succeeded, it closes the key on every way out below, including the
  // throw for a wrong type.
  const KeyCloser closer(key);

  DWORD type = 0;
  DWORD size = 0;
  // With no buffer, the call only reports the type and the size needed for the second query.
  if (const LSTATUS status = RegQueryValueExA(key, m_valueName.c_str(), nullptr, &type, nullptr, &size);
      status != ERROR_SUCCESS)
    return status;
  uvo::types::byte_vector_t value;
  value.resize(size);
  if (const LSTATUS status =
          RegQueryValueExA(key, m_valueName.c_str(), nullptr, &type, size == 0 ? nullptr : value.data(), &size);
      status != ERROR_SUCCESS)
    return status;

  const auto found = TypeTable().find(type);
  // A code outside the table matches no expected type and is shown as its number, for example '8'.
  if (found == TypeTable().end() || found->second != m_type) {
    const std::string read = found == TypeTable().end() ? std::to_string(type) : manifest::ToString(found->second);
    throw RegistryException(__LINE__, (boost::format("Registry value '%1%' in '%2%' has unexpected type '%3%' != "
                                                     "expected '%4%'") %
                                       m_valueName % m_keyPath % read % manifest::ToString(m_type))
                                          .str());
  }
  bytes = std::move(value);
  return ERROR_SUCCESS;
}

void Registry::ThrowReadError(int line, long error) const {
  throw RegistryException(line, (boost::format("Can't read or access registry value '%1%' in '%2%'. Reason: %3%") %
                                 m_valueName % m_keyPath % WindowsErrorText(error))
                                    .str());
}

bool Registry::Exists() {
  uvo::types::byte_vector_t scratch;
  const long error = ReadValue(scratch);
  // Windows gives this code for a missing key as well as for a missing value, so both count as
  // absent. Others, such as access denied, throw.
  if (error == ERROR_FILE_NOT_FOUND) return false;
  if (error != ERROR_SUCCESS) ThrowReadError(__LINE__, error);
  return true;
}

uvo::iface_ptr_t<uvo::IIO> Registry::Open() {
  // The whole value is read before the reader is made, so a read error or wrong type is thrown
  // here. Unlike in Exists, a missing value is an error too.
  if (const long error = ReadValue(m_value); error != ERROR_SUCCESS) ThrowReadError(__LINE__, error);
  return utils::MakeMemoryReader(m_value);
}

}  // namespace ostinel
