#include <component/uvo/system/sync/lock_traits.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

#include <initializer_list>

namespace uvo::sync {
namespace {

constexpr LONG kSemaphoreMaximum = 0x7FFFFFFF;

void ReleaseChosen(HANDLE semaphore, LONG count) noexcept {
  // A failing release cannot be reported from an unlock.
  if (semaphore != nullptr) (void)ReleaseSemaphore(semaphore, count, nullptr);
}

}  // namespace

RwLock::~RwLock() { CloseSemaphores(); }

void RwLock::CloseSemaphores() noexcept {
  for (HANDLE* semaphore : {&readerSemaphore_, &writerSemaphore_}) {
    if (*semaphore != nullptr) (void)CloseHandle(*semaphore);
    *semaphore = nullptr;
  }
}

result_t RwLock::Init() noexcept {
  CloseSemaphores();
  return detail::CreateSemaphorePair([] { return CreateSemaphoreW(nullptr, 0, kSemaphoreMaximum, nullptr); },
                                     readerSemaphore_, writerSemaphore_);
}

void RwLock::LockRead() {
  bool wait = false;
  {
    CriticalSectionLock hold(guard_);
    if (state_ < 0 || waitingWriters_ != 0) {
      ++waitingReaders_;
      wait = true;
    } else {
      ++state_;
    }
  }
  // The waker counts this reader into the state before it releases the semaphore.
  if (wait) WaitForGrant(Side::Reader);
}

void RwLock::LockWrite() {
  bool wait = false;
  {
    CriticalSectionLock hold(guard_);
    if (state_ != 0) {
      ++waitingWriters_;
      wait = true;
    } else {
      state_ = -1;
    }
  }
  // The waker sets the state to -1 for this writer before it releases the semaphore.
  if (wait) WaitForGrant(Side::Writer);
}

void RwLock::Unlock() noexcept {
  HANDLE semaphore = nullptr;
  LONG count = 0;
  {
    CriticalSectionLock hold(guard_);
    if (state_ <= 0)
      ++state_;
    else
      --state_;
    if (state_ == 0) HandOver(semaphore, count);
  }
  ReleaseChosen(semaphore, count);
}

void RwLock::HandOver(HANDLE& semaphore, LONG& count) noexcept {
  if (waitingWriters_ > 0) {
    state_ = -1;
    --waitingWriters_;
    semaphore = writerSemaphore_;
    count = 1;
  } else if (waitingReaders_ > 0) {
    state_ = waitingReaders_;
    count = waitingReaders_;
    waitingReaders_ = 0;
    semaphore = readerSemaphore_;
  }
}

void RwLock::WakeReadersIfNoWriterWaits(HANDLE& semaphore, LONG& count) noexcept {
  if (waitingWriters_ != 0 || state_ < 0 || waitingReaders_ == 0) return;
  state_ += waitingReaders_;
  count = waitingReaders_;
  waitingReaders_ = 0;
  semaphore = readerSemaphore_;
}

void RwLock::WaitForGrant(Side side) {
  const DWORD waited = WaitForSingleObject(side == Side::Reader ? readerSemaphore_ : writerSemaphore_, INFINITE);
  if (waited == WAIT_OBJECT_0) return;
  const result_t code = waited == WAIT_ABANDONED ? eWaitAbandoned : ResultFromLastWin32Error();
  Withdraw(side);
  UVO_THROW_RESULT_AT(code, kWaitFailureFile, kWaitFailureLine);
}

// A failed waiter takes back what it added, so nobody is left waiting for a
// hold that will never be released. Semaphore counts are interchangeable
// among the waiters of one side: while any waiter of the side is still
// counted as waiting, uncounting one of them keeps the books right. With
// none counted, this caller was already granted the lock and a count is (or
// is about to be) posted for it: it takes that count and gives the hold back.
void RwLock::Withdraw(Side side) noexcept {
  HANDLE semaphore = nullptr;
  LONG count = 0;
  bool granted = false;
  {
    CriticalSectionLock hold(guard_);
    std::int32_t& waiting = side == Side::Reader ? waitingReaders_ : waitingWriters_;
    if (waiting > 0) {
      --waiting;
      // Readers held back only by this writer may join the current readers.
      if (side == Side::Writer) WakeReadersIfNoWriterWaits(semaphore, count);
    } else {
      granted = true;
    }
  }
  ReleaseChosen(semaphore, count);
  if (granted) {
    (void)WaitForSingleObject(side == Side::Reader ? readerSemaphore_ : writerSemaphore_, INFINITE);
    Unlock();
  }
}

RwLock::Snapshot RwLock::Inspect() const noexcept {
  CriticalSectionLock hold(guard_);
  return {state_, waitingReaders_, waitingWriters_};
}

}  // namespace uvo::sync
