// The plug-in library's process-wide state and its exports: what exists from library load to
// library unload, before and after the older framework is loaded.
#pragma once

#include <gui_runtime/loader_tracer.h>
#include <product/common/catalogue.h>
#include <quindle/serializable.h>

#include <pal/windows.h>

#include <atomic>
#include <cstdint>

namespace QNPlugin {
class IQNAccessor;
}

// The plug-in's own module; the loader takes the plug-in folder from its file name.
extern HMODULE g_PluginModule;
// The thread-local slot of each console thread's GUI root.
extern DWORD g_GuiRootTlsIndex;
// InitPlugin calls not yet matched by DeinitPlugin; never below 0.
extern std::atomic<std::int32_t> g_PluginInitCount;
// The number of the registered window message "RWM_QNQWCON_PPN_SET_READONLY".
extern UINT g_SetReadOnlyMessage;

// One node of a list of serializable descriptors the loader registers with the root.
using cSerDescriptorListNode = product::CatalogueNode;

// The plug-in's own descriptors, newest first; filled during static initialisation.
extern const cSerDescriptorListNode* g_SerDescriptorList;

// Puts `node` in front of g_SerDescriptorList (static initialisation only).
void PushSerDescriptor(cSerDescriptorListNode& node) noexcept;

// A further list of descriptors that the loader registers after g_SerDescriptorList, by the same
// rule. A static of this type hands a catalogue over while the library initialises; the loader
// walks the lists in the order they were handed over and reads each head when it loads.
class SerDescriptorListLink {
 public:
  explicit SerDescriptorListLink(const cSerDescriptorListNode* const& head) noexcept;
  // The head is read at each load: it must be a variable of the exact type, not a temporary.
  explicit SerDescriptorListLink(cSerDescriptorListNode* const& head) = delete;
  ~SerDescriptorListLink();
  SerDescriptorListLink(const SerDescriptorListLink&) = delete;
  SerDescriptorListLink& operator=(const SerDescriptorListLink&) = delete;

  // The first list handed over, null when none.
  static const SerDescriptorListLink* First() noexcept;
  const SerDescriptorListLink* Next() const noexcept { return next_; }
  const cSerDescriptorListNode* Head() const noexcept { return head_; }

 private:
  const cSerDescriptorListNode* const& head_;
  SerDescriptorListLink* next_ = nullptr;
};

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// 0 when the older framework is loaded (or was already), else the failed load's code.
PLUGIN_EXPORT std::int32_t InitPlugin();
PLUGIN_EXPORT void DeinitPlugin();
// The process-wide accessor (not counted); the same on every call.
PLUGIN_EXPORT QNPlugin::IQNAccessor* GetAccessor();
// 1 and a new object for the caller, or 0 and null.
PLUGIN_EXPORT std::int32_t QueryPluginInterface(const char* name, void** out);
// The COM server's exports. S_OK when no object or lock of the module is outstanding, else S_FALSE.
PLUGIN_EXPORT HRESULT DllCanUnloadNow();
// The class object of a class of the module, asked for riid; CLASS_E_CLASSNOTAVAILABLE for others.
PLUGIN_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
// Writes (removes) the classes' registry keys and the type library's registration.
PLUGIN_EXPORT HRESULT DllRegisterServer();
PLUGIN_EXPORT HRESULT DllUnregisterServer();
// The default policy as JSON in a new system string for the caller (SysFreeString); false, *json
// as it was, when it cannot be built or written.
PLUGIN_EXPORT bool ExportDefaultPolicyToJsonString(BSTR* json);
// Builds the default policy and answers false: no file is written.
PLUGIN_EXPORT bool ExportDefaultPolicyToJsonFile(const char16_t* path);
// GetTracer(), the loader's tracer, is declared with the scripted GUI's runtime.
