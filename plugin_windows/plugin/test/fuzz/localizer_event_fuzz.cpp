// Bytes as an event of the management server put into words by the localizer. The input's lines
// are the event's texts: the first "event_type", the next ones "GNRL_EA_PARAM_1" to
// "GNRL_EA_PARAM_9" (UTF-8; a missing line is a missing value). The localizer either fills the
// result containers or raises the library's error and writes nothing; a task-state event gets its
// component whole and code 0 without a code; nothing stays on the root heap.
#include <gui_runtime/task_manager_object.h>
#include <plugin/console_structures.h>
#include <plugin/core_settings.h>
#include <plugin/csifacesimpl.h>
#include <plugin/gui_controller.h>
#include <plugin/gui_roots.h>
#include <plugin/gui_stub.h>
#include <ui_common/helpers.h>
#include <plugin/plugin_module.h>
#include <plugin/quindleloader.h>

#include <product/common/gui_records.h>
#include <product/common/params_access.h>
#include <product/common/settings_catalogue.h>

#include <mostrel/qnerr.h>
#include <ornwick/test_api.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include "plugin_fuzz_root.h"
#include "support/fuzz_require.h"
#include "type_sizes.h"

#include <component/uvo/rtl/ref.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using uvo::test::Require;
using uvo::Ref;

// Up to ten lines of input become an event container, the localizer runs on it, and the two result
// containers are checked against the kind of event. Localize answers the product's notification
// message, and an expression set on the localization root notes in g_seen what a task-state event
// passes to it. Process-wide objects are made once, while the hooks, the call records and g_seen
// start afresh in each run. The containers live in an inner block, so they are gone before the
// heap is counted again.
constexpr std::uint32_t kEventResource = 0x71B5BC3D;
constexpr tDWORD kMsgClassLocalize = 0x54C1EC56;
constexpr tDWORD kMsgLocalizeNotification = 0x7EA80F1E;
// The one error id a run may raise; a different id fails the run.
constexpr std::int32_t kErrFailed = 1187;

// What the last task-state event handed the script.
struct SeenRecord {
  tERROR code = 0;
  std::u16string component;
  // Needed because code 0 and an empty component are also valid results, so they cannot show
  // whether the expression ran.
  bool asked = false;
};
SeenRecord g_seen;

// The product's localization service: the notification's text as its description; a text
// "refused" is refused.
tERROR Localize(void*, hOBJECT, tDWORD, tDWORD, hOBJECT, void* buffer, tDWORD* length) {
  // The length must be the marker for a serializable object before the buffer is cast to a
  // notification.
  if (length != quindle::SerializableLengthWord() || buffer == nullptr) return quindle::kErrInvalidArgument;
  auto& notification = *static_cast<cBLLocalizedNotification*>(buffer);
  // The refusal comes before the first write, so a refused notification keeps its fields.
  if (notification.Text.Equals(u"refused")) return quindle::kErrNotFound;
  notification.Description = notification.Text;
  notification.EventTypeName = cWString(u"Event type");
  notification.Extra = cWString(u"extra");
  return quindle::kOk;
}

void Prepare() {
  static const bool prepared = [] {
    plugin::fuzz::LoadPluginRootOnce();
    Require(product::RegisterSettingsCatalogue(*g_QuindleRoot) == quindle::kOk);
    Require(product::RegisterDescriptors(*g_QuindleRoot, plugin::g_CoreSettings) == quindle::kOk);
    Require(product::test::UseRuntimeTypeSizes());
    hOBJECT taskManager = nullptr;
    Require(g_QuindleRoot->System()->CreateObjectQuick(&taskManager, quindle::kIidTaskManager,
                                                       quindle::kPidTaskManager, 0) == quindle::kOk);
    g_TaskManager = taskManager;
    // A slot is allocated only while the index is unset, so one that is already in place is kept.
    if (g_GuiRootTlsIndex == TLS_OUT_OF_INDEXES) g_GuiRootTlsIndex = TlsAlloc();
    CGUIRootRegistry::Create();
    g_GuiStub = new cGuiStub();
    CRootItem* const localization = CreateLocalizationRoot();
    Require(localization != nullptr);
    ornwick::test::SetExpression(localization, "s_ProfileError(Component, ErrorCode)",
                                 [](cSerializable* data, std::string& text) {
                                   const auto* const record = static_cast<const cGuiErrorInfo*>(data);
                                   g_seen.asked = true;
                                   g_seen.code = record->ErrorCode;
                                   g_seen.component = record->ErrorText.ToStdString();
                                   text = "Task failed";
                                   return true;
                                 });
    // The process's decoder, made before any input counts the heap.
    Require(TheQuindleLoader().Base64Decoder() != nullptr);
    return true;
  }();
  (void)prepared;
}

