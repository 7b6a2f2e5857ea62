#pragma once
// uvo::ScopeGuard: a value with the function that gives it back, called when
// the scope ends, also by an exception. A value equal to T{} (a null handle or
// pointer) counts as not set and is not given back.
//
//   uvo::ScopeGuard key(opened, &RegCloseKey);
//   ...
//   return key.Dismiss();   // the caller owns it now

#include <type_traits>
#include <utility>

namespace uvo {

template <class T, class Release>
class ScopeGuard {
 public:
  ScopeGuard(T value, Release release) noexcept(std::is_nothrow_move_constructible_v<Release>)
      : value_(std::move(value)), release_(std::move(release)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  // Giving the value back must not throw: an exception here ends the process.
  ~ScopeGuard() noexcept {
    if (value_ != T{}) release_(value_);
  }

  const T& Get() const noexcept { return value_; }
  // The value without giving it back; the guard then holds nothing.
  T Dismiss() noexcept { return std::exchange(value_, T{}); }

 private:
  T value_;
  Release release_;
};

}  // namespace uvo
