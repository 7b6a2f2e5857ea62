/*
 * Keeps the plug-in's shared GUI state in one object: GUI roots, services fetched on demand, the
 * current user's id and name, and interfaces handed in by others. ObjectInitDone fills it after
 * construction by making the GUI object, reading the user and giving each service the task
 * manager. Accessors then find a service by its name under the stub's lock and turn exceptions
 * into null. The destructor closes the GUI object first, then services, then roots under the lock,
 * and ends with CleanUp.
 */
#include <component/uvo/tracer/tracer.h>
#include <plugin/gui_stub.h>

#include <gui_runtime/root_trace.h>
#include <plugin/gui_controller.h>

#include <product/common/quindle_result.h>

#include <product/common/wstring.h>

#include <quindle/gui_objects.h>
#include <quindle_plugins/plugin_entry.h>

#include <utility>

// While this is null, GetGuiRoot and CreateLocalizationRoot return null instead of making a root.
cGuiStub* g_GuiStub = nullptr;

namespace {

tERROR AnswerNotImplemented() noexcept { return quindle::kErrNotImplemented; }

// Filling the whole table first means no slot is null; each operation points at the same
// not-implemented answer.
const std::array<QlFunction, cTask::kTaskOperations> kTaskTable = [] {
  std::array<QlFunction, cTask::kTaskOperations> table{};
  table.fill(reinterpret_cast<QlFunction>(&AnswerNotImplemented));
  return table;
}();

// The text property's value in UTF-16, the text grown while the answer does not fit; a null
// object empties the text.
tERROR ReadTextProperty(hOBJECT object, tPROPID id, cWString& text) {
  const tDWORD type = quindle::PropertyType(id);
  if (type != quindle::kTypeNarrowText && type != quindle::kTypeWideText) return quindle::kErrInvalidArgument;
  if (object == nullptr) {
    text.Clear();
    return quindle::kOk;
  }
  for (;;) {
    // The size passed is in bytes and counts the terminator: a capacity of 15 characters gives (15
    // + 1) * 2 = 32. Without a buffer it is 0, so the first call only learns the size.
    const tDWORD bufferBytes =
        text.buffer != nullptr ? (text.Capacity() + 1) * static_cast<tDWORD>(sizeof(char16_t)) : 0;
    tDWORD size = 0;
    const tERROR result =
        QlSystemOf(object)->GetPropertyString(&size, id, text.buffer, bufferBytes, quindle::kCodePageUtf16);
    // Too small a buffer can show as an error or as success with a size above what was offered;
    // both must grow the text. Reserve counts characters, so an answer of 40 bytes asks for 20.
    if (result == quindle::kErrBufferTooSmall || (result >= 0 && size > bufferBytes)) {
      const tERROR grown = text.Reserve(size / static_cast<tDWORD>(sizeof(char16_t)));
      if (grown < 0) return grown;
      continue;
    }
    if (result < 0) return result;
    // The text is what the answer holds up to its first zero.
    tDWORD length = 0;
    // The scan is bounded by the answered size, so text without a zero is still measured. Ten
    // bytes holding "abc" and two zeros give a length of 3.
    const tDWORD characters = size / static_cast<tDWORD>(sizeof(char16_t));
    while (length < characters && text.buffer[length] != u'\0') ++length;
    if (text.buffer != nullptr) text.buffer[length] = u'\0';
    text.length = length;
    return quindle::kOk;
  }
}

}  // namespace

cTask::cTask() noexcept { quindle_plugins::WriteObjectTables(&header_, kTaskTable.data()); }

// The order of the services must match kServiceNames, because FindService uses the index of a name
// as the index of its service.
cGuiStub::cGuiStub()
    : CQLRemoteQuindle(g_QuindleRoot),
      services_{cLazyServicePtr<QlObjectHeader>(kServiceNames[0]), cLazyServicePtr<QlObjectHeader>(kServiceNames[1]),
                cLazyServicePtr<QlObjectHeader>(kServiceNames[2]), cLazyServicePtr<QlObjectHeader>(kServiceNames[3]),
                cLazyServicePtr<QlObjectHeader>(kServiceNames[4]), cLazyServicePtr<QlObjectHeader>(kServiceNames[5])} {}

cGuiStub::~cGuiStub() {
  if (const hOBJECT object = std::exchange(guiObject_, nullptr)) QlSystemOf(object)->CloseObject();

  ReleaseService("ProductServices");
  ReleaseService("AVService");
  cryptoHelper_.Close();
  ReleaseService("DeviceControlService");
  ReleaseService("WebControlTestAccessService");
  ReleaseService("Corvane");
  ReleaseService("ReportDB");

  {
    // GetGuiRoot walks and extends this list under the stub's lock, so it is emptied under the
    // lock too.
    uvo::CriticalSectionLock lock(*this);
    for (GuiRootContext* context : threadContexts_) {
      // Unregistering has to come first, since DestroyRoot clears rootItem. The delete is needed
      // because GetGuiRoot gives up its unique_ptr once the context is in this list.
      if (context->rootItem != nullptr) UnregisterGuiRoot(context->rootItem);
      context->DestroyRoot();
      delete context;
    }
    threadContexts_.clear();
    controllerContext_.DestroyRoot();
  }

  guiCalls_.reset();
  userName_.Clear();
  userId_.Clear();
  // DestroyRoot left rootItem and baseGui null the first time, so this repeat does nothing unless
  // a root was made in between. It must precede clearing the name, which DestroyRoot passes to the
  // unload call.
  controllerContext_.DestroyRoot();
  controllerContext_.name.clear();
  std::vector<GuiRootContext*>().swap(threadContexts_);
  stubService_.reset();
  threadManager_.reset();
  serverViews_.reset();

  for (auto& service : services_) service.Destroy();
  HoldSettings(nullptr);
  for (auto& provider : providers_) provider.reset();

  CleanUp();
}

