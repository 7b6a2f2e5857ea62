#pragma once
// WOW64 file-system redirection: a 32-bit process on 64-bit Windows sees the
// 32-bit system folders unless it switches redirection off around the file
// operations that must see the native ones.
//
//   uvo::wow64::ScopedFsRedirectionOff native;  // throws when it cannot switch
//   ... open the file ...

#include <component/uvo/rtl/result.h>

#include <atomic>

namespace uvo::wow64 {

// 0 when the process runs under WOW64, 1 when it does not, a negative result
// code when that cannot be determined. Computed once per process.
result_t QueryWow64State() noexcept;

// Under WOW64 only: switches redirection off for the calling thread and keeps
// the old value; throws uvo::ResultCodeException when the switch (or its
// lookup) fails. Otherwise does nothing.
void DisableFsRedirection(void** oldValue);
// Under WOW64 only: restores what DisableFsRedirection kept; failures are ignored.
void RevertFsRedirection(void* oldValue) noexcept;

class ScopedFsRedirectionOff {
 public:
  ScopedFsRedirectionOff() { DisableFsRedirection(&oldValue_); }
  ~ScopedFsRedirectionOff() { RevertFsRedirection(oldValue_); }
  ScopedFsRedirectionOff(const ScopedFsRedirectionOff&) = delete;
  ScopedFsRedirectionOff& operator=(const ScopedFsRedirectionOff&) = delete;

 private:
  void* oldValue_ = nullptr;
};

namespace detail {

// The lookups behind the functions above, published with atomic stores (two
// threads starting at once may both look up; they store the same answer).
// The process has one; tests make fresh ones.
class Wow64Redirection {
 public:
  Wow64Redirection() noexcept = default;
  Wow64Redirection(const Wow64Redirection&) = delete;
  Wow64Redirection& operator=(const Wow64Redirection&) = delete;

  result_t QueryState() noexcept;
  void Disable(void** oldValue);
  void Revert(void* oldValue) noexcept;

 private:
  using Function = void (*)();
  // A system function looked up once; `error` holds the converted lookup failure.
  struct Lookup {
    std::atomic<bool> done{false};
    std::atomic<Function> function{nullptr};
    std::atomic<result_t> error{sOk};
  };
  static Function Resolve(Lookup& lookup, const char* name, result_t& error) noexcept;

  static constexpr result_t kNotQueried = 2;
  std::atomic<result_t> state_{kNotQueried};
  Lookup disable_;
  Lookup revert_;
};

Wow64Redirection& ProcessWow64Redirection() noexcept;

}  // namespace detail

}  // namespace uvo::wow64
