/*
 * Turns the filters of three browse dialogs into query texts and the records that come back into
 * application, file or device data. Each sink sets a view name, the wanted fields and a filter
 * text; the query callbacks then clear the old results, convert record by record and, for devices,
 * update a button at the end. The application and device sinks collect lists, while the file sink
 * fills one structure. The device sink also writes the picked devices, or a single mask, into the
 * bound settings as trusted-device rules.
 */
#include <plugin/qv_browse_dialogs.h>

#include <ui_common/helpers.h>

#include <tgbgui/bound_object.h>

#include <product/common/app_control_groups.h>
#include <product/common/settings_helpers.h>
#include <ui_common/hips_lists.h>

#include <component/uvo/text/digits.h>

#include <ornwick/items.h>
#include <quindle/exports.h>
#include <quindle/type_ids.h>

#include <chrono>
#include <cstring>
#include <iterator>

namespace plugin::qv {
namespace {

// Doubles as the product type for server types outside 1-16 and as the server type for selectors
// with no match in the table.
constexpr tDWORD kUnknownDeviceType = 255;
constexpr tDWORD kAllDeviceTypes = 1000;
// The framework string service's search flags for the extension test.
constexpr tDWORD kSearchFlags = 0x6000000;

// Server type n (1-16) is the product's type kProductOfServer[n - 1].
constexpr tDWORD kProductOfServer[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 10, 11, 13, 15, 16};

std::u16string Decimal(std::int64_t value) {
  std::u16string text;
  uvo::text::AppendDecimal(text, value);
  return text;
}

std::u16string Quoted(const cWString& text) {
  cWString doubled;
  DoubleQuotes(doubled, text);
  return doubled.ToStdString();
}

// "(field=\"text\")" with the text's double quotation marks doubled.
std::u16string TextCondition(const char16_t* field, const cWString& text) {
  // Quoted keeps a quotation mark inside the text from ending the literal early: a"b is written as
  // a""b.
  return u"(" + std::u16string(field) + u"=\"" + Quoted(text) + u"\")";
}

std::u16string NumberCondition(const char16_t* field, std::int64_t value) {
  return u"(" + std::u16string(field) + u"=" + Decimal(value) + u")";
}

// "(field op T\"y-m-d\")" for the calendar day of the time, `dayShift` days on.
std::u16string DateCondition(const char16_t* field, const char16_t* op, tDWORD seconds, int dayShift) {
  using namespace std::chrono;
  // Flooring drops the time of day, in UTC. With seconds = 90000 the day is 1970-01-02, and a
  // dayShift of 1 makes it 1970-01-03.
  const sys_days day = floor<days>(sys_seconds{std::chrono::seconds{seconds}}) + days{dayShift};
  const year_month_day date{day};
  return u"(" + std::u16string(field) + u" " + op + u" T\"" + Decimal(static_cast<int>(date.year())) + u"-" +
         Decimal(static_cast<unsigned>(date.month())) + u"-" + Decimal(static_cast<unsigned>(date.day())) + u"\")";
}

}  // namespace

// Joins the set conditions with "&" and the chosen trust groups with "|". With no text, no period
// and all groups the result is empty; with groups alone it is just the "|" part, without an outer
// "&".
std::u16string BuildAppFilterText(const cQvFilter& filter) {
  std::u16string all;
  if (!filter.Filter5.IsEmpty()) all += TextCondition(u"FILE_NONEMPTY_NAME", filter.Filter5);
  if (!filter.Filter7.IsEmpty()) all += TextCondition(u"ORGANIZATION_NAME", filter.Filter7);
  if (filter.Period != QvFilter::kPeriodTenYears) {
    all += DateCondition(u"FIRST_START_TIME", u">=", filter.From, 0);
    // The upper bound is the day after To, because the literal carries no time and To's own day
    // would otherwise end at its first moment.
    all += DateCondition(u"FIRST_START_TIME", u"<=", filter.To, 1);
  }
  std::u16string any;
  const tDWORD selector = filter.Filter1;
  if (selector != kAllTrustGroups) {
    // Bit n of the selector picks kGroups[n]: selector 3 gives
    // (|(TRUSTED_GROUP=0)(TRUSTED_GROUP=1)), and bit 4 stands for group -1.
    static constexpr std::int32_t kGroups[] = {0, 1, 2, 3, -1};
    std::u16string groups;
    for (std::size_t bit = 0; bit < std::size(kGroups); ++bit) {
      if ((selector & (1u << bit)) != 0) groups += NumberCondition(u"TRUSTED_GROUP", kGroups[bit]);
    }
    // A selector with none of the five bits asks for group 1000, which is not in kGroups, instead
    // of dropping the condition and so asking for every group.
    if (!groups.empty())
      any = u"(|" + groups + u")";
    else
      all += NumberCondition(u"TRUSTED_GROUP", 1000);
  }
  return all.empty() ? any : u"(&" + all + any + u")";
}

// Returns false only when executablesOnly is set and the name does not end in ".exe"; FileName is
// already overwritten by then. A missing group leaves TrustGroup as it was, while a missing start
// time or id becomes 0.
bool ReadAppRecord(const QNPAR::Params* record, cQvAppInfo& info, bool executablesOnly) {
  info.FileName = TextOfRecord(record, u"FILE_NONEMPTY_NAME");
  if (executablesOnly) {
    const tDWORD length = info.FileName.Length();
    // Starts the search four characters before the end, so ".exe" in the middle of a name does not
    // count: "setup.exe" has length 9 and is searched from 5. Names of up to four characters are
    // searched from 0.
    const tDWORD from = length > 4 ? length - 4 : 0;
    if (info.FileName.Find(u".exe", from, quindle::kStringToEnd, quindle::kCodePageUtf16, kSearchFlags) ==
        quindle::kStringNotFound)
      return false;
  }
  if (const auto* group = static_cast<const QNPAR::IntValue*>(ValueOfRecord(record, u"TRUSTED_GROUP", QNPAR::Value::INT_T)))
    info.TrustGroup = group->GetValue();
  const auto* const started =
      static_cast<const QNPAR::DateTimeValue*>(ValueOfRecord(record, u"FIRST_START_TIME", QNPAR::Value::DATE_TIME_T));
  info.FirstStartTime = started != nullptr ? static_cast<tDWORD>(started->GetValue()) : 0;
  info.Module.ProductName = TextOfRecord(record, u"PRODUCT_NAME");
  info.Module.Organization = TextOfRecord(record, u"ORGANIZATION_NAME");
  info.Module.FileVersion = TextOfRecord(record, u"FILE_VERSIONRAW");
  info.Module.ProductVersion = TextOfRecord(record, u"PRODUCT_VERSIONRAW");
  const auto* const id = static_cast<const QNPAR::LongValue*>(ValueOfRecord(record, u"FILE_HIPS_ID", QNPAR::Value::LONG_T));
  info.Module.FileId = id != nullptr ? static_cast<std::uint64_t>(id->GetValue()) : 0;
  return true;
}

// The table is read with serverType - 1, so the range test must come first. Server type 11 gives
// 14, and 12 gives 10.
tDWORD ProductDeviceType(std::int32_t serverType) noexcept {
  if (serverType < 1 || serverType > 16) return kUnknownDeviceType;
  return kProductOfServer[serverType - 1];
}

// Reverse of ProductDeviceType, with three selectors handled before the table. Selector 14 is
// found at index 10 and gives 11; 12 is not in the table and gives 255.
std::int32_t ServerDeviceType(tDWORD selector) noexcept {
  switch (selector) {
    case kAllDeviceTypes: return -1;
    case 1001: return 2;
    case 1002: return 1;
    default: break;
  }
  for (std::size_t i = 0; i < std::size(kProductOfServer); ++i) {
    if (kProductOfServer[i] == selector) return static_cast<std::int32_t>(i + 1);
  }
  return static_cast<std::int32_t>(kUnknownDeviceType);
}

// Prepares view, fields and filter text together, since a condition on the host name needs the
// view and field that carry it. In mask mode Filter5 is matched against dev_vidpid instead of
// dev_name, and an empty mask still demands a non-empty dev_vidpid.
void SetDeviceQuery(CQvVirtualListHelper& list, bool byModel, bool maskMode) {
  const cQvFilter& filter = list.m_Filter;
  list.m_strViewName = u"DCDevicesList";
  list.m_vecFields = {u"dev_type", u"dev_name", byModel ? u"dev_vidpid" : u"dev_id"};
  std::u16string conditions;
  if (filter.Filter1 != kAllDeviceTypes) conditions += NumberCondition(u"dev_type", ServerDeviceType(filter.Filter1));
  if (!filter.Filter5.IsEmpty())
    conditions += TextCondition(maskMode ? u"dev_vidpid" : u"dev_name", filter.Filter5);
  else if (maskMode)
    conditions += u"(dev_vidpid<>\"\")";
  if (!filter.Filter6.IsEmpty()) {
    list.m_strViewName = u"DCHostDevicesList";
    list.m_vecFields.emplace_back(u"dev_host_displayname");
    conditions += TextCondition(u"dev_host_displayname", filter.Filter6);
  }
  list.m_strFilterText = conditions.empty() ? std::u16string() : u"(&" + conditions + u")";
}

}  // namespace plugin::qv

