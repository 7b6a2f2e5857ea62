/*
 * Hashes streams and verifies signed files through the signature library, with one shared hasher
 * handed out by GetGost2012. The hasher's LibraryInit member installs the allocator hooks before
 * any algorithm instance or parameter list is made here. Verification reads the file into memory,
 * prepares the two key registries inside an algorithm instance, checks the bytes together with the
 * file's name using that same instance, and then, if asked, locates the signature to cut off the
 * content before it. Library codes become exceptions at the step that received them.
 */
#include "truv/gost2012.h"

#include "truv/exception.h"
#include "truv/gost2012_instance.h"
#include "truv/signature_verifier.h"
#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/base/file_name.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <signature_library/objects.h>
#include <signature_library/provider.h>
#include <signature_library/registry.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <memory>
#include <vector>

namespace ostinel::truv {

namespace {

constexpr std::size_t kReadSize = 4096;

// The stream a hash reads, and why its reading failed: the library knows only the callback's code,
// so the stream's own failure is kept here to be raised once the library has returned; anything
// thrown must not cross into the library.
struct ReadContext {
  // Borrowed: the context lives on the stack of Calculate, for the one library call that uses it.
  uvo::IIO& stream;
  std::exception_ptr failure;
};

// The library's read callback: returns the number of bytes put into `buffer`, or -1 to make the
// library stop. The stream is already open, so an open request has nothing to do and answers 0;
// operations other than open and read are refused.
std::int64_t ReadStream(void* context, std::uint8_t* buffer, std::size_t size, std::uint32_t operation) noexcept {
  if (operation == TRUV_CALLBACK_OPEN) return 0;
  if (operation != TRUV_CALLBACK_READ) return -1;
  auto& reading = *static_cast<ReadContext*>(context);
  try {
    std::uint32_t read = 0;
    UVO_CHECK_RESULT(reading.stream.Read(buffer, static_cast<std::uint32_t>(size), &read));
    // A count above the buffer's size cannot be true and would let the library hash past its end.
    // No exception is stored for this case, so it surfaces as the library's own result code.
    if (read > size) return -1;
    return read;
  } catch (...) {
    reading.failure = std::current_exception();
    return -1;
  }
}

// Blocks handed out by the library go back through its own free function, not through delete.
struct LibraryBlockDeleter {
  void operator()(std::uint8_t* block) const noexcept { TRUV_Free(block); }
};

// Weak, so it does not keep the hasher alive: once the last user lets go, the next GetGost2012
// builds a new one.
std::weak_ptr<Gost2012> g_current;

// Prepares the registry set inside `instance` from a copy of `registries`, whose nodes then carry
// their statuses.
TRUV_RESULT PrepareRegistrySet(TRUV_PARLIST* instance, TRUV_PARLIST* registries) noexcept {
  if (!TRUV_IsInitialized()) return TRUV_ERR_NOT_INITIALIZED;
  if (registries == nullptr || instance == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  if (TRUV_GetFirstChild(registries) == nullptr) return TRUV_ERR_OBJECT_NOT_FOUND;
  TRUV_PARLIST* clone = TRUV_CloneParList(nullptr, nullptr, registries, 0);
  if (clone == nullptr) return TRUV_ERR_INTERNAL;
  TRUV_PARLIST* output = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
  if (output == nullptr) {
    TRUV_DeleteParList(clone);
    return TRUV_ERR_INTERNAL;
  }
  const TRUV_RESULT status = TRUV_PrepareRegsSet(instance, clone, 0, output);
  // Done for failure as well as success, and before `output`, which holds the statuses, is
  // deleted.
  TRUV_CopyRegsStatuses(registries, output, status);
  TRUV_DeleteParList(clone);
  TRUV_DeleteParList(output);
  return status;
}

// The size is tested first, so the cast to 32 bits cannot cut a registry short: at 4294967296
// bytes it would give 0.
void AddRegistry(const ParamsList& registries, const uvo::types::byte_vector_t& registry) {
  if (registry.size() > std::numeric_limits<std::uint32_t>::max() ||
      TRUV_AddRegistryBuffer(registries.Get(), registry.data(), static_cast<std::uint32_t>(registry.size())) ==
          nullptr)
    throw Exception(__LINE__, TRUV_GetParListError(registries.Get()), "Can't register keys in TRUV parameters list");
}

}  // namespace

// The hooks are installed by the init_ member. If that throws, no hasher exists and GetGost2012
// does not store one.
Gost2012::Gost2012(uvo::ITracer* tracer) : uvo::TracerProvider(tracer) {}

uvo::types::byte_vector_t Gost2012::Calculate(uvo::IIO& stream) {
  const uvo::iface_ptr_t<uvo::IIO> held(&stream);
  Gost2012Instance instance;
  std::vector<std::uint8_t> buffer(kReadSize);
  std::uint8_t* digest = nullptr;
  std::uint32_t digestSize = 0;
  ReadContext reading{stream, nullptr};
  const TRUV_RESULT result =
      TRUV_HashObject(instance.Get(), buffer.data(), buffer.size(), &ReadStream, &reading, &digest, &digestSize);
  // Takes ownership before either throw below, so a digest block is freed on those paths too; a
  // null digest is left alone.
  const std::unique_ptr<std::uint8_t, LibraryBlockDeleter> owned(digest);
  // Comes before the result check: the library knows just that the callback failed, while this
  // exception says why.
  if (reading.failure) std::rethrow_exception(reading.failure);
  if (result != TRUV_OK) throw Exception(__LINE__, result, "Can't calculate hash");
  return uvo::types::byte_vector_t(owned.get(), owned.get() + digestSize);
}

void Gost2012::VerifySignature(std::u16string_view path, const uvo::types::byte_vector_t& firstRegistry,
                               const uvo::types::byte_vector_t& secondRegistry, uvo::types::byte_vector_t* content) {
  const uvo::types::u16string_t wide(path);
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Verifying Gost2012 signature of file " << wide << " ...");
  const uvo::iface_ptr_t<uvo::IIO> file = utils::OpenRegularFile(
      wide, uvo::file::kOpenRead | uvo::file::kShareRead | uvo::file::kShareDelete, 0, utils::kMaxDocumentSize);
  // Both the signature check and the returned content work on this one copy, so a change to the
  // file after this read cannot make them differ.
  const uvo::types::byte_vector_t bytes = utils::ReadAll(*file);
  const char16_t* nameStart = uvo::filesystem::FindFileNameStart(path.data(), path.data() + path.size());

  ParamsList registries;
  AddRegistry(registries, firstRegistry);
  AddRegistry(registries, secondRegistry);
  Gost2012Instance instance;
  const TRUV_RESULT prepared = PrepareRegistrySet(instance.Get(), registries.Get());
  if (prepared != TRUV_OK) throw Exception(__LINE__, prepared, "Can't prepare registry set");

  // The signature holds only for a file of the name it was signed under.
  std::u16string name(nameStart, path.data() + path.size());
  // The terminator counts as part of the name: "a.xml" goes to AddObject as 6 units, which is 12
  // bytes.
  name.push_back(u'\0');
  // Declared after `bytes`, which it only references, and so destroyed before it.
  ParamsList objects;
  objects.AddObject(bytes, name);
  // Must use the instance that PrepareRegistrySet filled, because the prepared keys live in it.
  const TRUV_RESULT checked = TRUV_CheckObjectsUsingRegsSet(instance.Get(), objects.Get());
  if (checked != TRUV_OK) throw Exception(__LINE__, checked, "Invalid signature");
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Gost2012 signature of file " << wide << " is OK");
  if (content == nullptr) return;

  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Finding signature position ...");
  TRUV_RESULT located = TRUV_ERR_INVALID_PARAMETERS;
  const std::uint8_t* start = nullptr;
  std::size_t total = 0;
  if (!bytes.empty()) {
    const TRUV_SIGNATURE_LOCATOR* locator = TRUV_GetSignatureLocator(instance.Get());
    located = locator == nullptr ? TRUV_ERR_UNKNOWN_GOST_VERSION
                                 : locator->LocateSignature(bytes.data(), bytes.size(), &start, &total);
  }
  // A position outside the file would hand back bytes that were never checked.
  if (located == TRUV_OK && (start < bytes.data() || start > bytes.data() + bytes.size())) located = TRUV_ERR_INTERNAL;
  if (located != TRUV_OK) throw Exception(__LINE__, located, "Invalid signature");
  // The content is what lies before this offset: in a file of 1000 bytes with the signature found
  // at offset 900, the caller gets the first 900. The size reported in `total` is traced but does
  // not affect the cut.
  const std::size_t position = static_cast<std::size_t>(start - bytes.data());
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Signature position: " << position);
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Signature size: " << total);
  *content = uvo::types::byte_vector_t(bytes.data(), bytes.data() + position);
}

// While a hasher is alive, later callers share it and their own `tracer` goes unused. The new one
// is stored after its constructor has succeeded.
std::shared_ptr<Gost2012> GetGost2012(uvo::ITracer* tracer) {
  if (std::shared_ptr<Gost2012> current = g_current.lock()) return current;
  UVO_TRACE(tracer, uvo::trace::LevelDebug, "Creating Gost2012 instance ...");
  auto created = std::make_shared<Gost2012>(tracer);
  g_current = created;
  UVO_TRACE(tracer, uvo::trace::LevelDebug, "Gost2012 instance created.");
  return created;
}

}  // namespace ostinel::truv
