// The decoder reads certificates that a server presented, before anyone trusts them.
#include "module_classes.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <support/test_services.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// A broken rule is reported by aborting, which libFuzzer records as a crash together with its
// input; returning 0 means the input passed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  tracer.SetMaxLevel(uvo::trace::LevelNone);
  uvo::test::TestLocator locator;
  locator.Set(uvo::IAllocator::Iid, &allocator);
  locator.Set(uvo::ITracer::Iid, &tracer);
  {
    // The decoder, its fields and the byte copy live in this inner block, so they are gone before
    // the live blocks are counted below, and whatever is still counted then was leaked.
    uvo::iface_ptr_t<quor_service::security::IQuorCertificateDecoder> decoder;
    if (UVO_FAILED(quor_service::security::CreateCertificateDecoder(&locator, decoder.put()))) std::abort();
    quor_service::security::QuorCertificateFields fields;
    const uvo::types::byte_vector_t bytes(data, data + size);
    const uvo::result_t decoded = decoder->Decode(bytes, fields);
    // Fields only on success, and never a fingerprint of another length than 20.
    if (UVO_FAILED(decoded) && !fields.empty()) std::abort();
    for (const auto& field : fields) {
      // Only field 9 is checked; one that holds no string_t aborts just as a wrong length does.
      if (field.fieldId != 9) continue;
      const auto* text = field.fieldValue.Get<uvo::types::string_t>();
      if (text == nullptr || text->size() != 20) std::abort();
    }
  }
  if (allocator.LiveBlocks() != 0) std::abort();
  return 0;
}
