/*
 * Script nodes, with a few helpers, that give GUI scripts access to password rules, the host name,
 * hashing, URLs, dates, the connector, module checks and policy flags. An Exec typically traces
 * its entry, evaluates its arguments and stores the answer in result. None of them returns false:
 * a failure shows as a cleared, default or untouched result, or as an exception from a failed
 * check. The helpers report errors as negative codes, which the nodes turn into such results.
 */
#include <ui_common/policy_nodes.h>

#include <ui_common/address_nodes.h>
#include <ui_common/node_entry_trace.h>
#include <ui_common/plugin_tracer.h>
#include <ui_common/product_records.h>

#include <product/common/quindle_result.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <product/common/root_client.h>
#include <product/common/ser_obj.h>
#include <product/common/serializable.h>
#include <product/common/settings_catalogue.h>
#include <product/common/script_node_records.h>
#include <product/common/wstring.h>

#include <ornwick/items.h>
#include <ornwick/node_context.h>
#include <tgbgui/field_node.h>
#include <tgbgui/module_info.h>
#include <tgbgui/node_args_ex.h>
#include <tgbgui/time_stamp_text.h>
#include <quindle/core.h>
#include <quindle/exports.h>
#include <quindle/md5_hash.h>
#include <quindle/connector_messages.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/task_manager_object.h>

#include <pal/windows.h>

#include <array>
#include <cwctype>
#include <string>
#include <vector>

namespace product::ui {
namespace {

constexpr char kSourceFile[] = "product_components_win/ui_common/source/root_nodes";
constexpr DWORD kComputerNameChars = 256;
constexpr std::size_t kMinPasswordLength = 8;
constexpr unsigned kRequiredGroups = 3;

using GetComputerNameExFunction = BOOL(WINAPI*)(COMPUTER_NAME_FORMAT, LPWSTR, LPDWORD);

// Text that can't be converted becomes an empty string, not a partial one.
void SetUtf8(cNodeValue& result, const cWString& text) {
  std::string utf8;
  if (text.ToUtf8String(utf8) < 0) utf8.clear();
  result.SetString(utf8);
}

}  // namespace

// Prefers the fully qualified DNS name and falls back to the plain computer name when the extended
// function is missing or fails. On failure of both, name is left as it was and the Win32 error is
// returned.
tERROR GetComputerDnsName(cWString& name) {
  std::array<WCHAR, kComputerNameChars> buffer{};
  DWORD size = kComputerNameChars;
  const HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  const auto getNameEx =
      kernel != nullptr ? reinterpret_cast<GetComputerNameExFunction>(GetProcAddress(kernel, "GetComputerNameExW"))
                        : nullptr;
  if (getNameEx == nullptr || !getNameEx(ComputerNamePhysicalDnsFullyQualified, buffer.data(), &size)) {
    // The failed call may have overwritten size, so it is set back to the full buffer length.
    size = kComputerNameChars;
    if (!GetComputerNameW(buffer.data(), &size)) return uvo::ResultFromWin32Error(GetLastError());
  }
  // Guarantees a terminator, because the assignment below reads up to the first zero.
  buffer.back() = 0;
  name = buffer.data();
  return 0;
}

// Needs at least 8 characters from at least 3 of the 4 groups. "abcdefg1" is long enough but has
// two groups and fails; "Abcdefg1" has three and passes. A short password leaves groups at 0, and
// counting stops at 3, so a caller never sees 4.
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
        // One hit is enough: a group counts once, however many of its characters occur.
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
    // Logs the length and the group count, but not the password.
    UVO_TRACE(PluginFrameworkTracer().get(), uvo::trace::LevelWarning,
              "Password don't meet requirements, size = " << static_cast<std::uint32_t>(password.size())
                                                          << " groups count:" << groups);
  }
  result.SetBool(strong);
  return true;
}

