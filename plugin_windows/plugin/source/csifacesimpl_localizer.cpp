// The localizer: an event's notification restored from its encoded pieces and put into words by the
// product's localization service; task statistics put into words by the scripted sections.
#include <gui_runtime/root_trace.h>
#include <plugin/console_structures.h>
#include <plugin/csifacesimpl.h>
#include <plugin/gui_roots.h>
#include <plugin/gui_stub.h>
#include <ui_common/helpers.h>
#include <plugin/quindleloader.h>

#include <gui_runtime/task_manager_object.h>
#include <product/common/converter.h>
#include <product/common/gui_records.h>
#include <product/common/params_access.h>
#include <product/common/task_settings.h>
#include <product/common/threat_records.h>

#include <mostrel/qnerr.h>
#include <ornwick/items.h>
#include <quindle/base64_decoder.h>
#include <quindle/core.h>
#include <tgbgui/item_sink.h>
#include <tgbgui/node_value.h>

#include <cstdio>
#include <cwchar>
#include <span>
#include <string>
#include <string_view>

namespace {

constexpr std::uint32_t kEventResourceId = 0x71B5BC3D;
constexpr std::int32_t kErrNotLoaded = 1185;
constexpr std::int32_t kErrFailed = 1187;
constexpr tDWORD kMsgClassLocalize = 0x54C1EC56;
constexpr tDWORD kMsgLocalizeNotification = 0x7EA80F1E;
constexpr tDWORD kStatisticsProfileType = 919;
constexpr char kNoSkinLocalization[] = "_no_skin_localization";

// Never returns, so code after a check that ends in Raise can rely on the checked value without an
// else branch.
[[noreturn]] void Raise(std::int32_t code, std::int32_t line) {
  QNERR_throwError("QNSTD", code, __FILE__, line);
}

bool Loaded() noexcept { return TheQuindleLoader().LoadQuindle() >= 0; }

// Adds or replaces a text value.
void StoreString(QNPAR::Params* params, const char16_t* name, const char16_t* text) {
  // A null text is stored as an empty string, so the entry exists in the container either way.
  uvo::iface_ptr_t<QNPAR::StringValue> value;
  QNPAR::CreateValue(text != nullptr ? text : u"", value.put());
  params->ReplaceValue(name, value.get());
}

// A missing parameter and an empty one both come back as an empty string. Callers that join
// several parameters can therefore ask for ones the event may lack.
std::u16string StringOf(const QNPAR::Params* params, const char16_t* name) {
  const char16_t* const text = plugin::ParamsGetStringValue(params, name);
  return text != nullptr ? std::u16string(text) : std::u16string();
}

// The parameters whose texts are the encoded notification, joined in this order.
std::span<const int> NotificationChunkParams(std::u16string_view type) {
  // Parameter 2 is left out for threats: LocalizeNotification reads it as plain text for the
  // detected object, so joining it would corrupt the encoded data.
  static constexpr int kThreatParams[] = {9, 4, 3, 1};
  static constexpr int kAttackParams[] = {9, 8, 7, 6};
  static constexpr int kApplicationParams[] = {9, 8, 7, 6, 5, 4};
  static constexpr int kDeviceParams[] = {9, 8, 7, 6, 5, 4, 3};
  static constexpr int kAllParams[] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  static constexpr std::u16string_view kThreats[] = {
      u"GNRL_EV_VIRUS_FOUND",    u"GNRL_EV_VIRUS_FOUND_BY_GWO", u"GNRL_EV_SUSPICIOUS_OBJECT_FOUND",
      u"GNRL_EV_OBJECT_NOTCURED", u"GNRL_EV_PASSWD_ARCHIVE_FOUND", u"GNRL_EV_OBJECT_CURED",
      u"GNRL_EV_OBJECT_DELETED", u"GNRL_EV_OBJECT_BLOCKED"};
  static constexpr std::u16string_view kApplications[] = {
      u"GNRL_EV_APPLICATION_LAUNCHED", u"GNRL_EV_APPLICATION_LAUNCH_DENIED", u"GNRL_EV_APP_LAUNCH_TESTED_ALLOW",
      u"GNRL_EV_APP_LAUNCH_TESTED_DENIED"};
  static constexpr std::u16string_view kDevices[] = {u"GNRL_EV_DEVCTRL_DEV_PLUGGED", u"GNRL_EV_DEVCTRL_DEV_PLUG_DENIED",
                                                     u"GNRL_EV_DEVCTRL_DEV_UNPLUGGED"};
  // Exact, case-sensitive comparison against one of the tables above.
  const auto in = [type](const auto& names) {
    for (const std::u16string_view name : names) {
      if (name == type) return true;
    }
    return false;
  };
  if (in(kThreats)) return kThreatParams;
  if (type == u"GNRL_EV_ATTACK_DETECTED") return kAttackParams;
  if (in(kApplications)) return kApplicationParams;
  if (in(kDevices)) return kDeviceParams;
  // An event type not listed above is read from all nine parameters; those that are absent add
  // nothing to the joined text.
  return kAllParams;
}

// Works for one digit only: 9 gives "GNRL_EA_PARAM_9", while 10 would give a colon instead of a
// number.
std::u16string ParamName(int number) {
  return u"GNRL_EA_PARAM_" + std::u16string(1, static_cast<char16_t>(u'0' + number));
}

// Gives the root's object back when the holder goes.
struct RootObject {
  // Null until a root call fills it through its address. Copying is disabled because two holders
  // of one object would destroy it twice.
  cSerializable* object = nullptr;
  RootObject() = default;
  RootObject(const RootObject&) = delete;
  RootObject& operator=(const RootObject&) = delete;
  ~RootObject() {
    if (object != nullptr && g_QuindleRoot != nullptr) g_QuindleRoot->DestroySerializable(object);
  }
};

// Words a task state event from its error code and text alone, with no encoded notification
// involved. Only the description is written.
void LocalizeTaskState(const QNPAR::Params* event, QNPAR::Params* description) {
  CRootItem* const root = g_GuiStub != nullptr ? CreateLocalizationRoot() : nullptr;
  if (root == nullptr) Raise(kErrNotLoaded, __LINE__);
  cGuiErrorInfo record(0);
  if (const char16_t* code = plugin::ParamsGetStringValue(event, u"GNRL_EA_PARAM_1")) {
    // The agent writes the code in hexadecimal.
    unsigned int parsed = 0;
    const std::string narrow = WideToUtf8(code);
    // Hexadecimal digits are read without needing a prefix, so "1F" becomes 31. If the text does
    // not start with a number, ErrorCode keeps the value the constructor gave it.
    if (std::sscanf(narrow.c_str(), "%x", &parsed) == 1) record.ErrorCode = static_cast<tERROR>(parsed);
  }
  record.ErrorText = cWString(StringOf(event, u"GNRL_EA_PARAM_2").c_str());
  std::string text;
  // The wording comes from the scripted expression, with the record passed as its data, so both
  // fields must be filled before this call.
  root->FormatText(text, "s_ProfileError(Component, ErrorCode)", &record, 0);
  std::u16string wide;
  // FormatText yields narrow GUI text; the same root converts it to the wide form that the
  // parameters hold.
  root->GuiTextToWide(text.c_str(), wide);
  StoreString(description, u"GNRL_EA_DESCRIPTION_DISP_NAME", wide.c_str());
}

// The notification's texts as the localization service filled them.
void LocalizeNotification(const QNPAR::Params* event, std::u16string_view type, QNPAR::Params* description,
                          QNPAR::Params* eventType) {
  // Checked before the pieces are joined, since nothing below can work without the decoder.
  const hOBJECT decoderObject = TheQuindleLoader().Base64Decoder();
  if (decoderObject == nullptr) Raise(kErrNotLoaded, __LINE__);
  auto& decoder = *reinterpret_cast<IQuindleBase64Decoder*>(decoderObject);

  std::u16string joined;
  // The pieces are concatenated without a separator, so their order decides whether the result
  // decodes. An attack event gives parameter 9, then 8, 7 and 6.
  for (const int number : NotificationChunkParams(type)) joined += StringOf(event, ParamName(number).c_str());
  tDWORD decoded = 0;
  // Decoding happens in place: the input length is in bytes, so 100 characters are passed as 200,
  // and decoded receives the length of the result. After this call joined holds binary data and
  // must not be used as text.
  if (decoder.Decode(joined.data(), static_cast<tDWORD>(joined.size() * sizeof(char16_t)), &decoded) < 0) {
    RootTrace(nullptr, 300, "ADM\tCLocalizer::LocalizeEvent. can't decode base64 string");
    Raise(kErrFailed, __LINE__);
  }
  RootObject restored;
  if (g_QuindleRoot->RestoreSerializable(&restored.object, joined.data(), decoded, 0) < 0 ||
      restored.object == nullptr) {
    RootTrace(nullptr, 300, "ADM\tCLocalizer::LocalizeEvent. can't deserialize bl notification struct");
    Raise(kErrFailed, __LINE__);
  }
  // The class is determined by the event's data, so it has to be checked before the cast below.
  if (!restored.object->IsBasedOn(cBLNotification::kSerId)) {
    RootTrace(nullptr, 300, "ADM\tCLocalizer::LocalizeEvent. event isn't based on cBLNotification struct");
    Raise(kErrFailed, __LINE__);
  }
  auto& notification = *static_cast<cBLNotification*>(restored.object);
  if (cSerializable* const object = notification.Object.Get();
      object != nullptr && object->IsBasedOn(cDetectObjectInfo::kSerId)) {
    auto& detected = *static_cast<cDetectObjectInfo*>(object);
    // Only an empty Object5 is filled from the event; a value that came with the notification is
    // kept. This must precede the Assign below, so that the localized object starts from the
    // completed notification.
    if (detected.Object5.Length() == 0) detected.Object5 = cWString(StringOf(event, u"GNRL_EA_PARAM_2").c_str());
  }
  // The service fills a separate object of the localized class, which takes the restored
  // notification's data first. Both holders release their objects on every way out, including the
  // throws.
  RootObject localized;
  if (g_QuindleRoot->CreateSerializable(cBLLocalizedNotification::kSerId, &localized.object) < 0 ||
      localized.object->Assign(&notification, false, false) < 0) {
    Raise(kErrFailed, __LINE__);
  }
  auto& texts = *static_cast<cBLLocalizedNotification*>(localized.object);
  // Without a task manager the result is set to an error code, so that case shares the failure
  // path below with a rejected message. The service writes its answer into texts, which is read
  // only after the result is checked.
  const tERROR sent = g_TaskManager == nullptr
                          ? quindle::kErrNotFound
                          : QlSystemOf(g_TaskManager)
                                ->SendMessage(kMsgClassLocalize, kMsgLocalizeNotification, nullptr, &texts,
                                              quindle::SerializableLengthWord());
  if (sent < 0) {
    RootTrace(nullptr, 300, "ADM\tCLocalizer::LocalizeEvent. pm_LOCALIZE_NOTIFICATION failed");
    Raise(kErrFailed, __LINE__);
  }
  // Turns a null text into an empty one, so that the trace call below never receives a null
  // pointer.
  const auto text = [](const cWString& value) { return value.Text() != nullptr ? value.Text() : u""; };
  StoreString(description, u"GNRL_EA_DESCRIPTION_DISP_NAME", text(texts.Description));
  StoreString(eventType, u"event_type_display_name", text(texts.EventTypeName));
  RootTrace(nullptr, 400, "ADM\tCLocalizer::LocalizeEvent. successed. %S -- %S -- %S", text(texts.Extra),
            text(texts.EventTypeName), text(texts.Description));
}

}  // namespace

