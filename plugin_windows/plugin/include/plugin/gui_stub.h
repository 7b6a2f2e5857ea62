// The GUI stub: the plug-in's one GUI object of the older framework. It is the endpoint root sink
// of the scripted GUI, holds the GUI variables, the product services that dialog code asks for by
// name, the crypto helper, the GUI roots with their lock, the current user and the console's
// interfaces, and answers the older framework as a task object whose operations do nothing.
// The loader creates it into g_GuiStub, initialises it, and destroys it at unload.
#pragma once

#include <gui_runtime/gui_stub_access.h>
#include <tgbgui/gui_globals.h>
#include <plugin/gui_roots.h>
#include <plugin/quindleloader.h>

#include <product/common/lazy_service_ptr.h>

#include <quindle/crypto_helper.h>

#include <tgbgui/endpoint_root_sink.h>
#include <tgbgui/lazy_object_ptr.h>
#include <tgbgui/thread_task.h>

#include <mostrel/qnsrvview.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/thread_manager.h>

#include <array>
#include <string_view>
#include <vector>

// The older framework's task object as the stub is one: an object header whose interface (iTask)
// answers each of its five operations with 0x80000043, and whose object-system part (iObj)
// answers every operation with a fixed result and does nothing.
class cTask {
 public:
  static constexpr tDWORD kTaskOperations = 5;

  cTask() noexcept;
  cTask(const cTask&) = delete;
  cTask& operator=(const cTask&) = delete;

  hOBJECT TaskObject() noexcept { return &header_; }

 protected:
  ~cTask() = default;

 private:
  QlObjectHeader header_{};
};

class cGuiStub final : public cCS,
                       public cTask,
                       public CEndpointRootSink,
                       public CQLRemoteQuindle,
                       public plugin::GuiStubAccess {
 public:
  // The crypto helper's class.
  static constexpr tIID kCryptoHelperIid = quindle::kIidCryptoHelper;
  static constexpr tPID kCryptoHelperPid = quindle::kPidCryptoHelper;
  // The automation controller's program id, the name of its GUI root context.
  static constexpr const char* kControllerName = "ZORIZARERUV.Ndp10Controller";

  // The agent-side providers the dialog code reads; no component of the console sets them.
  static constexpr std::size_t kProviders = plugin::kGuiProviders;
  // The named services, in the order of their slots.
  static constexpr std::array<const char*, 6> kServiceNames = {
      "ProductServices", "AVService", "Corvane", "DeviceControlService", "WebControlTestAccessService", "ReportDB"};

  cGuiStub();
  // Gives back what the stub holds, in the order the task manager and the runtime expect.
  ~cGuiStub() override;

  // The object-init-done step: the GUI object from the task manager (its failure is the result),
  // the current user, the services' task manager, then the thread services. An older-framework code.
  tERROR ObjectInitDone() noexcept;

  // GuiStubAccess.
  hOBJECT GuiObject() noexcept override { return guiObject_; }
  hOBJECT CryptoHelper() noexcept override;
  hOBJECT LazyService(std::string_view name) noexcept override;
  tERROR LazyServiceResult(std::string_view name) noexcept override;
  std::u16string ExpandRootMacro(std::u16string_view macro) override;
  uvo::CriticalSection& Lock() noexcept override { return *this; }
  uvo::iface_ptr_t<uvo::IObject> Provider(plugin::GuiProvider which) noexcept override { return GetProvider(which); }
  uvo::iface_ptr_t<uvo::IObject> Executor() noexcept override {
    return uvo::iface_ptr_t<uvo::IObject>(stubService_.get());
  }
  CRootItem* GuiRoot() noexcept override { return GetGuiRoot(); }
  tDWORD CurrentValue() noexcept override { return currentValue_; }
  // The GUI variables' second field (the path) and third (the browse kind), under the lock.
  bool BrowseLocation(std::u16string& path, tDWORD& kind) override;
  void SetBrowseLocation(std::u16string_view path, tDWORD kind) override;
  const cSerializable* ProductState() noexcept override { return heldSettings_; }

  // The six named services, loaded on first use under the lock; null on failure.
  hOBJECT ProductServices() noexcept { return LazyService("ProductServices"); }
  hOBJECT AvService() noexcept { return LazyService("AVService"); }
  hOBJECT ReportDb() noexcept { return LazyService("ReportDB"); }

  cGuiVariables& GuiVariables() noexcept { return guiVariables_; }
  cGuiGlobals& GuiGlobals() noexcept { return *this; }

  // The settings object of class 0x220200, or null; released through the root at destruction.
  cSerializable* StubSettings() const noexcept { return heldSettings_; }
  // Takes over one reference of an object the root made; the one held before is released.
  void HoldSettings(cSerializable* settings) noexcept;

  // A provider with a new reference, or null.
  uvo::iface_ptr_t<uvo::IObject> GetProvider(plugin::GuiProvider which) const noexcept;
  void SetProvider(plugin::GuiProvider which, uvo::IObject* provider);

  // The console's interfaces, each taken with a reference of its own (the one before released).
  void SetServerViews(QNSRVVIEW::SrvViewProxy* proxy) noexcept;
  void SetGuiCalls(QNSTD::QNBaseQI* guiCalls) noexcept;
  QNSRVVIEW::SrvViewProxy* ServerViews() const noexcept { return serverViews_.get(); }
  QNSTD::QNBaseQI* GuiCalls() const noexcept { return guiCalls_.get(); }

  // What the thread services made: the thread manager and the object it made for the stub.
  uvo::IThreadManager* ThreadManager() const noexcept { return threadManager_.get(); }
  uvo::IObject* StubService() const noexcept { return stubService_.get(); }

  void SetCurrentValue(tDWORD value) noexcept { currentValue_ = value; }

  const cWString& CurrentUserId() const noexcept { return userId_; }
  const cWString& CurrentUserName() const noexcept { return userName_; }

  // The per-thread GUI root records (under the lock) and the controller's.
  std::vector<GuiRootContext*>& ThreadContexts() noexcept { return threadContexts_; }
  GuiRootContext& ControllerContext() noexcept { return controllerContext_; }

 private:
  cLazyServicePtr<QlObjectHeader>* FindService(std::string_view name) noexcept;
  void ReleaseService(std::string_view name) noexcept;

  cGuiVariables guiVariables_;
  std::array<uvo::iface_ptr_t<uvo::IObject>, kProviders> providers_;
  cSerializable* heldSettings_ = nullptr;
  std::array<cLazyServicePtr<QlObjectHeader>, kServiceNames.size()> services_;
  cLazyObjectPtr cryptoHelper_{kCryptoHelperIid, kCryptoHelperPid};
  uvo::iface_ptr_t<QNSRVVIEW::SrvViewProxy> serverViews_;
  uvo::iface_ptr_t<uvo::IThreadManager> threadManager_;
  uvo::iface_ptr_t<uvo::IObject> stubService_;
  std::vector<GuiRootContext*> threadContexts_;
  GuiRootContext controllerContext_{kControllerName};
  hOBJECT guiObject_ = nullptr;
  cWString userId_;
  cWString userName_;
  uvo::iface_ptr_t<QNSTD::QNBaseQI> guiCalls_;
  tDWORD currentValue_ = 0;
};

// The stub of the loaded older framework; null before loading and after unloading. Console
// threads read it without a lock; the loader sets and clears it under its own.
extern cGuiStub* g_GuiStub;
