#pragma once
// The error object of a failed binary serialization (ISerializationError
// with the binary medium's details): one per failing structure level,
// chained from the innermost failure outwards. GetText reads
// "Outer::items[3] -> Item::name: <message>"; GetOffset gives the bytes
// written or read when the operation failed.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/serialization/serialization_error.h>

#include <cstdint>

namespace uvo {

struct IBinarySerializationError : IObject {
  static constexpr iid_t Iid = 0x8A6B996D;

  virtual result_t GetOffset(std::uint32_t* offset) = 0;
  virtual result_t GetDetails(SerializationErrorDetails* details) = 0;
  // The next (outer) error with a new reference; sFalse and null at the end.
  virtual result_t GetNext(IBinarySerializationError** next) = 0;

 protected:
  ~IBinarySerializationError() = default;
};

// A new error object (answering IObject with its IBinarySerializationError).
result_t CreateBinarySerializationError(IServiceLocator* locator, result_t result, const SerObjDescriptor* descriptor,
                                        const SerFieldDescriptor* field, std::int32_t index, IObject** out) noexcept;
// Appends `error` (a new reference is taken) at the end of the chain in *chain
// (which takes it when empty).
void AppendBinarySerializationError(IObject** chain, IObject* error) noexcept;
// Sets the offset of every error of the chain.
void SetBinarySerializationErrorOffset(IObject* chain, std::uint32_t offset) noexcept;

}  // namespace uvo
