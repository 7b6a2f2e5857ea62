/*
 * Wraps the library's parameter lists for the length of a scope and ties a hasher to the two key
 * registries it verifies with. The verifier keeps its own registries and passes them to the hasher
 * at each check; the hasher in turn uses the lists here to hand registries and file bytes to the
 * library. List failures are recorded on the library's list, and the exceptions take their code
 * from there.
 */
#include "truv/signature_verifier.h"

#include "truv/exception.h"

#include <signature_library/objects.h>
#include <signature_library/provider.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ostinel::truv {

namespace {

constexpr std::uint32_t kMaxSize = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void ThrowAddObject(int line, const TRUV_PARLIST* list) {
  throw Exception(line, TRUV_GetParListError(list), "Can't add object to TRUV parameters list");
}

// The name's parameter, at a free index among the object's parameters.
TRUV_RESULT AddName(TRUV_PARLIST* object, std::u16string_view name) noexcept {
  if (!TRUV_IsInitialized()) return TRUV_ERR_NOT_INITIALIZED;
  const std::uint32_t group = TRUV_ParamGroup(TRUV_GetParListType(object));
  if (group < 0x0a || group > 0x0c) return TRUV_ERR_INVALID_PARAMETERS;
  // The byte count must fit 32 bits: the limit of 2147483647 units makes 4294967294 bytes, while
  // one unit more would wrap to 0.
  if (name.size() > kMaxSize / sizeof(char16_t)) return TRUV_ERR_INVALID_PARAMETERS;
  std::uint16_t index = 0;
  // Asks the library for an index that the object's parameters do not use yet; it is then combined
  // with the name's identifier below.
  if (TRUV_ResolveTypeIndex(object, TRUV_ID_OBJECT_NAME, &index, &TRUV_EnumerateParams) != TRUV_OK)
    return TRUV_ERR_INTERNAL;
  // An object verified without the name it was signed under would fail for a reason no one sees.
  if (TRUV_AddParam(object, TRUV_ID_OBJECT_NAME | index, name.data(),
                    static_cast<std::uint32_t>(name.size() * sizeof(char16_t))) == nullptr)
    return TRUV_ERR_INTERNAL;
  return TRUV_OK;
}

}  // namespace

ParamsList::ParamsList() {
  if (!TRUV_IsInitialized())
    throw Exception(__LINE__, TRUV_ERR_NOT_INITIALIZED, "Can't create TRUV parameters list");
  list_ = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
  if (list_ == nullptr) throw Exception(__LINE__, TRUV_ERR_INTERNAL, "Can't create TRUV parameters list");
}

ParamsList::~ParamsList() {
  // Without hooks the blocks cannot be given back.
  if (TRUV_IsInitialized()) TRUV_DeleteParList(list_);
}

void ParamsList::AddObject(const uvo::types::byte_vector_t& data, std::u16string_view name) {
  if (list_ == nullptr) ThrowAddObject(__LINE__, list_);
  // The code is set before the test it belongs to, because ThrowAddObject reads it back from the
  // list.
  TRUV_SetParListError(list_, TRUV_ERR_INVALID_PARAMETERS);
  // The library takes 32-bit sizes: a larger file must not be checked as a cut-off part of it.
  if (data.empty() || data.size() > kMaxSize) ThrowAddObject(__LINE__, list_);
  TRUV_SetParListError(list_, TRUV_ERR_NOT_INITIALIZED);
  if (!TRUV_IsInitialized()) ThrowAddObject(__LINE__, list_);
  TRUV_PARLIST* object =
      TRUV_AddObjectToList(list_, TRUV_ID_BUFFER_OBJECT, data.data(), static_cast<std::uint32_t>(data.size()));
  if (object == nullptr) ThrowAddObject(__LINE__, list_);

  if (name.empty()) return;
  // Also replaces the code set earlier: when AddName succeeds the list ends with TRUV_OK. If it
  // fails, the object itself is already in the list, so the list should not be used for a check.
  TRUV_SetParListError(list_, AddName(object, name));
  if (TRUV_GetParListError(list_) != TRUV_OK)
    throw Exception(__LINE__, TRUV_GetParListError(list_), "Can't add object hash to TRUV parameters list");
}

Gost2012SignatureVerifier::Gost2012SignatureVerifier(std::shared_ptr<Gost2012> gost,
                                                     uvo::types::byte_vector_t firstRegistry,
                                                     uvo::types::byte_vector_t secondRegistry)
    : gost_(std::move(gost)), firstRegistry_(std::move(firstRegistry)), secondRegistry_(std::move(secondRegistry)) {
  // Tests the member, since the argument has been moved from by now. Verify can then use it
  // without a check.
  if (!gost_) throw std::invalid_argument("Gost2012SignatureVerifier: a Gost2012 object is required");
}

void Gost2012SignatureVerifier::Verify(std::u16string_view path, uvo::types::byte_vector_t* content) {
  gost_->VerifySignature(path, firstRegistry_, secondRegistry_, content);
}

}  // namespace ostinel::truv
