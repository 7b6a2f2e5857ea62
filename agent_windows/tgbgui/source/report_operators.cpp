/*
 * Script operators for reports: they fetch stored records, describe processes and applications,
 * split group paths, clean text, test for profiles and print addresses, and a helper recognises
 * default device rules. Each Exec evaluates its arguments, asks a service or provider held by the
 * node, and writes the answer into the result. Operators that return objects keep them in node
 * members such as held_ and description_, which the next run of the same node clears or fills
 * again. Missing arguments or services end quietly with true, while failed provider lookups go
 * through the checking macros.
 */
#include <tgbgui/report_operators.h>

#include <tgbgui/agent_providers.h>
#include <tgbgui/module_info.h>

#include <gui_runtime/root_trace.h>
#include <product/common/quindle_result.h>

#include <product/common/network_address.h>
#include <product/common/ser_obj.h>
#include <product/common/settings_helpers.h>
#include <product/common/task_profile.h>
#include <product/common/wstring.h>

#include <quindle/report_db.h>
#include <quindle/task_manager.h>

#include <component/uvo/rtl/error_handling/check.h>

#include <string>
#include <string_view>
#include <vector>

namespace product::ui {

namespace {

constexpr char kSourceFile[] = "agent_windows\\tgbgui\\report_operators";

// Asks the service once, and once more with the size it reported when the buffer was too short.
tERROR ReadRecord(IQuindleReportDb& db, bool dataMode, std::uint64_t id, std::vector<std::uint8_t>& buffer,
                  tDWORD& size) {
  // Reads the buffer's size on each call, so the second attempt passes the enlarged size.
  const auto ask = [&] {
    size = 0;
    tDWORD extra = 0;
    const auto bytes = static_cast<tDWORD>(buffer.size());
    return dataMode ? db.GetRecordData(id, buffer.data(), bytes, &size, 0)
                    : db.GetRecordText(id, buffer.data(), bytes, &size, 0, &extra);
  };
  tERROR result = ask();
  if (result == quindle::kErrBufferTooSmall) {
    // With a 100-byte buffer and a 250-byte record, the first call reports 250, the buffer grows
    // to that and the second call can fill it. There is no third attempt if the record has grown
    // in between.
    buffer.resize(size);
    result = ask();
  }
  // Guards the callers, which read size bytes from the buffer: a success that claims more than the
  // buffer holds becomes an error.
  if (result >= 0 && size > buffer.size()) return quindle::kErrBufferTooSmall;
  return result;
}

std::u16string ToUtf16(const cNodeValue& value) {
  cWString text;
  value.ToWString(text);
  return std::u16string(text.Text());
}

}  // namespace

// ---- "object", "objectdata" ----

cNodeRepDbObject::~cNodeRepDbObject() { SerObjCell::Clear(held_); }

bool cNodeRepDbObject::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeRepDbObject::Exec");
  if (!execute || args_[0] == nullptr || reportDb_ == nullptr) return true;
  // Drops the previous run's object before a new one is restored into the same member.
  SerObjCell::Clear(held_);

  cNodeValue idValue;
  const auto id = static_cast<std::uint64_t>(EvalArg(args_[0], context, idValue).ToInt64());
  // Zero is treated as no record, and the database is not asked.
  if (id == 0) return true;

  const bool dataMode = (mode_ & kDataMode) != 0;
  std::vector<std::uint8_t> buffer(kFirstBufferSize);
  tDWORD size = 0;
  if (ReadRecord(*reinterpret_cast<IQuindleReportDb*>(reportDb_), dataMode, id, buffer, size) < 0 || size == 0) {
    return true;
  }
  if (dataMode) {
    IQuindleRoot* const root = g_QuindleRoot;
    // The raw bytes are turned into an object through the local root, so data mode gives no result
    // without one.
    if (root == nullptr || root->RestoreSerializable(&held_, buffer.data(), size, 0) < 0 || held_ == nullptr) {
      held_ = nullptr;
      return true;
    }
    result.SetObject(held_);
  } else {
    // The size is in bytes while the text is UTF-16, so 10 bytes give 5 code units.
    result.SetWString(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::int32_t>(size / 2));
  }
  return true;
}

// ---- "hipsGroup" ----

