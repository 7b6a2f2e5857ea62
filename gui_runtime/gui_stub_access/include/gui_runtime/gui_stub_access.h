// What the scripted GUI reads of the plug-in's GUI stub, through an interface the stub implements,
// so that the GUI's classes and the stub built on them need not see each other. Console threads
// read the installed stub without a lock; the loader installs and removes it under its own.
#pragma once

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>

#include <quindle/types.h>

#include <cstddef>
#include <string>
#include <string_view>

class CRootItem;
struct cSerializable;

namespace plugin {

// The agent's information providers the stub holds (platform/agent's interfaces); each is null
// unless something set it.
enum class GuiProvider { ModuleInfo, ModuleCloudInfo, ProcessInfo, AppInfoByPath, AppInfoById, SecurityRating };
inline constexpr std::size_t kGuiProviders = 6;

class GuiStubAccess {
 public:
  // The older framework's GUI object the task manager made for the stub; null before.
  virtual hOBJECT GuiObject() noexcept = 0;
  // The GUI's crypto helper object, made on first use; null when it cannot be made.
  virtual hOBJECT CryptoHelper() noexcept = 0;
  // The product service of that name, loaded on first use; null for an unknown name or a failure.
  virtual hOBJECT LazyService(std::string_view name) noexcept = 0;
  // The code of the named service's last load (0x800000C5 for an unknown name).
  virtual tERROR LazyServiceResult(std::string_view name) noexcept = 0;
  // The expansion of a root macro such as "%DataFolder%"; empty when it expands to nothing.
  virtual std::u16string ExpandRootMacro(std::u16string_view macro) = 0;
  // The lock of the stub's per-thread GUI contexts.
  virtual uvo::CriticalSection& Lock() noexcept = 0;
  // The calling thread's GUI root, made on the thread's first call; null when none can be made.
  virtual CRootItem* GuiRoot() noexcept = 0;
  // The provider with a reference of the caller's; none unless a stub holds one.
  virtual uvo::iface_ptr_t<uvo::IObject> Provider(GuiProvider /*which*/) noexcept { return nullptr; }
  // The 32-bit value the stub keeps for the profiles' stores; 0 unless set.
  virtual tDWORD CurrentValue() noexcept { return 0; }
  // Where the last object browse ended (a path and a browse kind), kept in the GUI variables for
  // every list of the process; false when the stub keeps none.
  virtual bool BrowseLocation(std::u16string& /*path*/, tDWORD& /*kind*/) { return false; }
  virtual void SetBrowseLocation(std::u16string_view /*path*/, tDWORD /*kind*/) {}
  // The background executor (a thread pool answering uvo::IThreadPool2) with a reference of the
  // caller's; none unless the stub made one.
  virtual uvo::iface_ptr_t<uvo::IObject> Executor() noexcept { return nullptr; }
  // The product state object (class 0x220200) the stub holds, or null; the stub keeps it.
  virtual const cSerializable* ProductState() noexcept { return nullptr; }

 protected:
  ~GuiStubAccess() = default;
};

// Publishes the stub (null removes it); the caller keeps it alive while it is installed.
void InstallGuiStub(GuiStubAccess* stub) noexcept;

// Each answers none (null, empty) while no stub is installed.
bool HasGuiStub() noexcept;
hOBJECT GuiStubObject() noexcept;
hOBJECT GuiStubCryptoHelper() noexcept;
hOBJECT GuiStubLazyService(std::string_view name) noexcept;
// 0x800000C5 while no stub is installed.
tERROR GuiStubLazyServiceResult(std::string_view name) noexcept;
std::u16string GuiStubExpandRootMacro(std::u16string_view macro);
uvo::CriticalSection* GuiStubLock() noexcept;
CRootItem* GuiStubGuiRoot() noexcept;
uvo::iface_ptr_t<uvo::IObject> GuiStubProvider(GuiProvider which) noexcept;
tDWORD GuiStubCurrentValue() noexcept;
bool GuiStubBrowseLocation(std::u16string& path, tDWORD& kind);
void GuiStubSetBrowseLocation(std::u16string_view path, tDWORD kind);
uvo::iface_ptr_t<uvo::IObject> GuiStubExecutor() noexcept;
const cSerializable* GuiStubProductState() noexcept;

}  // namespace plugin
