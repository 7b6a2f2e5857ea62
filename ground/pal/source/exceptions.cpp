// Vectored exception handlers and RaiseException. There are no frame-based handlers here, so an
// exception that no vectored handler continues is unhandled: the process ends with the low 8 bits
// of the exception code as its exit status (Linux keeps no more), after one line on stderr.
#include "guarded.h"
#include "internal.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace pal::detail {

namespace {

struct Registration {
  PVECTORED_EXCEPTION_HANDLER handler;
};

using HandlerList = std::vector<std::shared_ptr<Registration>>;

// Copied on change, so that a raise walks its own snapshot without holding the lock and without
// allocating, while handlers come and go on other threads (or inside a handler).
struct Handlers {
  tsa::Mutex mutex;
  std::shared_ptr<const HandlerList> list TSA_GUARDED_BY(mutex);
};

Handlers& TheHandlers() {
  static Handlers handlers;
  return handlers;
}

std::shared_ptr<const HandlerList> Snapshot() {
  Handlers& handlers = TheHandlers();
  tsa::Lock lock(handlers.mutex);
  return handlers.list;
}

bool SomeHandlerContinues(EXCEPTION_RECORD& record) {
  const std::shared_ptr<const HandlerList> list = Snapshot();
  if (!list) return false;
  EXCEPTION_POINTERS pointers{&record, nullptr};
  for (const std::shared_ptr<Registration>& registration : *list) {
    if (registration->handler(&pointers) == EXCEPTION_CONTINUE_EXECUTION) return true;
  }
  return false;
}

[[noreturn]] void EndAsUnhandled(const EXCEPTION_RECORD& record) noexcept {
  char line[96];
  const int length = std::snprintf(line, sizeof line, "Unhandled exception 0x%08X at %p\n",
                                   static_cast<unsigned>(record.ExceptionCode), record.ExceptionAddress);
  if (length > 0) {
    const ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
    static_cast<void>(ignored);
  }
  ::_exit(static_cast<int>(record.ExceptionCode & 0xFFu));
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

extern "C" {

PVOID WINAPI AddVectoredExceptionHandler(ULONG First, PVECTORED_EXCEPTION_HANDLER Handler) {
  return GuardedLastError<PVOID>(nullptr, [&]() -> PVOID {
    if (Handler == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto registration = std::make_shared<Registration>(Registration{Handler});
    Handlers& handlers = TheHandlers();
    tsa::Lock lock(handlers.mutex);
    auto list = handlers.list ? std::make_shared<HandlerList>(*handlers.list) : std::make_shared<HandlerList>();
    list->insert(First != 0 ? list->begin() : list->end(), registration);
    handlers.list = std::move(list);
    return registration.get();
  });
}

ULONG WINAPI RemoveVectoredExceptionHandler(PVOID Handle) {
  return GuardedLastError<ULONG>(0, [&]() -> ULONG {
    Handlers& handlers = TheHandlers();
    tsa::Lock lock(handlers.mutex);
    if (!handlers.list) return 0;
    auto list = std::make_shared<HandlerList>(*handlers.list);
    const auto found = std::find_if(list->begin(), list->end(), [Handle](const std::shared_ptr<Registration>& entry) {
      return entry.get() == Handle;
    });
    if (found == list->end()) return 0;
    list->erase(found);
    if (list->empty())
      handlers.list.reset();
    else
      handlers.list = std::move(list);
    return 1;
  });
}

void WINAPI RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                           const ULONG_PTR* lpArguments) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = dwExceptionCode;
  record.ExceptionFlags = dwExceptionFlags & EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = __builtin_return_address(0);
  record.NumberParameters = lpArguments == nullptr ? 0 : std::min(nNumberOfArguments, EXCEPTION_MAXIMUM_PARAMETERS);
  std::copy_n(lpArguments, record.NumberParameters, record.ExceptionInformation);
  if (!SomeHandlerContinues(record)) EndAsUnhandled(record);
  if ((record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0) return;
  // Continuing a non-continuable exception is itself one, raised with the first as its cause;
  // whatever the handlers answer to it, the process ends.
  EXCEPTION_RECORD nested{};
  nested.ExceptionCode = STATUS_NONCONTINUABLE_EXCEPTION;
  nested.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  nested.ExceptionRecord = &record;
  nested.ExceptionAddress = record.ExceptionAddress;
  SomeHandlerContinues(nested);
  EndAsUnhandled(nested);
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess != CurrentProcessPseudoHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // At once, as on Windows: no exit handlers, no static destructors, no buffered output flushed.
  ::_exit(static_cast<int>(uExitCode));
}

}  // extern "C"