bool cNodeHipsGroup::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeHipsGroup::Exec");
  result.Clear();
  if (!execute || args_[0] == nullptr) return true;

  cNodeValue pathValue;
  std::u16string path = ToUtf16(EvalArg(args_[0], context, pathValue));
  // Everything from the first colon on is cut off before the path is split.
  if (const std::size_t colon = path.find(u':'); colon != std::u16string::npos) path.resize(colon);

  // Part 1, the default, is the text before the first slash; part 2 is the text after the last
  // one; any other number gives the rest from the first slash on, slash included. For "A/B/C:x"
  // these are "A", "C" and "/B/C".
  std::uint16_t part = 1;
  if (args_[1] != nullptr) {
    cNodeValue partValue;
    part = static_cast<std::uint16_t>(EvalArg(args_[1], context, partValue).ToInt64());
  }
  // One trailing slash is removed, so that part 2 of "A/B/" is "B" and not empty.
  if (!path.empty() && path.back() == u'/') path.pop_back();

  const std::size_t slash = part == 2 ? path.rfind(u'/') : path.find(u'/');
  std::u16string_view text(path);
  if (slash == std::u16string::npos) {
    // A path without a slash is its own first and last part, and has no remainder.
    if (part != 1 && part != 2) text = {};
  } else if (part == 1) {
    text = text.substr(0, slash);
  } else if (part == 2) {
    text = text.substr(slash + 1);
  } else {
    text = text.substr(slash);
  }
  std::string utf8;
  WideToUtf8(text.data(), static_cast<std::int32_t>(text.size()), utf8);
  result.SetString(utf8);
  return true;
}

// ---- "processInfo" ----

bool cNodeProcessInfo::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeProcessInfo::Exec");
  if (!execute || !processes_ || !applications_ || args_[0] == nullptr) {
    result.Clear();
    return true;
  }
  // The description is a member because the result refers to it after Exec returns.
  UVO_CHECK_RESULT_AT(UvoResultKeptFromQlError(description_.Create()), kSourceFile, __LINE__);

  cNodeValue idValue;
  const auto id = static_cast<std::uint64_t>(EvalArg(args_[0], context, idValue).ToInt64());
  tgbgui::ProcessInfoRecord process;
  UVO_CHECK_RESULT_AT(tgbgui::GetProcessInfoById(*processes_, id, process), kSourceFile, __LINE__);
  tgbgui::ApplicationInfoRecord application;
  // The application is looked up by the id in the process record, so the process must be read
  // first.
  UVO_CHECK_RESULT_AT(applications_->GetApplicationInfo(process.applicationId, &application), kSourceFile, __LINE__);

  cProcessModuleInfo& description = *description_;
  ConvertToModuleInfo(application, description.Module);
  ConvertToProcessInfo(process, description);
  // The application's path names the image better than the process's own record.
  const auto pathBytes = static_cast<tDWORD>(application.imagePath.size() * sizeof(char16_t));
  // Runs after both conversions so that this path is the one that remains. An empty path or a
  // failed assignment leaves the field empty.
  if (pathBytes == 0 || description.Process1.Assign(application.imagePath.data(), quindle::kCodePageUtf16, pathBytes) < 0) {
    description.Process1.Clear();
  }
  result.SetObject(&description);
  return true;
}

// ---- "appInfo" ----

bool cNodeAppInfo::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  static constexpr char kName[] = "product::ui::cNodeAppInfo::Exec";
  TraceOperatorName(kName);
  if (!execute || !byPath_ || !byId_ || args_[0] == nullptr) {
    result.Clear();
    return true;
  }
  UVO_CHECK_RESULT_AT(UvoResultKeptFromQlError(description_.Create()), kSourceFile, __LINE__);

  cNodeValue argument;
  EvalArg(args_[0], context, argument);
  tgbgui::ApplicationInfoRecord application;
  // The argument's kind selects the provider: text is looked up as a path, anything else as a
  // numeric application id.
  if (argument.GetKind() == cNodeValue::kText) {
    const std::u16string path = ToUtf16(argument);
    UVO_CHECK_RESULT_AT(byPath_->GetApplicationInfo(path.c_str(), &application), kSourceFile, __LINE__);
  } else {
    const std::int64_t id = argument.ToInt64();
    // Ids 0 and -1 are only traced; the provider is not asked about them.
    if (id == 0 || id == -1) {
      TraceOperatorName(kName, 500, id == 0 ? " zero appId, skip" : " appId == -1, skip");
      return true;
    }
    UVO_CHECK_RESULT_AT(byId_->GetApplicationInfo(id, &application), kSourceFile, __LINE__);
  }

  cModuleInfoByAppId& description = *description_;
  // Made unsigned before it is split, so the shift brings in no sign bits. An id of
  // 0x0000000100000002 gives AppId1 = 2 and AppId2 = 1.
  const auto applicationId = static_cast<std::uint64_t>(application.applicationId);
  description.AppId1 = static_cast<tDWORD>(applicationId);
  description.AppId2 = static_cast<tDWORD>(applicationId >> 32);
  ConvertToModuleInfo(application, description);
  result.SetObject(&description);
  return true;
}

