/*
 * Wraps secrets in two forms: memory blocks that can be opened only inside this process, and DPAPI
 * blobs that can be stored. ProtectMemoryInto turns plain bytes into a block; ProtectDataInto
 * opens such a block briefly to make a blob, and UnprotectDataInto turns a blob back into a block,
 * so callers of the blob calls never handle plain bytes. Results are built in local buffers and
 * swapped into the output last, and a failed system call leaves the output wiped. The class holds
 * no state and passes every call through Operation.
 */
#include <component/uvo/system/security/data_protection.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/security/secret_bytes.h>

#include <pal/windows.h>

#include <cstring>
#include <utility>

namespace uvo {
namespace {

using types::byte_vector_t;

// CryptProtectMemory and CryptUnprotectMemory accept only sizes that are a multiple of this.
constexpr std::uint32_t kBlockSize = CRYPTPROTECTMEMORY_BLOCK_SIZE;
constexpr std::uint32_t kLengthSize = 4;
// The largest secret whose block size still fits 32 bits.
constexpr std::uint32_t kMaxSecret = 0xFFFFFFFFu - kLengthSize - (kBlockSize - 1);

// Puts `fresh` in the caller's vector; the caller's old storage is zeroed before it is freed.
void ReplaceOutput(byte_vector_t& out, byte_vector_t& fresh) noexcept {
  WipeSecret(out);
  out.swap(fresh);
}

// An empty range is valid, even as two null pointers; a null range, a reversed one or a null start
// with a non-null end is refused. The size must fit 32 bits because the Windows calls take DWORD
// counts.
bool SizeOf(const DataRange* range, std::uint32_t& size) noexcept {
  if (range == nullptr || range->end < range->begin || (range->begin == nullptr && range->end != nullptr)) return false;
  const auto length = static_cast<std::size_t>(range->end - range->begin);
  if (length > 0xFFFFFFFFu) return false;
  size = static_cast<std::uint32_t>(length);
  return true;
}

// The system's plain output: zeroed and released with LocalFree.
struct SystemBlob {
  DATA_BLOB blob{0, nullptr};
  SystemBlob() = default;
  // A copy would free the same system buffer twice.
  SystemBlob(const SystemBlob&) = delete;
  SystemBlob& operator=(const SystemBlob&) = delete;
  ~SystemBlob() {
    if (blob.pbData == nullptr) return;
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
  }
};

// Lays out a four-byte little-endian length, the secret and the padding, then encrypts them in
// place. The length is stored because encryption needs whole blocks, and without it the padding
// could not be told from the secret.
result_t ProtectMemoryInto(const DataRange* plain, byte_vector_t& out) {
  std::uint32_t size = 0;
  if (!SizeOf(plain, size)) return eInvalidArgument;
  if (size > kMaxSecret) return eInvalidSize;
  // Rounds up to whole 16-byte blocks: 12 secret bytes give 31 / 16 * 16 = 16, 13 bytes give 32,
  // and an empty secret still takes 16. The kMaxSecret check keeps the sum from wrapping.
  const std::uint32_t total = (size + kLengthSize + kBlockSize - 1) / kBlockSize * kBlockSize;
  // Uses the output's allocator because ReplaceOutput swaps the storage of the two vectors.
  SecretBytes block(out.get_allocator());
  // Reserving the full size first keeps the appends and the resize from moving the secret and
  // leaving a copy in freed storage.
  block.value.reserve(total);
  const std::uint8_t length[kLengthSize] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                            static_cast<std::uint8_t>(size >> 16),
                                            static_cast<std::uint8_t>(size >> 24)};
  block.value.append(length, length + kLengthSize);
  block.value.append(plain->begin, plain->end);
  block.value.resize(total);
  if (!CryptProtectMemory(block.value.data(), total, CRYPTPROTECTMEMORY_SAME_PROCESS)) {
    // Read before the wipe, since later calls may overwrite the thread's last error.
    const result_t failed = ResultFromLastWin32Error();
    WipeSecret(out);
    return failed;
  }
  ReplaceOutput(out, block.value);
  return sOk;
}

result_t UnprotectMemoryInto(const DataRange* block, byte_vector_t& out) {
  std::uint32_t size = 0;
  if (!SizeOf(block, size)) return eInvalidArgument;
  SecretBytes plain(out.get_allocator());
  // Room for the length field is reserved even for a shorter block, so data() has storage behind
  // it.
  plain.value.reserve(size < kLengthSize ? kLengthSize : size);
  plain.value.append(block->begin, block->end);
  if (!CryptUnprotectMemory(plain.value.data(), size, CRYPTPROTECTMEMORY_SAME_PROCESS)) {
    const result_t failed = ResultFromLastWin32Error();
    WipeSecret(out);
    return failed;
  }
  std::uint8_t* data = plain.value.data();
  if (size < kLengthSize) {
    WipeSecret(out);
    return eInvalidSize;
  }
  const std::uint32_t length = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                               static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  // Compared by subtraction because length + 4 could wrap for a damaged block. A 16-byte block can
  // hold a length of at most 12.
  if (size - kLengthSize < length) {
    WipeSecret(out);
    return eInvalidSize;
  }
  // Source and target overlap, hence memmove. With a 5-byte secret in a 16-byte block, bytes 4 to
  // 8 move to 0 to 4 and the remaining 11 bytes are zeroed.
  std::memmove(data, data + kLengthSize, length);
  // No second copy of the secret's end (or the pad) stays behind the new size.
  SecureZeroMemory(data + length, size - length);
  plain.value.resize(length);
  ReplaceOutput(out, plain.value);
  return sOk;
}

// Takes a block made by ProtectMemoryInto, not plain bytes. Null and empty entropy mean the same:
// none is passed to DPAPI, so a blob made with one can be opened with the other.
result_t ProtectDataInto(const DataRange* entropy, const DataRange* block, DWORD flags, byte_vector_t& out) {
  std::uint32_t entropySize = 0;
  if (entropy != nullptr && !SizeOf(entropy, entropySize)) return eInvalidArgument;
  SecretBytes plain;
  if (const result_t opened = UnprotectMemoryInto(block, plain.value); UVO_FAILED(opened)) {
    WipeSecret(out);
    return opened;
  }
  DATA_BLOB input{plain.value.size(), plain.value.data()};
  DATA_BLOB extra{entropySize, entropySize != 0 ? const_cast<BYTE*>(entropy->begin) : nullptr};
  SystemBlob protectedBlob;
  if (!CryptProtectData(&input, nullptr, entropySize != 0 ? &extra : nullptr, nullptr, nullptr, flags,
                        &protectedBlob.blob)) {
    const result_t failed = ResultFromLastWin32Error();
    WipeSecret(out);
    return failed;
  }
  byte_vector_t result(out.get_allocator());
  result.append(protectedBlob.blob.pbData, protectedBlob.blob.pbData + protectedBlob.blob.cbData);
  ReplaceOutput(out, result);
  return sOk;
}

// Entropy and flags follow the same rules as in ProtectDataInto, and the entropy must match what
// the blob was made with. The const_casts are there because DATA_BLOB has no const form; the
// inputs are only read.
result_t UnprotectDataInto(const DataRange* entropy, const DataRange* blob, DWORD flags, byte_vector_t& out) {
  std::uint32_t entropySize = 0;
  std::uint32_t blobSize = 0;
  if ((entropy != nullptr && !SizeOf(entropy, entropySize)) || !SizeOf(blob, blobSize)) return eInvalidArgument;
  DATA_BLOB input{blobSize, const_cast<BYTE*>(blob->begin)};
  DATA_BLOB extra{entropySize, entropySize != 0 ? const_cast<BYTE*>(entropy->begin) : nullptr};
  SystemBlob plain;
  if (!CryptUnprotectData(&input, nullptr, entropySize != 0 ? &extra : nullptr, nullptr, nullptr, flags, &plain.blob)) {
    const result_t failed = ResultFromLastWin32Error();
    WipeSecret(out);
    return failed;
  }
  const DataRange secret{plain.blob.pbData, plain.blob.pbData + plain.blob.cbData};
  // The secret is wrapped again before it reaches the caller, and SystemBlob zeroes the plain copy
  // on return.
  return ProtectMemoryInto(&secret, out);
}

// Every operation: no exception leaves, and on one the output holds nothing.
template <class Body>
result_t Operation(byte_vector_t* out, Body&& body) noexcept {
  // Checked once here, so the bodies can take the output by reference.
  if (out == nullptr) return eInvalidArgument;
  return Guarded([&] { return body(*out); }, [out] { WipeSecret(*out); });
}

// The overloads without entropy pass no flags, which ties the blob to the current user. Those with
// entropy use machine scope, where any user of the computer can open the blob unless entropy was
// given and is unknown to them.
class DataProtection : public IMemoryProtection, public IDataProtection, public IMachineDataProtection {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IMemoryProtection>, InterfaceEntry<IMemoryProtection::Iid, IMemoryProtection>,
                   InterfaceEntry<IDataProtection::Iid, IDataProtection>,
                   InterfaceEntry<IMachineDataProtection::Iid, IMachineDataProtection>>;