bool cNodeGetHostName::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeGetHostName::Exec");
  // This return comes before Clear, so without a context item result keeps its earlier content; a
  // failed name query leaves it cleared.
  if (context == nullptr || context->item == nullptr) return true;
  result.Clear();
  cWString name;
  if (const tERROR failed = GetComputerDnsName(name); failed < 0) {
    UVO_TRACE(PluginFrameworkTracer().get(), uvo::trace::LevelError,
              "product::ui::cNodeGetHostName::Exec"
                  << "GetHostname() has failed: " << failed);
    return true;
  }
  SetUtf8(result, name);
  return true;
}

// Expects hash_ to have been created by Exec. The optional second argument decides whether the
// hash starts anew; if it is false, the text is added without a restart. Without that argument the
// hash restarts.
tERROR cNodeShortHashMD5::HashValueEx(const cWString& text, cNodeContext* context, std::uint8_t* digest) {
  if (!hash_) return quindle::kErrNotAvailable;
  auto& hash = *reinterpret_cast<IQuindleMd5Hash*>(hash_.Get());
  bool restart = true;
  if (Argument(1) != nullptr) {
    cNodeValue flag;
    restart = EvalArg(Argument(1), context, flag).ToBool();
  }
  if (restart) {
    if (const tERROR restarted = hash.Restart(); restarted < 0) return restarted;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t{text.Length()} * 2);
  for (tDWORD i = 0; i < text.Length(); ++i) {
    // Writes the low byte first, so the digest doesn't depend on the machine's byte order: "A"
    // (0x0041) is hashed as 41 00.
    bytes.push_back(static_cast<std::uint8_t>(text.At(i) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(text.At(i) >> 8));
  }
  if (const tERROR added = hash.Add(bytes.data(), static_cast<tDWORD>(bytes.size())); added < 0) return added;
  return hash.Finish(digest, quindle::kMd5DigestSize);
}

bool cNodeShortHashMD5::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeShortHashMD5::Exec");
  // The hash object is created on first use and kept, which lets a later call continue without a
  // restart. If it can't be created, result stays untouched.
  if (!hash_) {
    IQuindleRoot* const root = g_QuindleRoot;
    if (root == nullptr || root->CreateObjectQuick(hash_.Put(), quindle::kIidMd5Hash, quindle::kPidMd5Hash, 0) < 0 ||
        !hash_) {
      return true;
    }
  }
  result.Clear();
  if (!execute || Argument(0) == nullptr) return true;
  cNodeValue value;
  EvalArg(Argument(0), context, value);
  // Other kinds of value are not converted; they leave result cleared.
  if (value.GetKind() != cNodeValue::kText) return true;
  cWString text;
  value.ToWString(text);
  cHash16 hash;
  // A failed digest folds the zeroed bytes into 0.
  HashValueEx(text, context, hash.Digest.data());
  result.SetInt64(static_cast<std::int64_t>(XorFoldHalves(hash.Digest.data())));
  return true;
}

bool cNodeUrlSupport::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeUrlSupport::Exec");
  if (!execute || Argument(0) == nullptr) {
    result.Clear();
    return true;
  }
  cNodeValue value;
  EvalArg(Argument(0), context, value);
  // A null text is replaced first, because std::string must not be built from a null pointer.
  const std::string url = value.GetText() != nullptr ? value.GetText() : "";
  CRootItem* const root = context != nullptr ? context->rootItem : nullptr;
  if (root == nullptr) return true;
  std::string dropped;
  // A root was found, so context can't be null here. The text handed back through the last
  // argument is not used.
  root->OpenUrl(url.c_str(), context->item, &dropped);
  return true;
}

// Keeps exceptions from leaving a noexcept function by turning them into error codes.
tERROR FormatDateTime(tDWORD mode, std::uint64_t value, cWString& text) noexcept {
  try {
    return FormatTimeStamp(mode, value, text);
  } catch (const uvo::datetime::TimeSystemError& error) {
    const tERROR code = QlErrorKeptFromUvoResult(error.ResultCode());
    // Callers recognize failure by a negative code, so a caught error with any other code is
    // replaced with kErrUnexpected.
    return code < 0 ? code : quindle::kErrUnexpected;
  } catch (...) {
    return ManageCurrentGuiException("gui\t");
  }
}

