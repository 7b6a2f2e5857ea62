#pragma once
// A thread-local storage slot that several users share, counted: the first user of a null
// holder variable creates it, the last one frees it.
//
//   uvo::ITlsSlot* slot = nullptr;                        // shared by every user of the value
//   context->AcquireTlsSlot(&slot);
//   slot->SetValue(value);                                // per thread
//   context->ReleaseTlsSlot(&slot);                       // null again after the last user

#include <component/uvo/rtl/object.h>

namespace uvo {

inline constexpr clsid_t kThreadSharedContextClassId = 0x4887D3F5;

// The slot holder that AcquireTlsSlot stores in the caller's variable.
struct ITlsSlot {
  // The calling thread's value (null until it set one).
  virtual result_t GetValue(void** value) = 0;
  virtual result_t SetValue(void* value) = 0;

 protected:
  ~ITlsSlot() = default;
};

struct IThreadSharedContext : IObject {
  static constexpr iid_t Iid = 0xDCF1A7DF;
  // A null *slot gets a new holder with one user; otherwise the holder gains a user.
  virtual result_t AcquireTlsSlot(ITlsSlot** slot) = 0;
  // The holder loses a user; the last one frees it and sets *slot to null.
  virtual result_t ReleaseTlsSlot(ITlsSlot** slot) = 0;

 protected:
  ~IThreadSharedContext() = default;
};

}  // namespace uvo