// A foreign resource id is traced and ignored: neither output is touched and nothing is thrown.
// Later failures throw instead, so callers must be ready for both outcomes.
void CLocalizer::LocalizeEvent(std::uint32_t resourceId, QNPAR::Params* event, QNPAR::Params* description,
                               QNPAR::Params* eventType) {
  if (resourceId != kEventResourceId) {
    RootTrace(nullptr, 300, "ADM\tCLocalizer::LocalizeEvent. wrong resource id %08x", resourceId);
    return;
  }
  if (!Loaded()) Raise(kErrNotLoaded, __LINE__);
  const std::u16string type = StringOf(event, u"event_type");
  // Task states take their own path and return without setting the event type's display name; all
  // other types must carry an encoded notification.
  if (type == u"QNPRCI_TaskState") {
    LocalizeTaskState(event, description);
    return;
  }
  LocalizeNotification(event, type, description, eventType);
}

void CLocalizer::NotImplemented() {
  Raise(kErrFailed, __LINE__);
}

// ---- statistics ----------------------------------------------------------------------------------

CStatItemLoadCtx::CStatItemLoadCtx(cProfile* profile, bool singleItem) noexcept
    : m_pProfile(profile), m_bSingleItem(singleItem) {}

// Makes the profile data available to the item's scripts. A single item sees just the given
// profile, while a section over the whole tree gets each profile under its own name.
void CStatItemLoadCtx::OnCreate() {
  if (m_pItem == nullptr || m_pProfile == nullptr) return;
  if (m_bSingleItem) {
    Bind("", *m_pProfile);
  } else {
    BindTree(*m_pProfile);
  }
}

