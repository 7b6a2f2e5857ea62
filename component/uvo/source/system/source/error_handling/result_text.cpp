#include <component/uvo/rtl/error_handling/result_text.h>

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/text/conversion.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace uvo {
namespace {

using namespace std::string_view_literals;

struct CodeText {
  std::uint32_t code;
  std::string_view text;
};

constexpr std::string_view kUnknown = "Unknown result code"sv;
constexpr std::uint32_t kWin32Group = 0x80070000u;

// Sorted by code for the binary search.
constexpr CodeText kGeneral[] = {
    {0x00000000, "No error"sv},
    {0x00000001, "False"sv},
    {0x80000001, "Interface not supported"sv},
    {0x80000040, "Unexpected"sv},
    {0x80000041, "Out of memory"sv},
    {0x80000042, "Not supported"sv},
    {0x80000043, "Not implemented"sv},
    {0x80000044, "Buffer too small"sv},
    {0x80000045, "Access denied"sv},
    {0x80000046, "Invalid argument"sv},
    {0x8000004A, "Not matched"sv},
    {0x8000004B, "Unspecified error"sv},
    {0x8000004C, "Not found"sv},
    {0x8000004D, "Found"sv},
    {0x8000004F, "Locked"sv},
    {0x80000050, "Not locked"sv},
    {0x80000051, "Operation cancelled"sv},
    {0x80000057, "Method not found"sv},
    {0x80000058, "Stack is empty"sv},
    {0x80000059, "Media error"sv},
    {0x8000005A, "Invalid signature"sv},
    {0x8000005B, "Invalid version"sv},
    {0x8000005C, "Invalid size"sv},
    {0x8000005D, "Invalid type"sv},
    {0x8000005E, "Invalid index"sv},
    {0x80000062, "Out of space"sv},
    {0x80000063, "Not ready"sv},
    {0x80000064, "Less than"sv},
    {0x80000065, "More than"sv},
    {0x80000066, "Prohibited"sv},
    {0x80000067, "Already done"sv},
    {0x80000068, "Need reboot"sv},
    {0x80000069, "Bases corrupted"sv},
    {0x8000006A, "Invalid state"sv},
    {0x8000006B, "Not initialized"sv},
    {0x8000006C, "Insufficient resources"sv},
    {0x80000071, "Invalid result"sv},
    {0x80000072, "Unknown exception"sv},
    {0x80000076, "Meta information not found"sv},
    {0x80000077, "Numerical type overflow"sv},
    {0x80000100, "Class not found"sv},
    {0x80000101, "Settings are required"sv},
    {0x80000102, "Unexpected settings"sv},
    {0x80000103, "Wrong settings type"sv},
    {0x80000104, "Wrong settings revision"sv},
    {0x80000105, "Settings not found"sv},
    {0x80000106, "Object is untrusted"sv},
    {0x80000180, "Property not found"sv},
    {0x80000221, "Operation timeout"sv},
};

constexpr bool IsSortedByCode() {
  for (std::size_t i = 1; i < std::size(kGeneral); ++i) {
    if (kGeneral[i - 1].code >= kGeneral[i].code) return false;
  }
  return true;
}
static_assert(IsSortedByCode());

// Indexed by code - 0x80010100; an empty text marks a value without a code.
constexpr std::uint32_t kPlatformFirst = 0x80010100;
constexpr std::string_view kPlatform[] = {
    "Unspecified platform error"sv,
    "Invalid handle"sv,
    "File not found"sv,
    "Path not found"sv,
    "Sharing violation"sv,
    "Already exists"sv,
    "Wait abandoned"sv,
    "Symbol not found"sv,
    "Sxs is incorrect"sv,
    "Invalid path name"sv,
    {}, {}, {}, {}, {}, {},
    "Cannot open an anonymous level security token"sv,
    "Password is invalid"sv,
    "Module not found"sv,
    "System image bad signature"sv,
    "Cloud file request aborted"sv,
    "Memory mapping failed"sv,
};

std::string_view GeneralText(std::uint32_t code) noexcept {
  const auto* it = std::lower_bound(std::begin(kGeneral), std::end(kGeneral), code,
                                    [](const CodeText& entry, std::uint32_t value) { return entry.code < value; });
  return it != std::end(kGeneral) && it->code == code ? it->text : kUnknown;
}

std::string_view PlatformText(std::uint32_t code) noexcept {
  const std::uint32_t index = code - kPlatformFirst;  // wraps for codes below the table
  if (index >= std::size(kPlatform) || kPlatform[index].empty()) return kUnknown;
  return kPlatform[index];
}

}  // namespace

std::string_view GetResultCodeText(result_t code) noexcept {
  const auto value = static_cast<std::uint32_t>(code);
  switch ((value >> 16) & 0x7FFF) {
    case 0:
      return GeneralText(value);
    case 1:
      return PlatformText(value);
    default:
      return kUnknown;
  }
}

std::string_view GetOwnResultCodeText(result_t code) noexcept {
  const std::string_view text = GetResultCodeText(code);
  return text == kUnknown ? std::string_view() : text;
}

types::u16string_t FormatResultCode(result_t code) {
  const std::string_view text = GetResultCodeText(code);
  const auto value = static_cast<std::uint32_t>(code);
  // A Windows error carried without a code of its own reads as the system says it.
  if (text == kUnknown && (value & 0xFFFF0000u) == kWin32Group) {
    const std::string system = SystemErrorText(value & 0xFFFFu);
    if (!system.empty()) return text::MultiByteToWide(system);
  }
  return text::MultiByteToWide(text);
}

}  // namespace uvo
