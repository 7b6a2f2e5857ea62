#include "tracer/file_channel_classes.h"

#include <component/uvo/tracer/file_channels.h>

namespace uvo::trace {

ModuleClassEntry FileChannelExClass() noexcept {
  return {kFileChannelExClassId, [](IServiceLocator*, IObjectFactory** out) noexcept -> result_t {
            if (out != nullptr) *out = nullptr;
            return eNotImplemented;
          }};
}

}  // namespace uvo::trace