  explicit DataProtection(IServiceLocator* /*locator*/) noexcept {}

  result_t ProtectMemory(const DataRange* plain, byte_vector_t* out) noexcept override {
    return Operation(out, [&](byte_vector_t& output) { return ProtectMemoryInto(plain, output); });
  }
  result_t UnprotectMemory(const DataRange* block, byte_vector_t* out) noexcept override {
    return Operation(out, [&](byte_vector_t& output) { return UnprotectMemoryInto(block, output); });
  }
  result_t ProtectData(const DataRange* block, byte_vector_t* out) noexcept override {
    return Operation(out, [&](byte_vector_t& output) { return ProtectDataInto(nullptr, block, 0, output); });
  }
  result_t UnprotectData(const DataRange* blob, byte_vector_t* out) noexcept override {
    return Operation(out, [&](byte_vector_t& output) { return UnprotectDataInto(nullptr, blob, 0, output); });
  }
  result_t ProtectData(const DataRange* entropy, const DataRange* block, byte_vector_t* out) noexcept override {
    return Operation(out, [&](byte_vector_t& output) {
      return ProtectDataInto(entropy, block, CRYPTPROTECT_LOCAL_MACHINE, output);
    });
  }
  result_t UnprotectData(const DataRange* entropy, const DataRange* blob, byte_vector_t* out) noexcept override {
    return Operation(out, [&](byte_vector_t& output) {
      return UnprotectDataInto(entropy, blob, CRYPTPROTECT_LOCAL_MACHINE, output);
    });
  }
};

}  // namespace

ModuleClassEntry DataProtectionClass() noexcept {
  return ModuleClass<DataProtection>(kDataProtectionClassId);
}

}  // namespace uvo
