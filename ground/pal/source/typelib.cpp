// Registration of type libraries under HKEY_CLASSES_ROOT\TypeLib.
#include "ascii.h"
#include "guarded.h"
#include "internal.h"

#include <cstdio>
#include <string>
#include <vector>

namespace pal::detail {
namespace {

std::string GuidText(REFGUID guid) {
  OLECHAR text[40];
  StringFromGUID2(guid, text, 40);
  return Utf16ToUtf8(text);
}

std::string HexText(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

const char* SystemKeyName(SYSKIND kind) noexcept {
  switch (kind) {
    case SYS_WIN16:
      return "win16";
    case SYS_WIN32:
      return "win32";
    case SYS_MAC:
      return "mac";
    case SYS_WIN64:
      return "win64";
  }
  return nullptr;
}

std::string LibraryKeyPath(REFGUID libID) { return "TypeLib\\" + GuidText(libID); }

std::string VersionKeyPath(REFGUID libID, WORD major, WORD minor) {
  return LibraryKeyPath(libID) + "\\" + HexText(major) + "." + HexText(minor);
}

// Creates the key under HKCR and sets its default value.
bool WriteDefault(const std::string& path, std::u16string_view text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const std::u16string data(text);
  const LSTATUS set = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                     static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

// The names of the key's subkeys; false when it cannot be read.
bool SubkeyNames(const std::string& path, std::vector<std::string>& names) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  names.clear();
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD length = sizeof name;
    const LSTATUS status = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) {
      RegCloseKey(key);
      return false;
    }
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  return true;
}

HRESULT RegisterBody(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  TLIBATTR* attributes = nullptr;
  if (const HRESULT got = library->GetLibAttr(&attributes); FAILED(got)) return got;
  if (attributes == nullptr) return E_UNEXPECTED;
  const TLIBATTR attr = *attributes;
  library->ReleaseTLibAttr(attributes);
  const char* system = SystemKeyName(attr.syskind);
  if (system == nullptr) return E_INVALIDARG;

  std::u16string help;
  BSTR docString = nullptr;
  if (SUCCEEDED(library->GetDocumentation(-1, nullptr, &docString, nullptr, nullptr)) && docString != nullptr) {
    help.assign(docString, SysStringLen(docString));
  }
  SysFreeString(docString);

  const std::u16string path(fullPath);
  std::u16string folder;
  if (helpDir != nullptr) {
    folder = helpDir;
  } else if (const auto slash = path.find_last_of(u"\\/"); slash != std::u16string::npos) {
    folder = path.substr(0, slash);
  }
  const std::string version = VersionKeyPath(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum);
  const std::string flags = std::to_string(attr.wLibFlags);
  const bool written = WriteDefault(version, help) && WriteDefault(version + "\\FLAGS", Utf8ToUtf16(flags)) &&
                       WriteDefault(version + "\\" + HexText(attr.lcid) + "\\" + system, path) &&
                       WriteDefault(version + "\\HELPDIR", folder);
  return written ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnregisterBody(REFGUID libID, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  const char* system = SystemKeyName(syskind);
  if (system == nullptr) return E_INVALIDARG;
  const std::string library = LibraryKeyPath(libID);
  const std::string version = VersionKeyPath(libID, major, minor);
  const std::string locale = version + "\\" + HexText(lcid);
  std::vector<std::string> names;
  if (!SubkeyNames(version, names)) return TYPE_E_REGISTRYACCESS;
  const LSTATUS removed = RegDeleteTreeA(HKEY_CLASSES_ROOT, (locale + "\\" + system).c_str());
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) return TYPE_E_REGISTRYACCESS;
  if (SubkeyNames(locale, names) && names.empty()) RegDeleteKeyA(HKEY_CLASSES_ROOT, locale.c_str());
  // The version goes once only its FLAGS and HELPDIR are left beside no locale.
  if (!SubkeyNames(version, names)) return TYPE_E_REGISTRYACCESS;
  for (const std::string& name : names) {
    if (!EqualsNoCaseAscii(name, "FLAGS") && !EqualsNoCaseAscii(name, "HELPDIR")) return S_OK;
  }
  if (RegDeleteTreeA(HKEY_CLASSES_ROOT, version.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
  if (SubkeyNames(library, names) && names.empty()) RegDeleteKeyA(HKEY_CLASSES_ROOT, library.c_str());
  return S_OK;
}

}  // namespace
}  // namespace pal::detail

using namespace pal::detail;

HRESULT WINAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  if (ptlib == nullptr || szFullPath == nullptr) return E_INVALIDARG;
  if (InjectedFailure("RegisterTypeLib")) return HRESULT_FROM_WIN32(GetLastError());
  return GuardedResult([&] { return RegisterBody(ptlib, szFullPath, szHelpDir); });
}

HRESULT WINAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
  return GuardedResult([&] { return UnregisterBody(libID, wVerMajor, wVerMinor, lcid, syskind); });
}