// Evaluates the argument straight into result, reads the number from it and then replaces it with
// the formatted date. If formatting fails, the localized "TimeUnknown" text is used, provided the
// context has a root item.
bool cNodeUvoDateTime::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeUvoDateTime::Exec", 600);
  try {
    if (!execute || Argument(0) == nullptr) return true;
    Argument(0)->Exec(result, context, execute);
    // The number has to be read before result is turned into text.
    const auto value = static_cast<std::uint64_t>(ScanNumberArgument(result));
    result.AsString();
    cWString text;
    if (FormatDateTime(2, value, text) >= 0) {
      std::string utf8;
      if (text.ToUtf8String(utf8) >= 0) result.SetString(utf8);
      return true;
    }
    CRootItem* const root = context != nullptr ? context->rootItem : nullptr;
    if (root == nullptr) return true;
    std::string unknown;
    root->GetLocString(unknown, -2, nullptr, "TimeUnknown", "", 0, 0, 0);
    result.SetString(unknown);
  } catch (...) {
    ManageCurrentGuiException("gui\t");
  }
  return true;
}

// Gives true when the connector reports a roaming state of 0 and false for other values. The
// result stays cleared when the product state or task manager is missing, when RoamingSuppression
// is set, or when the query fails.
bool cNodeNeedNotifyQV::Exec(cNodeValue& result, cNodeContext* /*context*/, bool execute) {
  TraceNodeEntry("product::ui::cNodeNeedNotifyQV::Exec");
  result.Clear();
  if (!execute) return true;
  const cSerializable* const state = plugin::GuiStubProductState();
  const hOBJECT taskManager = g_TaskManager;
  if (state == nullptr || taskManager == nullptr || !state->IsBasedOn(cProductState::kSerId) ||
      static_cast<const cProductState*>(state)->RoamingSuppression != 0) {
    return true;
  }
  tDWORD roaming = 0;
  tDWORD size = sizeof roaming;
  const tERROR answer = QlSystemOf(taskManager)->SendMessage(quindle::kMsgClassConnector, quindle::kMsgRoamingState,
                                                             nullptr, &roaming, &size);
  // kFalse is the one answer taken as success; other codes, including non-negative ones, end here.
  if (answer != quindle::kFalse) {
    UVO_TRACE(PluginFrameworkTracer().get(), uvo::trace::LevelImportant,
              "product::ui::cNodeNeedNotifyQV::Exec"
                  << "Failed to query roaming state: " << answer);
    return true;
  }
  result.SetBool(roaming == 0);
  return true;
}

bool cNodeSendUserRequest::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeSendUserRequest::Exec");
  // Set up front so that each early return reports the request as not handled.
  result.SetBool(false);
  const hOBJECT taskManager = g_TaskManager;
  if (!execute || taskManager == nullptr || Argument(0) == nullptr || Argument(1) == nullptr) return true;
  cNodeValue textValue;
  cWString text;
  EvalArg(Argument(1), context, textValue).ToWString(text);
  // Has to stay alive until SendMessage returns, since the request pointer is taken from it.
  cNodeValue requestValue;
  EvalArg(Argument(0), context, requestValue);
  // Any class goes: the connector reads the object as it is.
  cSerializable* const request = requestValue.GetObject(quindle::kAnyClass);
  const tERROR answer =
      QlSystemOf(taskManager)->SendMessage(quindle::kMsgClassConnector, quindle::kMsgUserRequest,
                                           reinterpret_cast<hOBJECT>(&text), request, quindle::SerializableLengthWord());
  if (answer != quindle::kFalse) {
    UVO_TRACE(PluginFrameworkTracer().get(), uvo::trace::LevelError,
              "product::ui::cNodeSendUserRequest::Exec"
                  << "Notification is sent but it's not handled, need to check connector's state: " << answer);
    return true;
  }
  result.SetBool(true);
  return true;
}

