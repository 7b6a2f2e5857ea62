#include <platform_infrastructure/scoped_invisibility.h>

#include <product/common/quindle_result.h>

#include <gui_runtime/root_trace.h>

#include <quindle/exports.h>
#include <quindle/root.h>
#include <quindle/task_manager.h>

#include <pal/windows.h>

namespace ScopedInvisibility::BySendMsg {

namespace {

constexpr tDWORD kTraceError = 300;
// A receiver processed the message.
constexpr tERROR kProcessed = 1;

// The task manager's answer as a uvo code: "nobody handled it" stays apart from success.
uvo::result_t ReplyResult(tERROR reply) noexcept {
  return reply == quindle::kNotProcessed ? uvo::eNotMatched : QlErrorToUvoResult(reply);
}

constexpr char kRegisterFailed[] = QL_FORMAT_TAG
    "common_utils\tScopedInvisibility::BySendMsg::Parametrized::stealth: can't register invisible thread, err = %terr";
constexpr char kUnregisterFailed[] = QL_FORMAT_TAG
    "common_utils\tScopedInvisibility::BySendMsg::Parametrized::~Parametrized: can't unregister invisible thread, "
    "err = %terr";

// Sends the message with the request as its serializable payload; an answer other than
// "processed" is traced with the format.
uvo::result_t Send(hOBJECT taskManager, tDWORD message, cFSSyncRequest& request, const char* failed) noexcept {
  const tERROR reply = QlSystemOf(taskManager)->SendMessage(quindle::kMsgClassInvisibleThread, message, nullptr,
                                                            &request, quindle::SerializableLengthWord());
  if (reply != kProcessed) RootTrace(g_QuindleRoot, kTraceError, failed, reply);
  return ReplyResult(reply);
}

}  // namespace

Parametrized::Parametrized(hOBJECT taskManager) noexcept : taskManager_(taskManager) { stealth(); }

Parametrized::~Parametrized() {
  if (taskManager_ != nullptr) {
    result_ = Send(taskManager_, quindle::kMsgUnregisterInvisibleThread, request_, kUnregisterFailed);
  }
}

void Parametrized::stealth() noexcept {
  if (taskManager_ == nullptr) {
    RootTrace(g_QuindleRoot, kTraceError, QL_FORMAT_TAG "common_utils\tcan't register invisible thread, no TM");
    result_ = uvo::eNoInterface;
    return;
  }
  request_.ThreadId = GetCurrentThreadId();
  result_ = Send(taskManager_, quindle::kMsgRegisterInvisibleThread, request_, kRegisterFailed);
}

}  // namespace ScopedInvisibility::BySendMsg
