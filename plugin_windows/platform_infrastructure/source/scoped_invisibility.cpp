#include <platform_infrastructure/scoped_invisibility.h>

#include <platform_infrastructure/quindle_result.h>

#include <plugin/root_trace.h>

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

tERROR Send(hOBJECT taskManager, tDWORD message, cFSSyncRequest& request) noexcept {
  return QlSystemOf(taskManager)->SendMessage(quindle::kMsgClassInvisibleThread, message, nullptr, &request,
                                               quindle::SerializableLengthWord());
}

}  // namespace

Parametrized::Parametrized(hOBJECT taskManager) noexcept : taskManager_(taskManager) { stealth(); }

Parametrized::~Parametrized() {
  if (taskManager_ == nullptr) return;
  const tERROR reply = Send(taskManager_, quindle::kMsgUnregisterInvisibleThread, request_);
  if (reply != kProcessed) {
    RootTrace(g_QuindleRoot, kTraceError,
              QL_FORMAT_TAG "common_utils\tScopedInvisibility::BySendMsg::Parametrized::~Parametrized: can't "
                            "unregister invisible thread, err = %terr",
              reply);
  }
  result_ = ReplyResult(reply);
}

void Parametrized::stealth() noexcept {
  if (taskManager_ == nullptr) {
    RootTrace(g_QuindleRoot, kTraceError, QL_FORMAT_TAG "common_utils\tcan't register invisible thread, no TM");
    result_ = uvo::eNoInterface;
    return;
  }
  request_.ThreadId = GetCurrentThreadId();
  const tERROR reply = Send(taskManager_, quindle::kMsgRegisterInvisibleThread, request_);
  if (reply != kProcessed) {
    RootTrace(g_QuindleRoot, kTraceError,
              QL_FORMAT_TAG "common_utils\tScopedInvisibility::BySendMsg::Parametrized::stealth: can't register "
                            "invisible thread, err = %terr",
              reply);
  }
  result_ = ReplyResult(reply);
}

}  // namespace ScopedInvisibility::BySendMsg
