// Bytes as a container file of the console host: a clean refusal, or a container whose written
// form reads back to the same text.
#include "typed_json.h"

#include <component/uvo/rtl/iface_ptr.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  uvo::iface_ptr_t<QNPAR::Params> params;
  try {
    console::ReadParamsJson(text, params.put());
  } catch (const console::TypedJsonError&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::string written = console::WriteParamsJson(*params);
  uvo::iface_ptr_t<QNPAR::Params> again;
  console::ReadParamsJson(written, again.put());
  if (console::WriteParamsJson(*again) != written) std::abort();
  return 0;
}
