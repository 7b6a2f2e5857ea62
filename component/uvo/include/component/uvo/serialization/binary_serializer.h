#pragma once
// The binary serializer: writes a described structure into a compact byte
// buffer and reads it back. Services ask the locator for it by
// IBinarySerializer::Iid; the serialization module creates it for
// kBinarySerializerClassId.
//
// Stream: a header (format version 1 and the low half of the options, two
// little-endian 16-bit values), the structure's serialization id as a
// varint32, then its fields in descriptor order. Numbers are big-endian
// base-128 varints (binary_stream.h); nested structures carry a 32-bit
// little-endian byte-size prefix, so that a reader skips what a newer writer
// added and keeps defaults where older data ends; pointers to structures carry
// a presence byte and the serialization id. Reading "not present" makes a
// pointer null (freeing what it held); an id that names neither the field's
// structure nor one derived from it fails with eInvalidType.
//
//   uvo::iface_ptr_t<uvo::IBinarySerializer> serializer;
//   uvo::CreateBinarySerializer(locator, uvo::IBinarySerializer::Iid, serializer.put_void());
//   std::uint8_t* buffer = nullptr;
//   std::uint32_t size = 0;
//   uvo::detail::DescribedObjectPtr object(&settings, uvo::DescriptorOf<Settings>());
//   serializer->Serialize(&object, allocator, &buffer, &size, 0);   // buffer from allocator
//   ...
//   allocator->Free(buffer);

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/serialization/descriptor.h>

#include <cstdint>

namespace uvo {

struct IStructMetaInfoRegistry;
struct ISpecificDataTransformator;

inline constexpr clsid_t kBinarySerializerClassId = 0x7BBEDF0D;
inline constexpr char kBinarySerializerServiceName[] = "UVO Binary Serializer";

namespace binary_options {

// No byte-size prefixes (a reader cannot skip unknown or extra fields then).
inline constexpr std::uint32_t NoPrefixes = 0x8;
// Neither written nor read: the header.
inline constexpr std::uint32_t NoHeader = 0x10;
// Caller's buffer too small and no allocator: count on and report the size
// needed (IBinarySerializer::Serialize only).
inline constexpr std::uint32_t CountOnly = 0x100;
// Reading: absent values are failures (IBinarySerializer2 only).
inline constexpr std::uint32_t Strict = 0x10000;
// Prefixes also at the top level, each holding its block's end offset from the start of the buffer.
inline constexpr std::uint32_t AbsolutePrefixes = 0x100000;
// The compatible stream form: "strm" header, NUL-terminated strings.
inline constexpr std::uint32_t StreamForm = 0x200000;
// Stored in the header; a reader with a non-zero low half requires the same.
inline constexpr std::uint32_t HeaderMask = 0xFFFF;

}  // namespace binary_options

// Declares that `descriptor`, its field records and what they point to stay in place and unchanged
// for the rest of the process (the argument lists of remote calls, described once per class).
// Binary serializers then keep the plan of such a descriptor without a serialization id by its
// address instead of finding it by the shapes of its fields on every call. False when no more
// descriptors can be declared; the descriptor works as before then.
bool DeclareFixedDescriptor(const SerObjDescriptor* descriptor) noexcept;

// Bytes a reader takes.
struct BinaryInput {
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

// Bytes a writer fills: the caller's block on entry (empty for none), the written bytes on return.
struct BinaryOutput {
  std::uint8_t* begin;
  std::uint8_t* end;
};

// What IBinarySerializer2::Deserialize is told and tells.
struct BinaryReadHeader {
  std::uint32_t options;        // in
  std::uint32_t formatVersion;  // out: 1, or 2 for the stream form
};

struct IBinarySerializer : IObject {
  static constexpr iid_t Iid = 0x239FC1DB;

  // *buffer and *size describe the caller's block on entry (null and 0 for
  // none); on success *size is the byte count and *buffer holds the bytes (a
  // block of `allocator` when the caller's was too small; the caller frees
  // it). With binary_options::CountOnly and no room: eBufferTooSmall with the
  // needed size in *size. `object` gives the object and its descriptor.
  virtual result_t Serialize(const detail::DescribedObjectPtr* object, IAllocator* allocator, std::uint8_t** buffer,
                             std::uint32_t* size, std::uint32_t options) = 0;
  virtual result_t Serialize(const void* object, const SerObjDescriptor* descriptor, IAllocator* allocator,
                             std::uint8_t** buffer, std::uint32_t* size) = 0;
  // An empty holder receives a new object (with the holder's allocator, or
  // the serializer's when it has none); its descriptor comes from the stream
  // when the holder names none. *consumed (may be null) gets the bytes read.
  virtual result_t Deserialize(const BinaryInput* input, detail::DescribedObjectPtr* object, std::uint32_t* consumed,
                               std::uint32_t options) = 0;
  // *object null: a new object from the serializer's allocator.
  virtual result_t Deserialize(const std::uint8_t* bytes, std::uint32_t size, void** object,
                               const SerObjDescriptor* descriptor) = 0;

 protected:
  ~IBinarySerializer() = default;
};

// The forms with error chains: on failure *error (when not null) receives the
// chain of IBinarySerializationError objects, innermost failure first; the
// caller releases it.
struct IBinarySerializer2 : IObject {
  static constexpr iid_t Iid = 0x08C25A9C;

  virtual result_t Serialize(const detail::DescribedObjectPtr* object, IAllocator* allocator,
                             const std::uint32_t* options, BinaryOutput* output, IObject** error) = 0;
  virtual result_t GetSerializedSize(const detail::DescribedObjectPtr* object, const std::uint32_t* options,
                                     std::uint32_t* size, IObject** error) = 0;
  // On return input->end is input->begin plus the bytes read.
  virtual result_t Deserialize(detail::DescribedObjectPtr* object, BinaryReadHeader* header, BinaryInput* input,
                               IObject** error) = 0;

 protected:
  ~IBinarySerializer2() = default;
};

// A new binary serializer answering `iid` in *out. `source` is asked first for
// descriptors by id; with `providerSwitch` non-zero the locator's
// IMetaInfoProvider too. `mode` must be 0 or 1 (a failed check otherwise).
result_t CreateBinarySerializer(IServiceLocator* locator, iid_t iid, void** out,
                                IStructMetaInfoRegistry* source = nullptr, std::uint32_t mode = 0,
                                std::uint32_t providerSwitch = 1,
                                ISpecificDataTransformator* transformator = nullptr) noexcept;

}  // namespace uvo
