/*
 * Carries trace lines of the older framework into a uvo tracer. Install registers OnQuindleTrace
 * with the root, sets the translated level and then stores the tracer; from then on each callback
 * takes its own reference, asks the tracer for a buffer, fills it and commits it. Remove works in
 * the opposite direction, clearing the callback before it drops the tracer. The stored tracer
 * pointer is shared between threads, so it is copied or swapped only under a small spin lock,
 * which is not held while a line is written.
 */
#include <plugin/quindle_trace_forwarder.h>

#include <gui_runtime/root_trace.h>

#include <product/common/quindle_result.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/tracer/tracer.h>

#include <quindle/exports.h>

#include <pal/windows.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Where a refusal of the root is recorded.
constexpr const char* kForwarderSource =
    "plugin_windows/delivery_include/component/marlet/service_manager_loader/uvo_to_quindle_tracer";
// What the root's trace-level call changes.
constexpr tDWORD kTraceLevelOfAll = 0x4000;
constexpr std::uint32_t kQuindleLevelAll = 0x7FFFFFFF;

// The caller passes its own line, so the exception points at the refused call and not at this
// helper.
void CheckRoot(tERROR code, std::int32_t line) {
  UVO_CHECK_RESULT_AT(QlErrorToUvoResult(code), kForwarderSource, line);
}

}  // namespace

// Only exact table values are translated: 600 gives 400, while 750 or 1001 falls to the default
// and lets everything through.
std::uint32_t QuindleLevelFromUvoLevel(std::uint32_t uvoLevel) noexcept {
  switch (uvoLevel) {
    case 100: return 0;
    case 200: return 100;
    case 300: return 300;
    case 400: return 300;
    case 500: return 350;
    case 600: return 400;
    case 700: return 500;
    case 800: return 700;
    case 900: return 800;
    case 1000: return 900;
    default: return kQuindleLevelAll;
  }
}

// Not the inverse of the table above: 200 and 300 both become 300, and 600, 700 and 750 all become
// 800. A level outside the table, such as 650, becomes 0.
std::uint32_t UvoLevelFromQuindleLevel(std::uint32_t quindleLevel) noexcept {
  switch (quindleLevel) {
    case 0: return 100;
    case 100: return 200;
    case 200: return 300;
    case 300: return 300;
    case 350: return 500;
    case 400: return 600;
    case 500: return 700;
    case 600: return 800;
    case 700: return 800;
    case 750: return 800;
    case 800: return 900;
    case 900: return 1000;
    default: return 0;
  }
}

QuindleTraceForwarder& QuindleTraceForwarder::Instance() {
  static QuindleTraceForwarder instance;
  return instance;
}

QuindleTraceForwarder::~QuindleTraceForwarder() = default;

// Not recursive: a thread that already holds the lock would spin here forever.
void QuindleTraceForwarder::Lock() noexcept {
  while (lock_.exchange(1, std::memory_order_acquire) == 1) SwitchToThread();
}

void QuindleTraceForwarder::Unlock() noexcept { lock_.exchange(0, std::memory_order_release); }

uvo::iface_ptr_t<uvo::ITracer> QuindleTraceForwarder::TakeTracerReference() noexcept {
  Lock();
  // The copy counts its reference while the lock is held, so a concurrent ExchangeTracer cannot
  // release the last one in between.
  uvo::iface_ptr_t<uvo::ITracer> tracer = tracer_;
  Unlock();
  return tracer;
}

uvo::iface_ptr_t<uvo::ITracer> QuindleTraceForwarder::ExchangeTracer(uvo::iface_ptr_t<uvo::ITracer> tracer) noexcept {
  Lock();
  tracer_.swap(tracer);
  Unlock();
  // After the swap the parameter holds the previous tracer. Returning it delays its release until
  // the lock is free, so no tracer code runs under the lock.
  return tracer;
}

// A maximum of 0 returns before anything is touched, so an earlier installation stays as it is. A
// refusal by the root throws before the exchange, so the new tracer is then not kept.
void QuindleTraceForwarder::Install(std::uint32_t maxLevel, uvo::ITracer* tracer) {
  if (maxLevel == 0) return;
  IQuindleRoot* const root = g_QuindleRoot;
  UVO_CHECK_AT(root != nullptr, kForwarderSource, __LINE__);
  IQuindleSystem* const system = root->System();
  CheckRoot(system->SetPropPtr(quindle::kPropTraceCallback, reinterpret_cast<void*>(&OnQuindleTrace)), __LINE__);
  CheckRoot(system->SetTraceLevel(kTraceLevelOfAll, QuindleLevelFromUvoLevel(maxLevel), 0), __LINE__);
  // Stored under the lock: a line on another thread must never take a tracer being released.
  ExchangeTracer(uvo::iface_ptr_t<uvo::ITracer>(tracer));
}

void QuindleTraceForwarder::Remove() noexcept {
  if (IQuindleRoot* const root = g_QuindleRoot; root != nullptr && root->System() != nullptr)
    root->System()->SetPropPtr(quindle::kPropTraceCallback, nullptr);
  // A callback still running on another thread holds its own reference and can finish its line
  // after this.
  ExchangeTracer(nullptr);
}

tERROR QuindleTraceForwarder::OnQuindleTrace(const char* text, void* /*unused*/, tDWORD level) {
  const std::size_t length = std::strlen(text);
  const uvo::iface_ptr_t<uvo::ITracer> tracer = Instance().TakeTracerReference();
  // Without a tracer the line is dropped and reported as success, so the root sees no error.
  if (tracer == nullptr) return quindle::kOk;
  // Longer lines are cut rather than wrapped into a negative size.
  const auto size = static_cast<std::int32_t>(std::min<std::size_t>(length, std::numeric_limits<std::int32_t>::max()));
  char* buffer = nullptr;
  uvo::result_t result = tracer->GetTraceBuffer(UvoLevelFromQuindleLevel(level), &buffer, size);
  if (UVO_SUCCEEDED(result)) {
    // Exactly `size` bytes are copied, without the terminating zero: "taken" fills five.
    std::memcpy(buffer, text, static_cast<std::size_t>(size));
    result = tracer->CommitTraceBuffer(buffer, size);
  }
  return QlErrorKeptFromUvoResult(result);
}
