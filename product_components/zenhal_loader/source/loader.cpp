#include <zenhal_loader/loader.h>

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>

#include <pal/windows.h>

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace uvo_for_zenhal_loader {

namespace {

// OpenSSL 3's TLS library; its dependency tree carries the crypto library, so every function of
// both is found through its handle.
constexpr char16_t kLibraryName[] = u"libssl.so.3";
constexpr char16_t kConfigName[] = u"zenhal.config";
constexpr char16_t kPreloadedAtom[] = u"QNZenhalIsPreloadedAtom";
constexpr char kMessagePrefix[] = "ZenHal-loader: ";

constexpr DWORD kModulePathAttempts = 5;
constexpr DWORD kModulePathStartSize = 260;
constexpr std::int64_t kConfigMinSize = 2;
constexpr std::int64_t kConfigMaxSize = 65536;

struct Symbol {
  const ZenhalFunction* function;
  void* address = nullptr;  // what the slot holds
};

void SetLocked(Symbol& symbol, void* address) noexcept {
  symbol.address = address;
  if (symbol.function->slot != nullptr) symbol.function->setter(symbol.function->slot, address);
}

struct ZenhalLoader {
  // Guards load and unload; the slots are written only under it.
  tsa::Mutex lock;
  HMODULE preloaded TSA_GUARDED_BY(lock) = nullptr;
  HMODULE loaded TSA_GUARDED_BY(lock) = nullptr;
  std::uint32_t loadCount TSA_GUARDED_BY(lock) = 0;
  std::vector<Symbol> symbols TSA_GUARDED_BY(lock);
  std::u16string defaultLibrary TSA_GUARDED_BY(lock) = kLibraryName;

  ~ZenhalLoader() { ReleaseModuleLocked(); }

  void ClearSlotsLocked() noexcept TSA_REQUIRES(lock) {
    for (Symbol& symbol : symbols) SetLocked(symbol, nullptr);
  }

  // A failure of FreeLibrary is of no use to anyone here: ignored.
  void ReleaseModuleLocked() noexcept TSA_REQUIRES(lock) {
    if (preloaded != nullptr) {
      if (FreeLibrary(preloaded)) preloaded = nullptr;
    } else if (loaded != nullptr) {
      HMODULE module = loaded;
      loaded = nullptr;
      FreeLibrary(module);
    }
  }
};

// Built at the first registration, which runs in the static initialisers of the module, and kept
// until the module unloads.
ZenhalLoader& TheLoader() {
  static ZenhalLoader loader;
  return loader;
}

[[noreturn]] void Fail(const std::string& text) {
  throw std::runtime_error(kMessagePrefix + text);
}

// Padded with blanks to eight places, or as short as it goes.
std::string Hex(std::uint32_t value, bool padded) {
  std::string text;
  uvo::text::AppendHex(text, value, uvo::text::HexCase::Lower, padded ? 8 : 0, ' ');
  return text;
}

// Windows error `error` as " System Result (S). UVO Result (U)".
std::string SystemAndResult(DWORD error) {
  return "System Result (" + Hex(error, true) + "). UVO Result (" +
         Hex(static_cast<std::uint32_t>(uvo::ResultFromFailedWin32Call(error)), false) + ")";
}

std::string ResultOnly(uvo::result_t result) {
  return "UVO Result (" + Hex(static_cast<std::uint32_t>(result), true) + ")";
}

bool HasUnpairedSurrogate(std::u16string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

// The path in the process's multibyte code page (UTF-8); its UTF-16 bytes in memory order when it
// has no such form.
std::string PathForMessage(std::u16string_view path) {
  std::string out;
  if (!HasUnpairedSurrogate(path) && uvo::text::Utf16ToUtf8(path, out) >= 0) return out;
  out.clear();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
  uvo::text::AppendHexBytes(out, bytes, bytes + path.size() * sizeof(char16_t), uvo::text::HexCase::Lower);
  return out;
}

bool IsSeparator(char16_t c) noexcept {
  return c == u'\\' || c == u'/';
}

std::u16string JoinPath(std::u16string folder, std::u16string_view name) {
  if (!folder.empty() && !IsSeparator(folder.back())) folder += u'\\';
  folder += name;
  return folder;
}

std::u16string FolderOf(std::u16string_view path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  if (separator == std::u16string_view::npos) return {};
  // A drive root keeps its separator.
  if (separator == 2 && path[1] == u':') return std::u16string(path.substr(0, 3));
  return std::u16string(path.substr(0, separator));
}

bool IsAbsolute(std::u16string_view path) noexcept {
  if (!path.empty() && IsSeparator(path[0])) return true;
  return path.size() >= 3 && path[1] == u':' && IsSeparator(path[2]);
}

// The file of the module that carries the loader.
std::u16string OwnModulePath() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnModulePath), &self)) {
    Fail("Can't get zenhal module path");
  }
  std::u16string buffer(kModulePathStartSize, u'\0');
  for (DWORD attempt = 0; attempt < kModulePathAttempts; ++attempt) {
    const DWORD length = GetModuleFileNameW(self, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) break;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.assign(std::max<std::size_t>(2 * static_cast<std::size_t>(length), kModulePathStartSize), u'\0');
  }
  Fail("Can't get zenhal module path");
}