// ---- CQvAppRulesDlgSink ----

CQvAppRulesDlgSink::CQvAppRulesDlgSink(bool executablesOnly) : m_bExecutablesOnly(executablesOnly) {
  m_Filter.Filter1 = plugin::qv::kAllTrustGroups;
  // Narrows the query itself; ReadAppRecord still tests the ending of each name that comes back.
  if (executablesOnly) m_Filter.Filter5 = u"*.exe";
  m_strViewName = plugin::qv::kAppView;
  m_vecFields.assign(std::begin(plugin::qv::kAppFields), std::end(plugin::qv::kAppFields));
}

void CQvAppRulesDlgSink::OnInit() {
  // May be null when nothing suitable is bound, so the callbacks below test it before use.
  m_pApplications = BoundObject<cQvApplications>(m_pItem);
  CQvVirtualListDlgSink::OnInit();
}

void CQvAppRulesDlgSink::OnQueryBegin() {
  CQvVirtualListDlgSink::OnQueryBegin();
  // Emptied for each query, or a repeated one would append its records to the previous results.
  if (m_pApplications != nullptr) m_pApplications->Applications.Clear();
  m_strViewName = plugin::qv::kAppView;
  m_strFilterText = plugin::qv::BuildAppFilterText(m_Filter);
}

