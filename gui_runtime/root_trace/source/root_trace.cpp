/*
 * Sends formatted lines to the trace export of the root in g_QuindleRoot and fetches the service
 * locator from the same root's system object. The export is resolved on the first trace and then
 * kept in an atomic cell, so later calls skip the lookup. Nulling g_QuindleRoot does not empty
 * that cell, so ResetRootTraceEntry has to run before another root is traced through.
 */
#include <gui_runtime/root_trace.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>

#include <atomic>
#include <cstdarg>

IQuindleRoot* g_QuindleRoot = nullptr;
QlTypeSizeFunction g_QlTypeSizeFunction = nullptr;

namespace {

constexpr tDWORD kResolveFlag = 2;

// Filled without a lock: concurrent first calls resolve the same function.
std::atomic<QlTraceFunction> g_rootTraceEntry{nullptr};

}  // namespace

tERROR VRootTrace(const void* object, tDWORD level, const char* format, va_list args) {
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return quindle::kErrNotAvailable;
  QlTraceFunction entry = g_rootTraceEntry.load(std::memory_order_acquire);
  if (entry == nullptr) {
    QlFunction resolved = nullptr;
    // Success is judged by the pointer alone. A failed lookup stores nothing, so the next trace
    // tries again.
    root->ResolveExport(&resolved, quindle::kExportKindCore, quindle::kExportTrace, kResolveFlag);
    if (resolved == nullptr) return quindle::kErrNotAvailable;
    entry = reinterpret_cast<QlTraceFunction>(resolved);
    g_rootTraceEntry.store(entry, std::memory_order_release);
  }
  return entry(static_cast<hOBJECT>(const_cast<void*>(object)), level, format, args);
}

tERROR RootTrace(const void* object, tDWORD level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const tERROR result = VRootTrace(object, level, format, args);
  va_end(args);
  return result;
}

void ResetRootTraceEntry() noexcept { g_rootTraceEntry.store(nullptr, std::memory_order_release); }

uvo::IServiceLocator* GetPluginServiceLocator() noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr || root->System() == nullptr) return nullptr;
  auto* const locator = static_cast<uvo::IServiceLocator*>(root->System()->GetPropPtr(quindle::kPropServiceLocator));
  // The temporary pointer adds a reference and detach gives it up without releasing, so the caller
  // owes one Release.
  return uvo::iface_ptr_t<uvo::IServiceLocator>(locator).detach();
}
