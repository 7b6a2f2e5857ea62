/*
 * Reads the plug-in's trace settings from the registry and picks a path for its trace file. Each
 * reader first resets its output, then runs its throwing work inside uvo::Guarded, which turns an
 * exception into a result code. ReadPluginTraceConfiguration ignores those codes, so a failed read
 * leaves the default, and then has ChooseFreeTraceFilePath try names from MakeTraceFileName until
 * one is unused. Only a name that cannot be made ends in an exception.
 */
#include <plugin/trace_configuration.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/registry_read.h>
#include <component/uvo/system/file/detail/filesystem_impl.h>
#include <component/uvo/text/digits.h>

#include <pal/windows.h>

namespace {

constexpr std::uint32_t kDatatypeMismatch = 1629;
constexpr std::uint32_t kInvalidData = 13;

// The product's own trace file; the version is printed as 5.2.27.967.
constexpr const char16_t* kTraceProduct = u"DRUMO";
// Stored in the order of TraceFileNameParts::version, which is not the printed order:
// MakeTraceFileName swaps the last two.
constexpr std::uint32_t kTraceVersion[4] = {5, 2, 967, 27};
constexpr const char16_t* kTraceComponent = u"plugin";
constexpr const char16_t* kTraceExtension = u"log";

[[noreturn]] void ThrowSystemError(std::uint32_t error) {
  throw uvo::CheckResultFailedException::FromSystemError(UVO_SOURCE_FILE, __LINE__, error);
}

// A REG_DWORD of exactly four bytes; anything else throws the Windows error.
std::uint32_t ReadDwordValue(const char16_t* keyPath, const char16_t* valueName) {
  uvo::RegistryKey key;
  if (const std::uint32_t error = uvo::OpenRegistryKeyForRead(keyPath, key.Put()); error != ERROR_SUCCESS)
    ThrowSystemError(error);
  DWORD value = 0;
  DWORD type = 0;
  // Holds the buffer's capacity going in and the value's real size coming out.
  DWORD size = sizeof(value);
  const LSTATUS status =
      RegQueryValueExW(key.Get(), valueName, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  // A value longer than four bytes already fails here, because the query reports that the buffer
  // is too small; the size check below is left to catch shorter ones.
  if (status != ERROR_SUCCESS) ThrowSystemError(static_cast<std::uint32_t>(status));
  if (type != REG_DWORD) ThrowSystemError(kDatatypeMismatch);
  if (size != sizeof(value)) ThrowSystemError(kInvalidData);
  return value;
}

}  // namespace

uvo::result_t ReadTraceFileEnable(const char16_t* keyPath, bool& enabled) noexcept {
  // Set before the read, so a failure leaves false and not the caller's old value.
  enabled = false;
  return uvo::Guarded([&] {
    // A stored 2 reads successfully but still gives false.
    enabled = ReadDwordValue(keyPath, u"TraceFileEnable") == 1;
    return uvo::sOk;
  });
}

uvo::result_t ReadTraceFileMaxLevel(const char16_t* keyPath, std::uint32_t& level) noexcept {
  level = 0;
  return uvo::Guarded([&] {
    level = ReadDwordValue(keyPath, u"TraceFileMaxLevel");
    return uvo::sOk;
  });
}

uvo::result_t ReadTraceRoot(const char16_t* keyPath, uvo::types::u16string_t& folder) noexcept {
  folder.clear();
  return uvo::Guarded(
      [&] {
        uvo::RegistryKey key;
        if (const std::uint32_t error = uvo::OpenRegistryKeyForRead(keyPath, key.Put()); error != ERROR_SUCCESS)
          ThrowSystemError(error);
        // The sign tells two kinds of failure apart: negative values are result codes and are
        // passed on as they are, positive ones are Windows errors that still need converting.
        const std::int32_t read = uvo::ReadRegistryString(key.Get(), u"TraceRoot", folder);
        // Windows errors are positive; a failed allocation already comes as a result code.
        if (read < 0) UVO_CHECK_RESULT(read);
        if (read != ERROR_SUCCESS) ThrowSystemError(static_cast<std::uint32_t>(read));
        return uvo::sOk;
      },
      [&]() noexcept { folder.clear(); });
}

uvo::result_t MakeTraceFileName(const TraceFileNameParts& parts, uvo::types::u16string_t& name) noexcept {
  return uvo::Guarded([&] {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // Built in a local string and swapped in at the end, so a failure midway leaves the caller's
    // `name` unchanged.
    uvo::types::u16string_t text(parts.product);
    // The index order prints {5, 2, 967, 27} as ".5.2.27.967".
    for (const std::uint32_t index : {0, 1, 3, 2}) {
      text += u".";
      uvo::text::AppendDecimal(text, parts.version[index]);
    }
    text += u"_";
    uvo::text::AppendDecimalPadded(text, static_cast<unsigned>(now.wMonth), 2);
    text += u".";
    uvo::text::AppendDecimalPadded(text, static_cast<unsigned>(now.wDay), 2);
    text += u"_";
    uvo::text::AppendDecimalPadded(text, static_cast<unsigned>(now.wHour), 2);
    text += u".";
    uvo::text::AppendDecimalPadded(text, static_cast<unsigned>(now.wMinute), 2);
    text += u"_";
    uvo::text::AppendDecimal(text, static_cast<std::uint32_t>(GetCurrentProcessId()));
    text += u".";
    text += parts.component;
    // Counter 0 adds nothing, so the first name tried ends in "plugin.log" and the next in
    // "plugin(1).log".
    if (parts.counter != 0) {
      text += u"(";
      uvo::text::AppendDecimal(text, parts.counter);
      text += u")";
    }
    text += u".";
    text += parts.extension;
    name.swap(text);
    return uvo::sOk;
  });
}

// The name is only looked up, not created or reserved. On return parts.counter holds the number
// that was used, and since each pass makes the name anew, its time can move on between tries.
uvo::types::u16string_t ChooseFreeTraceFilePath(const uvo::types::u16string_t& folder, TraceFileNameParts& parts) {
  for (;;) {
    uvo::types::u16string_t name;
    UVO_CHECK_RESULT(MakeTraceFileName(parts, name));
    uvo::types::u16string_t path(folder);
    uvo::filesystem::AppendPathComponent(path, name);
    // Any failure, not only "not found", leaves the name to the trace file.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return path;
    ++parts.counter;
  }
}

PluginTraceConfiguration ReadPluginTraceConfiguration() {
  PluginTraceConfiguration configuration;
  // Failures only select the defaults.
  ReadTraceFileEnable(kTraceSettingsKey, configuration.fileEnabled);
  ReadTraceFileMaxLevel(kTraceSettingsKey, configuration.maxLevel);
  uvo::types::u16string_t folder;
  // The folder comes from the environment key, unlike the two values above. If it cannot be read
  // it stays empty and the path becomes the bare file name.
  ReadTraceRoot(kTraceEnvironmentKey, folder);

  TraceFileNameParts parts;
  parts.product = kTraceProduct;
  for (std::size_t i = 0; i < 4; ++i) parts.version[i] = kTraceVersion[i];
  parts.component = kTraceComponent;
  parts.counter = 0;
  parts.extension = kTraceExtension;
  // A path is chosen even when the file is disabled, so a failure to make the name throws in that
  // case too.
  const uvo::types::u16string_t path = ChooseFreeTraceFilePath(folder, parts);
  configuration.filePath.assign(path.data(), path.size());
  return configuration;
}