void CQvAppRulesDlgSink::OnQueryRecord(QNPAR::Params* record) {
  if (m_pApplications == nullptr) return;
  // Filled as a local first, so a record that ReadAppRecord rejects leaves no half-filled entry in
  // the list.
  cQvAppInfo info;
  if (!plugin::qv::ReadAppRecord(record, info, m_bExecutablesOnly)) return;
  // A record the vector cannot take is dropped.
  if (cQvAppInfo* const added = m_pApplications->Applications.Add()) *added = std::move(info);
}

void CQvAppRulesDlgSink::CheckAll(bool checked) {
  if (m_pApplications == nullptr) return;
  for (cQvAppInfo& info : m_pApplications->Applications) info.Picked = checked ? 1 : 0;
  RefreshDialog();
}

CItemSink* plugin::CreateQvAppRulesDlgSink(CItemBase* /*item*/, void* /*context*/, tDWORD first, tDWORD /*second*/) {
  return new CQvAppRulesDlgSink(first != 0);
}

// ---- CQvFileInfoDlgSink ----

CQvFileInfoDlgSink::CQvFileInfoDlgSink() {
  m_strViewName = plugin::qv::kAppView;
  // Every field of the executable-file view but "FILE_ID".
  m_vecFields.assign(std::next(std::begin(plugin::qv::kAppFields)), std::end(plugin::qv::kAppFields));
}

void* CQvFileInfoDlgSink::GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) {
  // Exposes the sink's own m_AppInfo, which OnQueryRecord fills, so the dialog shows it without a
  // separate object.
  if (name != nullptr && std::strcmp(name, "AppInfo") == 0) return BindSinkField(m_pItem, &m_AppInfo, cQvAppInfo::kSerId);
  return CQvVirtualListDlgSink::GetBinding(name, reserved1, reserved2);
}