enum class PathKind { Missing, Folder, File };

// Whether `path` names a regular file; `error` is the reason when it does not exist.
PathKind KindOf(const std::u16string& path, DWORD& error) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = GetLastError();
    return PathKind::Missing;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return PathKind::Folder;
  return PathKind::File;
}

class FileCloser {
 public:
  explicit FileCloser(HANDLE file) noexcept : file_(file) {}
  ~FileCloser() { CloseHandle(file_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  HANDLE file_;
};

// %NAME% from the environment, by the system's own expansion; an undefined name and a lone "%"
// stay as written. Throws on the system's failure.
std::u16string ExpandEnvironment(const std::u16string& text) {
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) throw uvo::eUnspecified;
  std::u16string out(needed, u'\0');
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), out.data(), needed);
  if (written == 0 || written > needed) throw uvo::eUnspecified;  // failed, or changed meanwhile
  out.resize(written - 1);
  return out;
}

// The whole configuration text: the system's expansion ends at a NUL, so each piece between NULs
// is expanded on its own and the NULs stay, which keeps a text with a NUL from naming a shorter
// folder than it holds.
std::u16string ExpandConfigText(std::u16string_view text) {
  std::u16string out;
  for (std::size_t start = 0;;) {
    const std::size_t nul = text.find(u'\0', start);
    out += ExpandEnvironment(std::u16string(text.substr(start, nul - start)));
    if (nul == std::u16string_view::npos) return out;
    out += u'\0';
    start = nul + 1;
  }
}

// The library's path named by "zenhal.config" next to this module; empty when there is no
// configuration.
std::u16string ReadZenhalConfig() {
  const std::u16string configPath = JoinPath(FolderOf(OwnModulePath()), kConfigName);
  DWORD error = ERROR_SUCCESS;
  if (KindOf(configPath, error) != PathKind::File) return {};

  HANDLE file = CreateFileW(configPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("Can't open config file");
  FileCloser closer(file);

  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < kConfigMinSize || size.QuadPart > kConfigMaxSize) {
    Fail("Invalid config file size");
  }
  // The first two bytes are the byte-order mark, taken as read.
  LARGE_INTEGER start{};
  start.QuadPart = 2;
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) Fail("Failed to seek config file");
  const auto bytes = static_cast<DWORD>(size.QuadPart - 2);
  std::u16string text(bytes / 2, u'\0');
  std::string raw(bytes, '\0');
  DWORD read = 0;
  if (bytes != 0 && !ReadFile(file, raw.data(), bytes, &read, nullptr)) Fail("Failed to read config file");
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                    (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
  }

  std::u16string folder;
  try {
    folder = ExpandConfigText(text);
  } catch (uvo::result_t) {
    Fail("Failed to expand environment variables in config");
  }
  const std::u16string path = JoinPath(folder, kLibraryName);
  // A relative folder would load whatever the current folder offers.
  if (!IsAbsolute(folder)) {
    Fail("Config file contains invalid path: " + ResultOnly(uvo::ResultFromFailedWin32Call(ERROR_BAD_PATHNAME)) +
         ". Path: " + PathForMessage(path));
  }
  switch (KindOf(path, error)) {
    case PathKind::File:
      return path;
    case PathKind::Folder:
      Fail("Config file contains invalid path: " + ResultOnly(1) + ". Path: " + PathForMessage(path));
    case PathKind::Missing:
      break;
  }
  Fail("Config file contains invalid path: " + ResultOnly(uvo::ResultFromFailedWin32Call(error)) +
       ". Path: " + PathForMessage(path));
}

