#include "memory_cache/memory_cache_manager_impl.h"

namespace uvo {

ModuleClassEntry MemoryCacheManagerClass() noexcept {
  return {kMemoryCacheManagerClassId, [](IServiceLocator*, IObjectFactory** out) noexcept -> result_t {
            if (out != nullptr) *out = nullptr;
            return eNotImplemented;
          }};
}

}  // namespace uvo