// Without a task manager the result stays kErrUnexpected, yet the user is still read and the
// services are still set up. Failing to read the user does not change the result.
tERROR cGuiStub::ObjectInitDone() noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  const hOBJECT taskManager = g_TaskManager;
  tERROR result = quindle::kErrUnexpected;
  if (taskManager != nullptr) {
    hOBJECT object = nullptr;
    result = QlSystemOf(taskManager)->CreateObject(&object, quindle::kIidGuiObject, quindle::kPidGuiObject, 0);
    if (result >= 0) {
      result = QlSystemOf(object)->SetPropPtr(quindle::kPropGuiObjectOwner, TaskObject());
      if (result >= 0) result = QlSystemOf(object)->CreateObjectDone();
      // A half-made object is no GUI object.
      if (result < 0) {
        QlSystemOf(object)->CloseObject();
      } else {
        guiObject_ = object;
      }
    }
  }

  hOBJECT user = nullptr;
  if (root != nullptr && root->CreateObjectQuick(&user, quindle::kIidCurrentUser, quindle::kPidCurrentUser, 0) >= 0 &&
      user != nullptr) {
    // A text that cannot be read stays empty.
    if (ReadTextProperty(user, quindle::kPropUserId, userId_) < 0) userId_.Clear();
    if (ReadTextProperty(user, quindle::kPropUserName, userName_) < 0) userName_.Clear();
    // The id is logged in full, but the name only as empty or not empty.
    RootTrace(TaskObject(), uvo::trace::LevelDanger,
              "gui\tGUIImpl::ObjectInitDone. current user id: %S, name: %S. %terr", userId_.Text(),
              userName_.IsEmpty() ? u"empty" : u"not empty", result);
  }

  for (auto& service : services_) service.SetTaskManager(taskManager);

  // Only a completed GUI object gets the thread services, and their outcome then replaces the
  // result; otherwise the earlier error is returned.
  if (guiObject_ != nullptr) result = QuindleErrorFromUvoResult(SetUpThreadServices(threadManager_, stubService_));

  if (user != nullptr) QlSystemOf(user)->CloseObject();
  return result;
}

hOBJECT cGuiStub::CryptoHelper() noexcept {
  uvo::CriticalSectionLock lock(*this);
  try {
    return cryptoHelper_.Get();
  } catch (...) {
    return nullptr;
  }
}

// Null means either an unknown name or a Get that threw or gave nothing; LazyServiceResult helps
// to tell them apart. The catch is required, since an exception leaving a noexcept method ends the
// process.
hOBJECT cGuiStub::LazyService(std::string_view name) noexcept {
  uvo::CriticalSectionLock lock(*this);
  cLazyServicePtr<QlObjectHeader>* const service = FindService(name);
  if (service == nullptr) return nullptr;
  try {
    return service->Get();
  } catch (...) {
    return nullptr;
  }
}

std::u16string cGuiStub::ExpandRootMacro(std::u16string_view macro) {
  // The view need not end in a zero, so it is copied to a string before c_str is taken.
  cWString text(std::u16string(macro).c_str());
  if (!ExpandMacro(text)) return {};
  return text.ToStdString();
}

// Path and kind are read under one lock, so they come from the same SetBrowseLocation call.
bool cGuiStub::BrowseLocation(std::u16string& path, tDWORD& kind) {
  uvo::CriticalSectionLock lock(*this);
  path = guiVariables_.Field2.ToStdString();
  kind = guiVariables_.Field3;
  return true;
}

void cGuiStub::SetBrowseLocation(std::u16string_view path, tDWORD kind) {
  uvo::CriticalSectionLock lock(*this);
  AssignUtf16(guiVariables_.Field2, path);
  guiVariables_.Field3 = kind;
}

// Takes over the settings and destroys those held before; null just lets go. The argument must not
// be the object already held, as that one is destroyed after the exchange.
void cGuiStub::HoldSettings(cSerializable* settings) noexcept {
  cSerializable* const previous = std::exchange(heldSettings_, settings);
  if (previous != nullptr && g_QuindleRoot != nullptr) g_QuindleRoot->DestroySerializable(previous);
}

uvo::iface_ptr_t<uvo::IObject> cGuiStub::GetProvider(plugin::GuiProvider which) const noexcept {
  return providers_[static_cast<std::size_t>(which)];
}

void cGuiStub::SetProvider(plugin::GuiProvider which, uvo::IObject* provider) {
  providers_[static_cast<std::size_t>(which)] = uvo::iface_ptr_t<uvo::IObject>(provider);
}

void cGuiStub::SetServerViews(QNSRVVIEW::SrvViewProxy* proxy) noexcept {
  serverViews_.assign(proxy);
}

void cGuiStub::SetGuiCalls(QNSTD::QNBaseQI* guiCalls) noexcept {
  guiCalls_.assign(guiCalls);
}

tERROR cGuiStub::LazyServiceResult(std::string_view name) noexcept {
  uvo::CriticalSectionLock lock(*this);
  const cLazyServicePtr<QlObjectHeader>* const service = FindService(name);
  return service != nullptr ? service->LastResult() : quindle::kErrNotFound;
}

cLazyServicePtr<QlObjectHeader>* cGuiStub::FindService(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kServiceNames.size(); ++i) {
    if (kServiceNames[i] == name) return &services_[i];
  }
  return nullptr;
}

void cGuiStub::ReleaseService(std::string_view name) noexcept {
  if (cLazyServicePtr<QlObjectHeader>* const service = FindService(name)) service->Release();
}
