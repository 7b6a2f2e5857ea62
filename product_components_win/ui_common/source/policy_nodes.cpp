#include <ui_common/policy_nodes.h>

#include <ui_common/node_entry_trace.h>
#include <ui_common/plugin_tracer.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/trace/trace_stream.h>

#include <pal/windows.h>

#include <array>
#include <cwctype>
#include <string>

namespace product::ui {
namespace {

constexpr char kSourceFile[] = "product_components_win/ui_common/source/root_nodes";
constexpr std::uint32_t kLevelFailure = 300;
constexpr std::uint32_t kLevelRefusal = 500;
constexpr DWORD kComputerNameChars = 256;
constexpr std::size_t kMinPasswordLength = 8;
constexpr unsigned kRequiredGroups = 3;

using GetComputerNameExFunction = BOOL(WINAPI*)(COMPUTER_NAME_FORMAT, LPWSTR, LPDWORD);

void SetUtf8(cNodeValue& result, const cWString& text) {
  std::string utf8;
  if (text.ToUtf8String(utf8) < 0) utf8.clear();
  result.SetString(utf8);
}

}  // namespace

tERROR GetComputerDnsName(cWString& name) {
  std::array<WCHAR, kComputerNameChars> buffer{};
  DWORD size = kComputerNameChars;
  const HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  const auto getNameEx =
      kernel != nullptr ? reinterpret_cast<GetComputerNameExFunction>(GetProcAddress(kernel, "GetComputerNameExW"))
                        : nullptr;
  if (getNameEx == nullptr || !getNameEx(ComputerNamePhysicalDnsFullyQualified, buffer.data(), &size)) {
    size = kComputerNameChars;
    if (!GetComputerNameW(buffer.data(), &size)) return uvo::ResultFromWin32Error(GetLastError());
  }
  buffer.back() = 0;
  name = buffer.data();
  return 0;
}

bool MeetsPasswordRequirements(const std::u16string& password, unsigned& groups) {
  groups = 0;
  if (password.size() < kMinPasswordLength) return false;
  using Test = bool (*)(wint_t);
  static constexpr Test kGroups[] = {
      [](wint_t c) { return std::iswlower(c) != 0; },
      [](wint_t c) { return std::iswupper(c) != 0; },
      [](wint_t c) { return std::iswdigit(c) != 0; },
      [](wint_t c) { return std::iswpunct(c) != 0 || std::iswspace(c) != 0; },
  };
  for (const Test test : kGroups) {
    for (const char16_t c : password) {
      if (test(static_cast<wint_t>(c))) {
        ++groups;
        break;
      }
    }
    if (groups == kRequiredGroups) break;
  }
  return groups >= kRequiredGroups;
}

bool cNodeCheckPasswordRequirements::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeCheckPasswordRequirements::Exec");
  result.Clear();
  if (!execute) return true;
  if (Argument(0) == nullptr) throw uvo::CheckFailedException(kSourceFile, __LINE__);
  const std::u16string password = EvalArgWideText(Argument(0), context);
  unsigned groups = 0;
  const bool strong = MeetsPasswordRequirements(password, groups);
  if (!strong) {
    UVO_TRACE(PluginFrameworkTracer().get(), kLevelRefusal,
              "Password don't meet requirements, size = " << static_cast<std::uint32_t>(password.size()) << " groups count:" << groups);
  }
  result.SetBool(strong);
  return true;
}

bool cNodeGetHostName::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeGetHostName::Exec");
  if (context == nullptr || context->item == nullptr) return true;
  result.Clear();
  cWString name;
  if (const tERROR failed = GetComputerDnsName(name); failed < 0) {
    UVO_TRACE(PluginFrameworkTracer().get(), kLevelFailure,
              "product::ui::cNodeGetHostName::Exec" << "GetHostname() has failed: " << failed);
    return true;
  }
  SetUtf8(result, name);
  return true;
}

}  // namespace product::ui
