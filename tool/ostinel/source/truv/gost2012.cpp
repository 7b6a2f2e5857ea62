#include "truv/gost2012.h"

#include "truv/exception.h"
#include "truv/gost2012_instance.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <signature_library/provider.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ostinel::truv {

namespace {

constexpr std::size_t kReadSize = 4096;

// The library knows only the callback's code, so the stream's own failure cannot reach the
// message; anything thrown must not cross into the library.
std::int64_t ReadStream(void* context, std::uint8_t* buffer, std::size_t size, std::uint32_t operation) noexcept {
  if (operation == TRUV_CALLBACK_OPEN) return 0;
  if (operation != TRUV_CALLBACK_READ) return -1;
  try {
    std::uint32_t read = 0;
    const uvo::result_t result = static_cast<uvo::IIO*>(context)->Read(buffer, static_cast<std::uint32_t>(size), &read);
    if (UVO_FAILED(result) || read > size) return -1;
    return read;
  } catch (...) {
    return -1;
  }
}

struct LibraryBlockDeleter {
  void operator()(std::uint8_t* block) const noexcept { TRUV_Free(block); }
};

std::weak_ptr<Gost2012> g_current;

}  // namespace

Gost2012::Gost2012(uvo::ITracer* tracer) : uvo::TracerProvider(tracer) {}

uvo::types::byte_vector_t Gost2012::Calculate(uvo::IIO& stream) {
  const uvo::iface_ptr_t<uvo::IIO> held(&stream);
  Gost2012Instance instance;
  std::vector<std::uint8_t> buffer(kReadSize);
  std::uint8_t* digest = nullptr;
  std::uint32_t digestSize = 0;
  const TRUV_RESULT result =
      TRUV_HashObject(instance.Get(), buffer.data(), buffer.size(), &ReadStream, &stream, &digest, &digestSize);
  const std::unique_ptr<std::uint8_t, LibraryBlockDeleter> owned(digest);
  if (result != TRUV_OK) throw Exception(__LINE__, result, "Can't calculate hash");
  return uvo::types::byte_vector_t(owned.get(), owned.get() + digestSize);
}

std::shared_ptr<Gost2012> GetGost2012(uvo::ITracer* tracer) {
  if (std::shared_ptr<Gost2012> current = g_current.lock()) return current;
  UVO_TRACE(tracer, uvo::trace::LevelDebug, "Creating Gost2012 instance ...");
  auto created = std::make_shared<Gost2012>(tracer);
  g_current = created;
  UVO_TRACE(tracer, uvo::trace::LevelDebug, "Gost2012 instance created.");
  return created;
}

}  // namespace ostinel::truv
