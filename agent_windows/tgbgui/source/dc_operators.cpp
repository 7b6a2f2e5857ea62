/*
 * Expression nodes for the device control part of the GUI. One turns a list of principals into
 * display text, two create and apply emergency access containers, and one tells default rule
 * attributes from custom ones. They evaluate their argument nodes first and then work on the typed
 * data found there. The two container nodes reach the service through GetDeviceControlService,
 * which needs both the GUI stub and the task manager. Each Exec returns true even when it could do
 * nothing, so a caller learns of failure only from the result value or the trace.
 */
#include <component/uvo/tracer/tracer.h>
#include <tgbgui/dc_operators.h>

#include <tgbgui/browse_records.h>
#include <tgbgui/report_operators.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <gui_runtime/task_manager_object.h>

#include <product/common/device_control.h>
#include <product/common/device_info.h>

#include <ornwick/items.h>
#include <quindle/device_control_service.h>

#include <cstring>
#include <string>

namespace {

constexpr char kServiceName[] = "DeviceControlService";
// What a principal's name is resolved as.
constexpr tDWORD kResolvePrincipalFlags = 8192;

using product::DcPrincipals;

}  // namespace

// The reason for a null return goes to *failure when the caller passes one: kErrUnexpected without
// a stub or task manager, otherwise the lookup's own code. On success *failure is not written.
IQuindleDeviceControlService* GetDeviceControlService(tERROR* failure) {
  if (!plugin::HasGuiStub() || g_TaskManager == nullptr) {
    if (failure != nullptr) *failure = quindle::kErrUnexpected;
    return nullptr;
  }
  const hOBJECT service = plugin::GuiStubLazyService(kServiceName);
  if (service == nullptr) {
    // The lookup gives back only a handle, so the reason for a null one is asked for separately
    // under the same name.
    const tERROR result = plugin::GuiStubLazyServiceResult(kServiceName);
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelCritical, "gui\tGUI::Can't get DEVICE_CONTROL service: %terr",
              result);
    if (failure != nullptr) *failure = result;
    return nullptr;
  }
  return reinterpret_cast<IQuindleDeviceControlService*>(service);
}

bool cNodeUserNameFormatDc::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  ScopedGuiTrace trace("cNodeUserNameFormatDc::Exec");
  if (args_[0] == nullptr || !execute) return true;
  EvalArg(args_[0], context, result);
  const cNodeDataRef* const reference = result.GetDataRef();
  // The data pointer is untyped; the type id check is what makes the cast to DcPrincipals below
  // valid.
  if (reference == nullptr || reference->typeId != cDcPrincipal::kSerId || reference->data == nullptr) return true;

  // text_ belongs to the node and outlives a run, so without this the names of the previous run
  // would stay in front.
  text_.Clear();
  CRootItem* const root = context != nullptr ? context->rootItem : nullptr;
  for (const cDcPrincipal& principal : *static_cast<const DcPrincipals*>(reference->data)) {
    cWString name(principal.Account);
    CObjectInfo info(nullptr, kResolvePrincipalFlags);
    info.Name = principal.Account;
    // The stored account is the fallback: it stays when there is no root, when it cannot be
    // resolved or when the resolved text is empty.
    if (root != nullptr && root->GetObjectInfo(&info) && info.Text2.length != 0) name = info.Text2;
    // The separator goes in only once there is text before it, so principals A and B give "A;B".
    if (text_.length != 0) text_.Append(";", quindle::kCodePageNarrow);
    text_.Append(name);
  }
  result.SetWString(text_.Text(), static_cast<std::int32_t>(text_.length));
  return true;
}