void CQvFileInfoDlgSink::OnInit() {
  CQvVirtualListDlgSink::OnInit();
  const cApplication* const application = BoundObject<cApplication>(m_pItem);
  if (application == nullptr) return;
  // The id is written as a signed number, so a 64-bit hash with its top bit set appears negative;
  // ReadAppRecord casts the value back to unsigned. The text must be set before GetQvQuery is
  // called.
  m_strFilterText = u"(&" + plugin::qv::NumberCondition(u"FILE_HIPS_ID", static_cast<std::int64_t>(application->Hash())) + u")";
  GetQvQuery();
}

// The result can be ignored, as without the executable test ReadAppRecord returns true for each
// record. If several arrive, the later one overwrites the earlier.
void CQvFileInfoDlgSink::OnQueryRecord(QNPAR::Params* record) { plugin::qv::ReadAppRecord(record, m_AppInfo, false); }

CItemSink* plugin::CreateQvFileInfoDlgSink(CItemBase* /*item*/, void* /*context*/, tDWORD /*first*/, tDWORD /*second*/) {
  return new CQvFileInfoDlgSink();
}

// ---- CQvDevicesDlgSink ----

namespace {

constexpr tDWORD kDisabledState = 0x80;

}  // namespace

CQvDevicesDlgSink::CQvDevicesDlgSink(bool byModel, bool maskMode) : m_nMaskMode(maskMode ? 1 : 0) {
  // Same value as kAllDeviceTypes, so the query has no dev_type condition until another type is
  // chosen.
  m_Filter.Filter1 = 1000;
  m_vecPrincipals.AddCopy(cDcPrincipal(product::kEveryonePrincipal));
  m_Devices.ByModel = byModel ? 1 : 0;
}

// Binds the members directly: a changed mask flag, comment or principal list is what the next
// query or ApplyList reads. Names not handled here go to the base class, but a null name ends
// here.
void* CQvDevicesDlgSink::GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "DcDevicePrincipals") == 0)
    return BindSinkField(m_pItem, &m_vecPrincipals, cDcPrincipal::kSerId, kBindingVector);
  if (std::strcmp(name, "DeviceMaskRuleComment") == 0) {
    return BindSinkField(m_pItem, &m_strComment, quindle::kTypeWString);
  }
  if (std::strcmp(name, "UseDeviceMask") == 0) return BindSinkField(m_pItem, &m_nMaskMode, quindle::kTypeBool32);
  return CQvVirtualListDlgSink::GetBinding(name, reserved1, reserved2);
}

void CQvDevicesDlgSink::OnCreate() {
  if (m_pItem != nullptr) m_pItem->BindItemData(&m_Devices);
  CQvVirtualListDlgSink::OnCreate();
}

void CQvDevicesDlgSink::OnInit() {
  m_pSettings = BoundObject<cDeviceControlSettings>(m_pItem);
  // No query has filled the list yet, so here the button depends on mask mode; OnQueryEnd sets it
  // again once devices may be listed.
  UpdateUserButton();
  CQvVirtualListDlgSink::OnInit();
}

void CQvDevicesDlgSink::OnQueryBegin() {
  CQvVirtualListDlgSink::OnQueryBegin();
  m_Devices.Devices.Clear();
  plugin::qv::SetDeviceQuery(*this, m_Devices.ByModel != 0, m_nMaskMode != 0);
}

void CQvDevicesDlgSink::OnQueryRecord(QNPAR::Params* record) {
  const auto* const type = static_cast<const QNPAR::IntValue*>(plugin::qv::ValueOfRecord(record, u"dev_type", QNPAR::Value::INT_T));
  // After this test ProductDeviceType cannot return its unknown value for a listed device.
  if (type == nullptr || type->GetValue() < 1 || type->GetValue() > 16) return;
  cQvDeviceInfo device;
  device.DeviceType = plugin::qv::ProductDeviceType(type->GetValue());
  device.Model = plugin::qv::TextOfRecord(record, u"dev_vidpid");
  // A model list identifies devices by dev_vidpid, so a record without one has nothing to make a
  // rule from.
  if (m_Devices.ByModel != 0 && device.Model.IsEmpty()) return;
  device.DeviceId = plugin::qv::TextOfRecord(record, u"dev_id");
  device.DeviceName = plugin::qv::TextOfRecord(record, u"dev_name");
  device.HostDisplayName = plugin::qv::TextOfRecord(record, u"dev_host_displayname");
  // Compares with each device already listed, so equal records appear once; the cost grows with
  // the square of the list's length.
  for (const cQvDeviceInfo& listed : m_Devices.Devices) {
    if (product::IsSerializableEqual(&listed, &device)) return;
  }
  // A record the vector cannot take is dropped.
  if (cQvDeviceInfo* const added = m_Devices.Devices.Add()) *added = std::move(device);
}