// Registers two objects under one name, the profile first and then its extra settings if there are
// any.
void CStatItemLoadCtx::Bind(const char* name, cProfile& profile) {
  m_pItem->BindNamedData(name, &profile);
  if (cSerializable* const statistics = profile.ExtraSettings.Get()) m_pItem->BindNamedData(name, statistics);
}

void CStatItemLoadCtx::BindTree(cProfile& profile) {
  Bind(WideToUtf8(profile.Name.Text()).c_str(), profile);
  // Only the extended class has children, so a plain profile ends the recursion here, and the cast
  // below depends on this check.
  if (!profile.IsBasedOn(cProfileEx::kSerId)) return;
  auto& extended = static_cast<cProfileEx&>(profile);
  for (tDWORD i = 0; i < extended.ChildCount(); ++i) {
    if (cProfileEx* const child = extended.Child(i)) BindTree(*child);
  }
}

namespace {

// Declared ahead because the two writers call each other: one handles a single item, the other
// walks its children.
void WriteLocalizedItemTree(CItemBase& item, QNPAR::Params* target, bool singleItem);

// Writes one item under its localized name: a leaf becomes a text value, an item with children
// becomes a nested container filled by recursion.
void WriteLocalizedItem(CItemBase& item, QNPAR::Params* target) {
  std::u16string name;
  if (CRootItem* const root = item.GetRoot()) {
    std::string text;
    item.GetItemText(text);
    root->GuiTextToWide(text.c_str(), name);
  }
  // An item with no root or no text is still written, under a fixed key instead of an empty one.
  if (name.empty()) name = Utf8ToWide(kNoSkinLocalization);
  if (item.GetChildCount() == 0) {
    cNodeValue value;
    item.GetValue(value);
    std::string text;
    value.ToString(text);
    StoreString(target, name.c_str(), Utf8ToWide(text.c_str()).c_str());
    return;
  }
  uvo::iface_ptr_t<QNPAR::Params> children;
  QNPAR_CreateParams(children.put());
  uvo::iface_ptr_t<QNPAR::ParamsValue> wrapped;
  QNPAR::CreateValue(children.get(), wrapped.put());
  // From here on the nested container is reached through wrapped, so the local reference is no
  // longer needed.
  children.reset();
  target->ReplaceValue(name.c_str(), wrapped.get());
  WriteLocalizedItemTree(item, wrapped->GetValue(), false);
}

// With singleItem the item itself becomes one entry. Otherwise only its children are written and
// its own name does not appear: an item with children A and B gives the target the keys A and B.
void WriteLocalizedItemTree(CItemBase& item, QNPAR::Params* target, bool singleItem) {
  if (singleItem) {
    WriteLocalizedItem(item, target);
    return;
  }
  for (tDWORD i = 0; i < item.GetChildCount(); ++i) {
    if (CItemBase* const child = item.GetChild(i)) WriteLocalizedItem(*child, target);
  }
}

void LocalizeStatisticSection(CRootItem& root, const char* section, cProfile& profile, QNPAR::Params* target,
                              bool singleItem) {
  // Declared before the item is created and destroyed after it, so the context outlives the item
  // that was given its address.
  CStatItemLoadCtx sink(&profile, singleItem);
  CItemBase* const item = root.CreateChild(&sink, section, 0, 5, 0, 0);
  // A section that cannot be created adds nothing to the target and is not treated as an error.
  if (item == nullptr) return;
  try {
    WriteLocalizedItemTree(*item, target, singleItem);
  } catch (...) {
    // Writing values can throw, and the item has no owning holder, so it is destroyed here before
    // the exception goes on.
    item->Destroy();
    throw;
  }
  item->Destroy();
}

// The connector's "instStatistics" in the host's installation information; null when any step is
// missing.
QNPAR::Params* GetConnectorStatistics(const QNPAR::Params* source) {
  const char16_t* const path[] = {u"qnhst-rt-InstInfo", u"DRUMO"};
  const QNPAR::Params* const product = plugin::ParamsGetByPath(source, 2, path);
  const uvo::iface_ptr_t<QNPAR::ArrayValue> components =
      uvo::adopt_iface(plugin::ParamsGetArrayEntry(product, u"qnhst-rt-InstInfoArray"));
  if (components == nullptr) return nullptr;
  QNPAR::Params* found = nullptr;
  // The search stops at the first Connector entry that has statistics; one without them does not
  // end it. The result is a plain pointer that the caller does not release.
  for (std::size_t i = 0; i < components->GetSize() && found == nullptr; ++i) {
    const QNPAR::Params* const component = plugin::ArrayGetParamsValue(components.get(), i);
    const char16_t* const name = plugin::ParamsGetStringValue(component, u"qnhst-ComponentName");
    if (name == nullptr || std::u16string_view(name) != u"Connector") continue;
    found = plugin::ParamsGetParamsValue(component, u"instStatistics");
  }
  return found;
}

}  // namespace