void BindLocked(ZenhalLoader& loader) TSA_REQUIRES(loader.lock) {
  HMODULE module = loader.preloaded != nullptr ? loader.preloaded : loader.loaded;
  for (Symbol& symbol : loader.symbols) {
    FARPROC address = GetProcAddress(module, symbol.function->exportName);
    if (address == nullptr && symbol.function->use == SymbolUse::Required) {
      Fail("Can't get (some) zenhal symbols: " + ResultOnly(uvo::ResultFromLastWin32Error()));
    }
    SetLocked(symbol, reinterpret_cast<void*>(address));
  }
}

void LoadLocked(ZenhalLoader& loader) TSA_REQUIRES(loader.lock) {
  if (loader.loadCount != 0) {
    ++loader.loadCount;
    return;
  }
  if (loader.preloaded != nullptr || loader.loaded != nullptr) Fail("Attempt to load already loaded zenhal");
  try {
    const bool preloaded = FindAtomW(kPreloadedAtom) != 0;
    // A configured path wins over a library the process holds already.
    const std::u16string configured = ReadZenhalConfig();
    if (!configured.empty()) {
      loader.loaded = LoadLibraryW(configured.c_str());
      if (loader.loaded == nullptr) {
        const DWORD error = GetLastError();
        Fail("Can't load zenhal module by config file: " + SystemAndResult(error) +
             ". Path: " + PathForMessage(configured));
      }
    } else if (preloaded) {
      if (!GetModuleHandleExW(0, kLibraryName, &loader.preloaded)) {
        Fail("Can't open preloaded zenhal module: " + SystemAndResult(GetLastError()));
      }
    } else {
      // No configuration: the system's library, found by its name as the dynamic linker does.
      loader.loaded = LoadLibraryW(loader.defaultLibrary.c_str());
      if (loader.loaded == nullptr) {
        const DWORD error = GetLastError();
        Fail("Can't load zenhal module from path: " + SystemAndResult(error) +
             ". Path: " + PathForMessage(loader.defaultLibrary));
      }
    }
    BindLocked(loader);
  } catch (...) {
    loader.ClearSlotsLocked();
    loader.ReleaseModuleLocked();
    throw;
  }
  loader.loadCount = 1;
}

}  // namespace

void RegisterZenhalSymbol(const ZenhalFunction& row) {
  ZenhalLoader& loader = TheLoader();
  tsa::Lock lock(loader.lock);
  loader.symbols.push_back(Symbol{&row});
  SetLocked(loader.symbols.back(), nullptr);
}

void LoadZenhalModule() {
  ZenhalLoader& loader = TheLoader();
  tsa::Lock lock(loader.lock);
  LoadLocked(loader);
}

void ReleaseZenhalModule() noexcept {
  ZenhalLoader& loader = TheLoader();
  tsa::Lock lock(loader.lock);
  if (loader.loadCount == 0) return;
  if (--loader.loadCount != 0) return;
  loader.ClearSlotsLocked();
  loader.ReleaseModuleLocked();
}

ZenhalLoadGuard::ZenhalLoadGuard() {
  LoadZenhalModule();
}

ZenhalLoadGuard::~ZenhalLoadGuard() {
  ReleaseZenhalModule();
}

std::vector<RegisteredSymbol> RegisteredSymbols() {
  ZenhalLoader& loader = TheLoader();
  tsa::Lock lock(loader.lock);
  std::vector<RegisteredSymbol> out;
  out.reserve(loader.symbols.size());
  for (const Symbol& symbol : loader.symbols) {
    const ZenhalFunction& function = *symbol.function;
    out.push_back(RegisteredSymbol{function.name, function.exportName, function.use, symbol.address != nullptr});
  }
  return out;
}

void SetDefaultLibraryForTesting(const char16_t* path) {
  ZenhalLoader& loader = TheLoader();
  tsa::Lock lock(loader.lock);
  loader.defaultLibrary = path != nullptr ? path : kLibraryName;
}

std::uint32_t LoadCount() noexcept {
  ZenhalLoader& loader = TheLoader();
  tsa::Lock lock(loader.lock);
  return loader.loadCount;
}

}  // namespace uvo_for_zenhal_loader