// The reference from CreateValue is released here, so the container's own reference is what keeps
// the value.
void Store(QNPAR::Params* params, const char16_t* name, const std::u16string& text) {
  QNPAR::StringValue* value = nullptr;
  QNPAR::CreateValue(text.c_str(), &value);
  params->ReplaceValue(name, value);
  value->Release();
}

// A missing value gives nullopt and an empty text gives an empty string, so the checks can tell
// them apart.
std::optional<std::u16string> Text(const QNPAR::Params* params, const char16_t* name) {
  const char16_t* const text = plugin::ParamsGetStringValue(params, name);
  if (text == nullptr) return std::nullopt;
  return std::u16string(text);
}

// The error id the localizer raised, 0 when it returned.
std::int32_t Run(QNPAR::Params* event, QNPAR::Params* description, QNPAR::Params* type) {
  try {
    static_cast<CLocalizer&>(TheAccessorObject()).LocalizeEvent(kEventResource, event, description, type);
  } catch (QNERR::Error* error) {
    // The error is thrown as a pointer and released here; its id is read first because the release
    // may destroy it.
    const std::int32_t id = error->GetId();
    error->Release();
    return id;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Prepare();
  // The reset comes before the handler is set, so the handler is in force for this run.
  QuindleTestHooks()->Reset();
  QuindleTestHooks()->SetMessageHandler(kMsgClassLocalize, kMsgLocalizeNotification, &Localize, nullptr);
  ornwick::test::ClearItemCalls();
  ornwick::test::ClearBaseGuiCalls();
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  {
    std::vector<std::u16string> lines;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Ten lines are the event type and nine parameters; what follows is ignored. "a\n\nb" gives
    // "a", "" and "b", while "a\n" gives just "a", because the loop ends once nothing is left
    // after the line break.
    while (!input.empty() && lines.size() < 10) {
      const std::size_t end = input.find('\n');
      // The text goes on as a C string, so a zero byte ends the line: "a", zero, "b" is stored as
      // "a". Without a line break, substr takes the rest of the input.
      lines.push_back(Utf8ToWide(std::string(input.substr(0, end)).c_str()));
      input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    Ref<QNPAR::Params> event;
    Ref<QNPAR::Params> description;
    Ref<QNPAR::Params> type;
    for (Ref<QNPAR::Params>* params : {&event, &description, &type}) QNPAR_CreateParams(params->put());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::u16string name = i == 0 ? u"event_type" : u"GNRL_EA_PARAM_" + std::u16string(1, u'0' + i);
      Store(event.get(), name.c_str(), lines[i]);
    }
    g_seen = SeenRecord{};
    const std::int32_t raised = Run(event.get(), description.get(), type.get());
    const bool taskState = !lines.empty() && lines[0] == u"QNPRCI_TaskState";
    if (raised != 0) {
      // A task-state event may not raise at all, whatever its parameters hold.
      Require(raised == kErrFailed && !taskState);
      Require(description->GetSize() == 0 && type->GetSize() == 0);
    } else if (taskState) {
      Require(g_seen.asked);
      Require(Text(description.get(), u"GNRL_EA_DESCRIPTION_DISP_NAME") == u"Task failed");
      Require(type->GetSize() == 0);
      // lines[2] is "GNRL_EA_PARAM_2"; with fewer than three lines the expected component is
      // empty.
      const std::u16string component = lines.size() > 2 ? lines[2] : std::u16string();
      Require(g_seen.component == component);
      // Fewer than two lines means that "GNRL_EA_PARAM_1" is missing. When it is present, the code
      // it leads to is not checked.
      if (lines.size() < 2) Require(g_seen.code == 0);
    } else {
      // The description follows the input, so only its presence is required; the type name is the
      // fixed text that Localize writes.
      Require(Text(description.get(), u"GNRL_EA_DESCRIPTION_DISP_NAME").has_value());
      Require(Text(type.get(), u"event_type_display_name") == u"Event type");
    }
  }
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