// Fills the target in two passes: the whole profile tree through one section, then one entry for
// each qualifying direct child.
void CLocalizer::LocalizeStatistic(QNPAR::Params* source, QNPAR::Params* target) {
  QNParams::Trace(u"LocalizeStatistic", u"source", source);
  if (!Loaded()) Raise(kErrNotLoaded, __LINE__);
  CRootItem* const root = g_GuiStub != nullptr ? CreateLocalizationRoot() : nullptr;
  if (root == nullptr) Raise(kErrNotLoaded, __LINE__);
  cProfileEx extended(kStatisticsProfileType);
  if (QNPAR::Params* const statistics = GetConnectorStatistics(source)) {
    // The tasks' statistics travel only with the converter's statistics option.
    cSerializable* read = &extended;
    // The pointer already refers to the local profile, so the data is read into that object.
    // Without connector statistics it stays as constructed, and the first section is still written
    // from it.
    QNParams(statistics, QNParams::kWithStatistics).Deserialize(&read);
  }
  LocalizeStatisticSection(*root, "QwStatistics", extended, target, false);
  for (tDWORD i = 0; i < extended.ChildCount(); ++i) {
    cProfileEx* const child = extended.Child(i);
    // A null type is compared as an empty text, so it simply does not match.
    if (child == nullptr || std::u16string_view(child->Type.Text() != nullptr ? child->Type.Text() : u"") != u"ods") {
      continue;
    }
    cSerializable* const statistics = child->ExtraSettings.Get();
    // The order matters: null first, then the class, and only then the cast that reads TimeStart.
    // A child whose TimeStart is 0xFFFFFFFF gets no entry.
    if (statistics == nullptr || !statistics->IsBasedOn(cTaskStatistics::kSerId) ||
        static_cast<cTaskStatistics*>(statistics)->TimeStart == 0xFFFFFFFFu) {
      continue;
    }
    LocalizeStatisticSection(*root, "QwStatistics.ScanObjects", *child, target, true);
  }
  QNParams::Trace(u"LocalizeStatistic", u"target", target);
}
