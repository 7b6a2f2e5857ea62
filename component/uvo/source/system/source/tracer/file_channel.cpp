#include "tracer/file_channel_classes.h"

#include <component/uvo/tracer/file_channels.h>

namespace uvo::trace {

ModuleClassEntry FileChannelClass() noexcept {
  return {kFileChannelClassId, [](IServiceLocator*, IObjectFactory** out) noexcept -> result_t {
            if (out != nullptr) *out = nullptr;
            return eNotImplemented;
          }};
}

}  // namespace uvo::trace
