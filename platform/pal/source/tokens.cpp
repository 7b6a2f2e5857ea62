// Tokens: one primary token of the process and an impersonation slot per thread.
#include "guarded.h"
#include "internal.h"

namespace pal::detail {

namespace {

class TokenObject final : public KernelObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Token;

  explicit TokenObject(bool impersonation) noexcept : KernelObject(kKind), impersonation_(impersonation) {}
  bool IsImpersonation() const noexcept { return impersonation_; }

 private:
  const bool impersonation_;
};

const std::shared_ptr<TokenObject>& ProcessToken() {
  // Never destroyed: handles of it may be closed while the process exits.
  static const auto* const token = new std::shared_ptr<TokenObject>(std::make_shared<TokenObject>(false));
  return *token;
}

thread_local std::shared_ptr<TokenObject> t_impersonation;

bool IsCallingThread(HANDLE thread) {
  if (thread == CurrentThreadPseudoHandle()) return true;
  const std::shared_ptr<KernelObject> object = LookupHandle(thread);
  if (!object || object->Kind() != ObjectKind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (object != CurrentThreadObject()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  return true;
}

BOOL HandOut(std::shared_ptr<KernelObject> object, PHANDLE out) noexcept {
  HANDLE handle = InsertHandle(std::move(object));
  if (handle == nullptr) return FALSE;
  *out = handle;
  return TRUE;
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD /*DesiredAccess*/, PHANDLE TokenHandle) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (TokenHandle == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *TokenHandle = nullptr;
    if (ProcessHandle != CurrentProcessPseudoHandle()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return HandOut(ProcessToken(), TokenHandle);
  });
}

BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD /*DesiredAccess*/, BOOL /*OpenAsSelf*/, PHANDLE TokenHandle) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (TokenHandle == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *TokenHandle = nullptr;
    if (InjectedFailure("OpenThreadToken")) return FALSE;
    if (!IsCallingThread(ThreadHandle)) return FALSE;
    if (!t_impersonation) {
      SetLastError(ERROR_NO_TOKEN);
      return FALSE;
    }
    return HandOut(t_impersonation, TokenHandle);
  });
}

BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (InjectedFailure("ImpersonateLoggedOnUser")) return FALSE;
    std::shared_ptr<TokenObject> token = LookupAs<TokenObject>(hToken);
    if (!token) return FALSE;
    if (!token->IsImpersonation()) token = std::make_shared<TokenObject>(true);
    t_impersonation = std::move(token);
    return TRUE;
  });
}

BOOL WINAPI RevertToSelf() {
  t_impersonation.reset();
  return TRUE;
}

BOOL WINAPI CompareObjectHandles(HANDLE hFirstObjectHandle, HANDLE hSecondObjectHandle) {
  const std::shared_ptr<KernelObject> first = LookupHandle(hFirstObjectHandle);
  const std::shared_ptr<KernelObject> second = LookupHandle(hSecondObjectHandle);
  return first && first == second ? TRUE : FALSE;
}