// ---- "removetags" ----

bool cNodeRemoveSpecSymb::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeRemoveSpecSymb::Exec");
  result.Clear();
  if (!execute || args_[0] == nullptr || args_[1] == nullptr) return true;

  EvalArg(args_[0], context, result);
  cNodeValue flagsValue;
  const std::int64_t flags = EvalArg(args_[1], context, flagsValue).ToInt64();
  // The flags combine. With 7, the text "<b>A&B</b>", a line break, a tab and "C" becomes "AB C":
  // tags and ampersand vanish and the two breaks fold into one space.
  const bool dropTags = (flags & 1) != 0;
  const bool foldBreaks = (flags & 2) != 0;
  const bool dropAmpersands = (flags & 4) != 0;

  // This refers to the string inside result, so the cleaned text is built separately and stored
  // only after the loop.
  const std::string& text = result.AsString();
  std::string cleaned;
  cleaned.reserve(text.size());
  bool inTag = false;
  bool inBreakRun = false;
  for (const char c : text) {
    // Inside a tag everything is dropped up to the next '>'; a '<' that is never closed removes
    // the rest of the text.
    if (inTag) {
      if (c == '>') inTag = false;
      continue;
    }
    // Tested before the break run is reset, so breaks separated only by a dropped ampersand still
    // fold into one space.
    if (dropAmpersands && c == '&') continue;
    // Only line feeds and tabs are folded; carriage returns and ordinary spaces are copied.
    if (foldBreaks && (c == '\n' || c == '\t')) {
      if (!inBreakRun) cleaned.push_back(' ');
      inBreakRun = true;
      continue;
    }
    inBreakRun = false;
    if (dropTags && c == '<') {
      inTag = true;
      continue;
    }
    cleaned.push_back(c);
  }
  result.SetString(cleaned);
  return true;
}

// ---- "isInstalled" ----

bool cNodeIsProfileInstalled::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceOperatorName("product::ui::cNodeIsProfileInstalled::Exec");
  result.Clear();
  if (taskManager_ == nullptr || args_[0] == nullptr) return true;

  cNodeValue name;
  EvalArg(args_[0], context, name);
  cProfileBase information;
  auto& manager = *reinterpret_cast<IQuindleTaskManager*>(taskManager_);
  // A name that is not text is passed as null. The profile's contents are not used: any
  // non-negative answer counts as installed.
  const tERROR answer = manager.GetProfile(name.GetKind() == cNodeValue::kText ? name.GetText() : nullptr, &information);
  result.SetBool(answer >= 0);
  return true;
}

// ---- "ip" ----

bool cNodeIp::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceOperatorName("product::ui::cNodeIp::Exec");
  result.Clear();
  if (args_[0] == nullptr) return true;

  cNodeValue address;
  EvalArg(args_[0], context, address);
  std::string text;
  const auto write = [&text](const auto& ip) {
    const std::size_t needed = ip.ToString(nullptr, 0);
    if (needed <= 1) return;
    text.resize(needed);
    ip.ToString(text.data(), needed);
    text.resize(needed - 1);
  };
  // The value is tried as a mask first and as a plain address second; with neither type, the
  // result stays cleared.
  if (const cSerializable* mask = address.GetObject(cIpMask::kSerId)) {
    write(*static_cast<const cIpMask*>(mask));
  } else if (const cSerializable* ip = address.GetObject(cIP::kSerId)) {
    write(*static_cast<const cIP*>(ip));
  }
  if (!text.empty()) result.SetString(text);
  return true;
}

// ---- IsDefaultDcAttributes ----

bool IsDefaultDcAttributes(const DcRuleAttributesVector& attributes) {
  // A default-constructed object is the reference, so a change to its defaults changes what this
  // function accepts.
  const cDcAllowedOperations defaultAccess;
  const cDcPrincipal everyone(kEveryonePrincipal);
  bool compared = false;
  for (const cDcRuleAttributes& rule : attributes) {
    for (const cDcAllowedOperations& operations : rule.AllowedOperations) {
      // Inactive entries are ignored, and a rule with no active entry does not have its principals
      // checked either.
      if (operations.Active == 0) continue;
      compared = true;
      if (!IsSerializableEqual(&operations, &defaultAccess)) return false;
      // The count is tested first so that Principals[0] exists when it is compared.
      if (rule.Principals.Count() != 1 || !IsSerializableEqual(&rule.Principals[0], &everyone)) return false;
    }
  }
  // Without a single active entry nothing was compared, so empty or fully inactive rules are not
  // reported as default.
  return compared;
}

}  // namespace product::ui