// Accepts a module path as text or an application id as an integer, and gives 1 for a module that
// passes IsOwnSignedModule. Other kinds give 0. With an id of 0, or without the two information
// services, result stays cleared.
bool cNodeIsUncontrolledApp::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeIsUncontrolledApp::Exec");
  result.Clear();
  if (!execute || !modules_ || !applications_) return true;
  cNodeValue argument;
  EvalArg(Argument(0), context, argument);
  if (argument.GetKind() == cNodeValue::kText) {
    cWString path;
    argument.ToWString(path);
    tgbgui::ModuleInfoRecord module;
    UVO_CHECK_RESULT_AT(modules_->GetModuleInfo(path.Text(), &module), kSourceFile, __LINE__);
    result.SetUInt32(IsOwnSignedModule(module) ? 1 : 0);
    return true;
  }
  if (argument.GetKind() != cNodeValue::kInteger) {
    result.SetUInt32(0);
    return true;
  }
  cNodeValue again;
  const std::int64_t id = ScanNumberArgument(EvalArg(Argument(0), context, again));
  if (id == 0) return true;
  tgbgui::ApplicationInfoRecord application;
  UVO_CHECK_RESULT_AT(applications_->GetApplicationInfo(id, &application), kSourceFile, __LINE__);
  tgbgui::ModuleInfoRecord module;
  // An id leads to its module in two steps: the application record supplies moduleId, which is the
  // key for the module record.
  UVO_CHECK_RESULT_AT(modules_->GetModuleInfoByKey(application.moduleId, &module), kSourceFile, __LINE__);
  if (IsOwnSignedModule(module)) {
    result.SetUInt32(1);
    return true;
  }
  // Explorer, given by its application id, is left uncontrolled as well.
  static constexpr char16_t kExplorer[] = u"%systemroot%\\explorer.exe";
  // The first call only asks for the required length, terminator included; the second one fills
  // the buffer.
  const DWORD size = ExpandEnvironmentStringsW(kExplorer, nullptr, 0);
  std::vector<WCHAR> expanded(size != 0 ? size : 1);
  if (size == 0 || ExpandEnvironmentStringsW(kExplorer, expanded.data(), size) == 0) {
    result.SetUInt32(0);
    return true;
  }
  cWString path;
  AssignUtf16(path, application.imagePath);
  // Windows paths ignore case, so the comparison does too.
  result.SetUInt32(path.Compare(expanded.data(), quindle::kStringIgnoreCase) == 0 ? 1 : 0);
  return true;
}

// Tells whether the field named by the argument is mandatory in its owner. The result is cleared
// when the argument holds no field reference or the owner isn't policy-based, and 0 when the
// owner's class has no such field.
bool cNodeIsMandatoried::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeIsMandatoried::Exec");
  result.Clear();
  if (!execute) return true;
  if (Argument(0) == nullptr) throw uvo::CheckFailedException(kSourceFile, __LINE__);
  // Looks for the field node inside the argument instead of evaluating it, because the field's
  // identity is needed, not its value.
  auto* const field = dynamic_cast<cNodeFieldRef*>(Argument(0)->FindFirst(0, nullptr));
  if (field == nullptr) return true;
  cSerObj<cSerializable> owner;
  owner.Attach(field->GetOwner(context));
  if (owner.IsEmpty() || !owner->IsBasedOn(cPolicySettings::kSerId)) return true;
  const char* const name = field->FieldName();
  const tDWORD index = name != nullptr ? FieldIndex(owner->GetSerId(), name) : kNoFieldIndex;
  if (index == kNoFieldIndex) {
    result.SetUInt32(0);
    return true;
  }
  const cFieldMask& mandatory = static_cast<const cPolicySettings&>(*owner).MandatoriedFields;
  // Each word holds 32 flags: index 37 is bit 5 of word 1. The % 4 keeps the word index inside the
  // mask.
  result.SetUInt32((mandatory.words[index / 32 % 4] >> (index % 32)) & 1u);
  return true;
}

}  // namespace product::ui
