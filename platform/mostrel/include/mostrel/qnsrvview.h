#pragma once
// The console's server-views proxy: a counted object that answers the query by name for
// "QNSRVVIEW::SrvViewProxy". Slots: 0 AddRef, 1 Release, 2 QueryInterface, 3 the deleting
// destructor (the system calls none of its operations).

#include <mostrel/qnstd.h>

#include <cstdint>

namespace QNSRVVIEW {

class SrvViewProxy : public QNSTD::QNBaseQI {
 public:
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~SrvViewProxy() = default;
};

}  // namespace QNSRVVIEW