void CQvDevicesDlgSink::OnQueryEnd() {
  CQvVirtualListDlgSink::OnQueryEnd();
  UpdateUserButton();
}

// Mask mode makes one rule from the filter, whatever is picked, using the mask as both name and
// hardware id. Otherwise each picked device gives a rule. Returns 0 even when AddRule skips a
// duplicate.
tERROR CQvDevicesDlgSink::ApplyList() {
  if (m_pSettings == nullptr) return quindle::kErrNoSettings;
  if (m_nMaskMode != 0) {
    cDcTrustedDeviceRule rule;
    rule.DeviceCode = 1;
    rule.DeviceType = m_Filter.Filter1;
    rule.DeviceName = m_Filter.Filter5;
    rule.HardwareId = m_Filter.Filter5;
    AddRule(rule);
    return 0;
  }
  for (const cQvDeviceInfo& device : m_Devices.Devices) {
    if (device.Picked == 0) continue;
    cDcTrustedDeviceRule rule;
    rule.DeviceCode = 1;
    rule.DeviceType = device.DeviceType;
    rule.DeviceName = device.DeviceName;
    rule.DeviceId = device.DeviceId;
    rule.HardwareId = device.Model;
    AddRule(rule);
  }
  return 0;
}

// Needs a non-null m_pSettings, which ApplyList checks, and completes the caller's rule in place.
void CQvDevicesDlgSink::AddRule(cDcTrustedDeviceRule& rule) {
  for (const cDcTrustedDeviceRule& present : m_pSettings->TrustedDevices) {
    // Same device id plus same hardware id means already present; a rule without a hardware id is
    // matched by device id alone. The present rule keeps its comment and principals.
    if (present.DeviceId.Equals(rule.DeviceId) && (rule.HardwareId.IsEmpty() || present.HardwareId.Equals(rule.HardwareId)))
      return;
  }
  rule.DeviceText4 = m_strComment;
  rule.Principals = m_vecPrincipals;
  // With no principals chosen, mask rules and rules with a hardware id fall back to everyone; a
  // rule with neither keeps an empty list.
  if (rule.Principals.IsEmpty() && (m_nMaskMode != 0 || !rule.HardwareId.IsEmpty()))
    rule.Principals.AddCopy(cDcPrincipal(product::kEveryonePrincipal));
  if (cDcTrustedDeviceRule* const added = m_pSettings->TrustedDevices.Add()) *added = rule;
}

void CQvDevicesDlgSink::UpdateUserButton() {
  if (m_pItem == nullptr) return;
  // Principals matter only if a rule can result: from the mask, or from at least one listed
  // device.
  const bool enabled = m_nMaskMode != 0 || !m_Devices.Devices.IsEmpty();
  for (tDWORD i = 0; i < m_pItem->GetChildCount(); ++i) {
    CItemBase* const child = m_pItem->GetChild(i);
    if (child == nullptr || child->m_strItemId != "UserAndGroupBtn") continue;
    // Changes just the 0x80 bit and keeps the other state bits: 0x81 becomes 0x01 when enabled.
    child->m_nState = enabled ? (child->m_nState & ~kDisabledState) : (child->m_nState | kDisabledState);
  }
}

// A nonzero first lists by model, a nonzero second starts in mask mode.
CItemSink* plugin::CreateQvDevicesDlgSink(CItemBase* /*item*/, void* /*context*/, tDWORD first, tDWORD second) {
  return new CQvDevicesDlgSink(first != 0, second != 0);
}
