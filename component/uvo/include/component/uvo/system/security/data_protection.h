#pragma once
// The data protection object: secrets live in memory only as memory-protected blocks (encrypted
// for this process), become persistent protected blobs for the current user or the local machine,
// and come back as memory-protected blocks. Plain bytes exist only inside an operation and are
// overwritten with zeros before their memory is released. On failure an output vector is empty.
//
// Memory-protected block: the secret's length n (32-bit little-endian), the n secret bytes, zero
// padding to n + 4 rounded up to 16 bytes; the whole encrypted with CryptProtectMemory for the
// same process.

#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/types/const_byte_range.h>
#include <component/uvo/types/vector.h>

namespace uvo {

inline constexpr clsid_t kDataProtectionClassId = 0xCD270E61;

using DataRange = types::const_byte_range_t;

// Also answered for interface id 0.
struct IMemoryProtection : IObject {
  static constexpr iid_t Iid = 0x009EAFAB;
  // Plain bytes to a memory-protected block.
  virtual result_t ProtectMemory(const DataRange* plain, types::byte_vector_t* out) = 0;
  // A memory-protected block to its plain bytes; eInvalidSize when its stored length does not fit.
  virtual result_t UnprotectMemory(const DataRange* block, types::byte_vector_t* out) = 0;

 protected:
  ~IMemoryProtection() = default;
};

// Blobs of the current user, without entropy.
struct IDataProtection : IObject {
  static constexpr iid_t Iid = 0xFED059E5;
  // A memory-protected block to a blob.
  virtual result_t ProtectData(const DataRange* block, types::byte_vector_t* out) = 0;
  // A blob to a memory-protected block.
  virtual result_t UnprotectData(const DataRange* blob, types::byte_vector_t* out) = 0;

 protected:
  ~IDataProtection() = default;
};

// Blobs of the local machine; an empty entropy range passes none.
struct IMachineDataProtection : IObject {
  static constexpr iid_t Iid = 0xE51D2422;
  virtual result_t ProtectData(const DataRange* entropy, const DataRange* block, types::byte_vector_t* out) = 0;
  virtual result_t UnprotectData(const DataRange* entropy, const DataRange* blob, types::byte_vector_t* out) = 0;

 protected:
  ~IMachineDataProtection() = default;
};

// The class-table row of the object (kDataProtectionClassId) for a module's dispatch.
ModuleClassEntry DataProtectionClass() noexcept;

}  // namespace uvo
