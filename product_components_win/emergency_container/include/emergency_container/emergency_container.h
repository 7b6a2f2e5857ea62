// The emergency-access container of device control: the record an endpoint user sends to ask for
// temporary access to a refused device while offline, and the administrator's answer, as an
// encrypted binary payload. Failures are exceptions; callers turn them into result codes.
#pragma once

#include <pal/wincrypt.h>

#include <cstdint>
#include <string>
#include <vector>

namespace device_control {

using Bytes = std::vector<std::uint8_t>;

struct EmergencyContainer {
  std::uint64_t RequestTime = 0;    // framework time stamp
  std::uint64_t AccessEndTime = 0;  // framework time stamp, set by the answer
  std::uint16_t ShortValue = 0;
  std::uint16_t DeviceType = 0;
  std::u16string DeviceName;
  std::string NarrowText1;
  std::string NarrowText2;
  std::u16string WideText2;
  std::string NarrowText3;
  std::u16string WideText3;
  std::uint32_t AccessValue = 0;
  std::uint8_t Granted = 0;
  std::string NarrowText4;

  bool operator==(const EmergencyContainer&) const = default;
};

// Little-endian numbers and counted texts (a 32-bit count of code units or bytes, then them),
// appended to a byte vector.
class ContainerWriter {
 public:
  explicit ContainerWriter(Bytes& out) noexcept : out_(out) {}

  void Write8(std::uint8_t value);
  void Write16(std::uint16_t value);
  void Write32(std::uint32_t value);
  void Write64(std::uint64_t value);
  // std::length_error for a text whose count does not fit 32 bits.
  void WriteText(const std::u16string& text);
  void WriteText(const std::string& text);

 private:
  void Append(std::uint64_t value, unsigned bytes);

  Bytes& out_;
};

// Reads what ContainerWriter writes, from a moving offset; every read first checks that enough
// bytes remain and throws std::out_of_range "Invalid data" when they do not.
class ContainerReader {
 public:
  ContainerReader(const Bytes& in, std::size_t offset) noexcept : in_(in), offset_(offset) {}

  std::uint8_t Read8();
  std::uint16_t Read16();
  std::uint32_t Read32();
  std::uint64_t Read64();
  std::u16string ReadWideText();
  std::string ReadNarrowText();

  std::size_t Offset() const noexcept { return offset_; }

 private:
  std::uint64_t Take(unsigned bytes);
  void Need(std::uint64_t bytes) const;

  const Bytes& in_;
  std::size_t offset_;
};

void WriteContainerRecord(ContainerWriter& writer, const EmergencyContainer& record);
void ReadContainerRecord(ContainerReader& reader, EmergencyContainer& record);

// Magic, version and record; `out` is replaced.
void SerializeEmergencyContainer(const EmergencyContainer& record, Bytes& out);
// Checks magic and version and reads the record; bytes after it are ignored. std::runtime_error
// "Invalid data" (too short, another magic) or "Container version mismatch"; a field cut short
// std::out_of_range "Invalid data". `record` is replaced only on success.
void DeserializeEmergencyContainer(const Bytes& bytes, EmergencyContainer& record);

// One verify-only context of the enhanced RSA and AES provider; released when destroyed or
// acquired again.
class CryptProvider {
 public:
  CryptProvider() noexcept = default;
  CryptProvider(const CryptProvider&) = delete;
  CryptProvider& operator=(const CryptProvider&) = delete;
  ~CryptProvider() { Release(); }

  // A check failure when the provider refuses.
  void Acquire();
  // False when the provider refuses.
  bool TryAcquire() noexcept;
  void Release() noexcept;

  HCRYPTPROV Handle() const noexcept { return handle_; }

 private:
  HCRYPTPROV handle_ = 0;
};

// A key with its own reference on the context it was imported through.
class CryptKey {
 public:
  CryptKey() noexcept = default;
  CryptKey(const CryptKey&) = delete;
  CryptKey& operator=(const CryptKey&) = delete;
  ~CryptKey() { Destroy(); }

  // A key blob as it is, without wrapping key or flags; replaces the key held on success. False
  // when the provider refuses; std::runtime_error "Service provider is not initialized" for a
  // provider without a context.
  bool Import(const CryptProvider& provider, const Bytes& keyBlob);
  // In place, as one final block; the vector grows to the cipher's length. False when the
  // provider refuses; std::runtime_error "Key is not initialized" without a key.
  bool Encrypt(Bytes& bytes) const;
  // In place, as one final block; the vector shrinks to the plain length.
  bool Decrypt(Bytes& bytes) const;
  void Destroy() noexcept;

  HCRYPTKEY Handle() const noexcept { return key_; }

 private:
  void RequireKey() const;

  HCRYPTKEY key_ = 0;
  HCRYPTPROV context_ = 0;
};

// The record serialized and encrypted under the key blob; `out` is assigned only on success.
void EncryptEmergencyContainer(const EmergencyContainer& record, const Bytes& keyBlob, Bytes& out);
// Decrypted and decoded; `record` is replaced as a whole on success and unchanged on failure.
// std::runtime_error "Data blob is empty" for an empty input, before any provider work.
void DecryptEmergencyContainer(const Bytes& cipher, const Bytes& keyBlob, EmergencyContainer& record);

}  // namespace device_control