// The first argument gives the device, the third the number for the service, and the second
// receives the finished text. The node's own result is not written.
bool cNodeDcGenerateContainer::Exec(cNodeValue& /*result*/, cNodeContext* context, bool /*execute*/) {
  ScopedGuiTrace trace("cNodeDcGenerateContainer::Exec");
  if (args_[0] == nullptr || args_[1] == nullptr || args_[2] == nullptr) return true;
  if (!plugin::HasGuiStub() || g_TaskManager == nullptr) return true;

  cNodeValue device;
  EvalArg(args_[0], context, device);
  cNodeValue numberValue;
  const auto number = static_cast<tDWORD>(EvalArg(args_[2], context, numberValue).ToInt64());
  cSerializable* const deviceInfo = device.GetObject(cDcDeviceInfo::kSerId);
  if (deviceInfo == nullptr) return true;

  IQuindleDeviceControlService* const service = GetDeviceControlService();
  if (service == nullptr) return true;
  // The console edits per-user settings as the default user's.
  std::string user;
  DefaultUserName().ToUtf8String(user);
  cDcEmergencyAccessContainer container;
  const tERROR answer = service->CreateContainer(deviceInfo, user.c_str(), number, &container);
  // Traced before the check, so that success and failure both leave a line.
  RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning,
            "gui\tGUI::Create Emergency Access Container DEVICE_CONTROL: %terr", answer);
  // Only negative codes are failures; a positive one still goes on to the container.
  if (answer < 0) return true;

  const auto* bytes = reinterpret_cast<const char*>(container.Container.begin());
  const std::size_t size = container.Container.Count();
  // The container is counted bytes and need not end in a null, so the search for one is bounded by
  // its size. The bytes 'A', 'B', 0, 'C' give "AB"; a null buffer gives an empty text.
  cNodeValue text(std::string(bytes, bytes != nullptr ? strnlen(bytes, size) : 0).c_str());
  args_[1]->Exec(text, context, false);
  return true;
}

bool cNodeDcApplyContainer::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  ScopedGuiTrace trace("cNodeDcApplyContainer::Exec");
  if (args_[0] == nullptr || !plugin::HasGuiStub()) return true;
  if (g_TaskManager == nullptr || !execute) return true;

  // The result is a number from here on: 0 until the service's answer replaces it.
  result.SetUInt32(0);
  cNodeValue textValue;
  std::string text;
  EvalArg(args_[0], context, textValue).ToString(text);
  cDcEmergencyAccessContainer container;
  // Exactly the characters are copied, with no terminator; cNodeDcGenerateContainer reads such
  // bytes by their count. An empty text skips the copy and passes on an empty container.
  if (!text.empty()) {
    if (container.Container.Resize(static_cast<tDWORD>(text.size())) < 0) return true;
    std::memcpy(container.Container.begin(), text.data(), text.size());
  }

  IQuindleDeviceControlService* const service = GetDeviceControlService();
  if (service == nullptr) return true;
  const tERROR answer = service->ApplyContainer(&container);
  result.SetInt64(answer);
  RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning, "gui\tGUI::Apply Emergency Access Container: %terr",
            answer);
  return true;
}

bool cNodeIsDefaultDcAttributes::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  ScopedGuiTrace trace("cNodeIsDefaultDcAttributes::Exec");
  const cNodeDataRef* const reference =
      EvalVectorArg(args_[0], context, result, cDcRuleAttributes::kSerId, "IsDefaultDcAttrs::Exec");
  // Without a vector of the expected type there is nothing to judge, and neither the 0 nor the 1
  // is set.
  if (reference == nullptr) return true;
  const hOBJECT stub = plugin::GuiStubObject();
  const bool isDefault =
      product::ui::IsDefaultDcAttributes(*static_cast<const product::ui::DcRuleAttributesVector*>(reference->data));
  RootTrace(
      stub, uvo::trace::LevelWarning,
      isDefault ? "gui\t[IsDefaultDcAttrs::Exec] Rule is default" : "gui\t[IsDefaultDcAttrs::Exec] Rule is custom");
  result.SetUInt32(isDefault ? 1 : 0);
  return true;
}
