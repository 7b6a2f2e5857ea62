#pragma once
// One GOST 2012 algorithm instance of the signature library for the length of a scope.

#include <signature_library/provider.h>

namespace ostinel::truv {

class Gost2012Instance {
 public:
  // Throws ostinel::truv::Exception "Can't create GOST2012 instance" when the library's hooks are
  // missing or the instance cannot be built.
  Gost2012Instance();
  Gost2012Instance(const Gost2012Instance&) = delete;
  Gost2012Instance& operator=(const Gost2012Instance&) = delete;
  // Released through the provider it names.
  ~Gost2012Instance();

  TRUV_PARLIST* Get() const noexcept { return instance_; }

 private:
  TRUV_PARLIST* instance_ = nullptr;
};

}  // namespace ostinel::truv
