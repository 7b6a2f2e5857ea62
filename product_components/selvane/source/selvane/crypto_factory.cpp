/*
 * Builds a cipher object, sets it up with the named cipher, key and IV, and hands it to the caller
 * only when that setup succeeds. The factory's service locator is passed on to each new object.
 */
#include "crypto_factory.h"

#include "crypto.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>

namespace encryption {

CryptoFactory::CryptoFactory(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

uvo::result_t CryptoFactory::CreateCrypto(const uvo::types::string_t& cipherName, const uvo::types::byte_vector_t& iv,
                                          const uvo::types::byte_vector_t& key, ICrypto** out) {
  if (out == nullptr) return uvo::eInvalidArgument;
  return uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    using CryptoObject = uvo::Object<Crypto, uvo::SimpleObjectFactory>;
    CryptoObject* created = nullptr;
    UVO_CHECK_RESULT(CryptoObject::Create(locator_.get(), &created, locator_.get()));
    uvo::iface_ptr_t<ICrypto> crypto;
    // Owned by the smart pointer before Init runs, so a failed Init lets go of the object and
    // leaves *out as it was.
    crypto.attach(created);
    UVO_CHECK_RESULT(created->Init(cipherName, iv, key));
    *out = crypto.detach();
    return uvo::sOk;
  });
}

}  // namespace encryption
