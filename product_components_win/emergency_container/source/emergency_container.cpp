/*
 * Turns an access record into a flat little-endian payload and back, and encrypts that payload
 * under a key blob through the Windows CryptoAPI. Encrypting serializes first, then acquires a
 * provider, imports the key and encrypts; decrypting imports the key, decrypts a working copy and
 * deserializes last. Both directions build their result in local objects and move it to the caller
 * at the end, so a failure on the way leaves the caller's object as it was. The payload carries no
 * field tags, so the writing and reading functions must agree on order and width.
 */
#include <emergency_container/emergency_container.h>

#include <agent/emergency_container_format.h>

#include <component/uvo/rtl/error_handling/check.h>

#include <pal/windows.h>

#include <limits>
#include <stdexcept>
#include <utility>

namespace device_control {
namespace {

// Handed to the checks below as their source name, which a check failure then reports through
// File().
constexpr char kSourceFile[] = "product_components_win\\emergency_container\\emergency_container";

constexpr char kInvalidData[] = "Invalid data";

// Key blob and cipher lengths pass through here as well as texts, since CryptoAPI takes 32-bit
// lengths; an oversized one is refused instead of being cut to its low 32 bits.
std::uint32_t CountOf(std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("text too long for a container");
  return static_cast<std::uint32_t>(size);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Payload
// ---------------------------------------------------------------------------------------------

void ContainerWriter::Append(std::uint64_t value, unsigned bytes) {
  // Shifting keeps the layout independent of the host's byte order: 0x1234 in two bytes gives 34
  // 12.
  for (unsigned i = 0; i < bytes; ++i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void ContainerWriter::Write8(std::uint8_t value) { Append(value, 1); }
void ContainerWriter::Write16(std::uint16_t value) { Append(value, 2); }
void ContainerWriter::Write32(std::uint32_t value) { Append(value, 4); }
void ContainerWriter::Write64(std::uint64_t value) { Append(value, 8); }

void ContainerWriter::WriteText(const std::u16string& text) {
  Write32(CountOf(text.size()));
  // The count is in code units, so a surrogate pair counts as two and takes four bytes.
  for (const char16_t unit : text) Write16(static_cast<std::uint16_t>(unit));
}

void ContainerWriter::WriteText(const std::string& text) {
  Write32(CountOf(text.size()));
  out_.insert(out_.end(), text.begin(), text.end());
}

void ContainerReader::Need(std::uint64_t bytes) const {
  // The first test protects the subtraction, which would wrap for an offset past the end.
  // Comparing what remains, rather than offset plus length, keeps a huge length from overflowing
  // the sum.
  if (offset_ > in_.size() || in_.size() - offset_ < bytes) throw std::out_of_range(kInvalidData);
}

std::uint64_t ContainerReader::Take(unsigned bytes) {
  Need(bytes);
  std::uint64_t value = 0;
  // The byte is widened before the shift, because an int could not be shifted by the up to 56 bits
  // an eight-byte value needs.
  for (unsigned i = 0; i < bytes; ++i) value |= std::uint64_t{in_[offset_ + i]} << (8 * i);
  offset_ += bytes;
  return value;
}

std::uint8_t ContainerReader::Read8() { return static_cast<std::uint8_t>(Take(1)); }
std::uint16_t ContainerReader::Read16() { return static_cast<std::uint16_t>(Take(2)); }
std::uint32_t ContainerReader::Read32() { return static_cast<std::uint32_t>(Take(4)); }
std::uint64_t ContainerReader::Read64() { return Take(8); }

std::u16string ContainerReader::ReadWideText() {
  // The size below is computed in 64 bits: 0x80000000 units doubled in 32 bits would give 0 and
  // pass the check.
  const std::uint32_t count = Read32();
  // Checked before anything is allocated: a count is outside bytes.
  Need(std::uint64_t{count} * 2);
  std::u16string text(count, u'\0');
  for (char16_t& unit : text) unit = static_cast<char16_t>(Take(2));
  return text;
}


std::string ContainerReader::ReadNarrowText() {
  const std::uint32_t count = Read32();
  Need(count);
  // Copied by count and not up to a terminator, so zero bytes inside the text survive.
  std::string text(reinterpret_cast<const char*>(in_.data()) + offset_, count);
  offset_ += count;
  return text;
}

// This order is the format. A field added, moved or resized here needs the same change in
// ReadContainerRecord, or the fields after it are read from the wrong offset.
void WriteContainerRecord(ContainerWriter& writer, const EmergencyContainer& record) {
  writer.Write64(record.RequestTime);
  writer.Write64(record.AccessEndTime);
  writer.Write16(record.ShortValue);
  writer.Write16(record.DeviceType);
  writer.WriteText(record.DeviceName);
  writer.WriteText(record.NarrowText1);
  writer.WriteText(record.NarrowText2);
  writer.WriteText(record.WideText2);
  writer.WriteText(record.NarrowText3);
  writer.WriteText(record.WideText3);
  writer.Write32(record.AccessValue);
  writer.Write8(record.Granted);
  writer.WriteText(record.NarrowText4);
}

// Fills the record as it goes, so a throw midway leaves it half read;
// DeserializeEmergencyContainer therefore passes a copy.
void ReadContainerRecord(ContainerReader& reader, EmergencyContainer& record) {
  record.RequestTime = reader.Read64();
  record.AccessEndTime = reader.Read64();
  record.ShortValue = reader.Read16();
  record.DeviceType = reader.Read16();
  record.DeviceName = reader.ReadWideText();
  record.NarrowText1 = reader.ReadNarrowText();
  record.NarrowText2 = reader.ReadNarrowText();
  record.WideText2 = reader.ReadWideText();
  record.NarrowText3 = reader.ReadNarrowText();
  record.WideText3 = reader.ReadWideText();
  record.AccessValue = reader.Read32();
  record.Granted = reader.Read8();
  record.NarrowText4 = reader.ReadNarrowText();
}

void SerializeEmergencyContainer(const EmergencyContainer& record, Bytes& out) {
  Bytes payload;
  ContainerWriter writer(payload);
  writer.Write32(agent::kEmergencyContainerMagic);
  writer.Write32(agent::kEmergencyContainerVersion);
  WriteContainerRecord(writer, record);
  out = std::move(payload);
}

void DeserializeEmergencyContainer(const Bytes& bytes, EmergencyContainer& record) {
  ContainerReader reader(bytes, 0);
  // The order of the tests decides the error: Read32 runs only once four bytes are there, and a
  // correct magic followed by fewer than four bytes stops here as a runtime_error instead of an
  // out_of_range from the version read.
  if (bytes.size() < 4 || reader.Read32() != agent::kEmergencyContainerMagic || bytes.size() < 8) {
    throw std::runtime_error(kInvalidData);
  }
  if (reader.Read32() != agent::kEmergencyContainerVersion) throw std::runtime_error("Container version mismatch");
  EmergencyContainer copy = record;
  ReadContainerRecord(reader, copy);
  record = std::move(copy);
}

// ---------------------------------------------------------------------------------------------
// Provider and key
// ---------------------------------------------------------------------------------------------

void CryptProvider::Acquire() { UVO_CHECK_AT(TryAcquire(), kSourceFile, __LINE__); }

bool CryptProvider::TryAcquire() noexcept {
  // Drops a context still held, which the call below would otherwise overwrite and leak; a refusal
  // therefore loses the earlier context too.
  Release();
  return CryptAcquireContextW(&handle_, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT) != FALSE;
}

void CryptProvider::Release() noexcept {
  if (handle_ != 0) CryptReleaseContext(handle_, 0);
  handle_ = 0;
}

bool CryptKey::Import(const CryptProvider& provider, const Bytes& keyBlob) {
  if (provider.Handle() == 0) throw std::runtime_error("Service provider is not initialized");
  // This extra reference lets the key outlive the CryptProvider object, whose Release gives back
  // only its own; Destroy gives back this one.
  if (!CryptContextAddRef(provider.Handle(), nullptr, 0)) return false;
  HCRYPTKEY key = 0;
  if (!CryptImportKey(provider.Handle(), keyBlob.data(), CountOf(keyBlob.size()), 0, 0, &key)) {
    CryptReleaseContext(provider.Handle(), 0);
    return false;
  }
  // The old key goes only after the new one is imported, so a refused blob leaves it usable.
  // Destroy clears both fields and must run before they are set.
  Destroy();
  key_ = key;
  context_ = provider.Handle();
  return true;
}

void CryptKey::RequireKey() const {
  if (key_ == 0) throw std::runtime_error("Key is not initialized");
}

bool CryptKey::Encrypt(Bytes& bytes) const {
  RequireKey();
  const DWORD length = CountOf(bytes.size());
  DWORD size = length;
  // With no buffer the call only reports the padded size: 3 bytes need 16 under AES, and 16 bytes
  // need 32.
  if (!CryptEncrypt(key_, 0, TRUE, 0, nullptr, &size, 0)) return false;
  if (size > bytes.size()) bytes.resize(size);
  // Goes in as the plain length and comes back as the cipher length; the buffer's capacity travels
  // separately as the last argument.
  DWORD written = length;
  if (!CryptEncrypt(key_, 0, TRUE, 0, bytes.data(), &written, size)) return false;
  bytes.resize(written);
  return true;
}

bool CryptKey::Decrypt(Bytes& bytes) const {
  RequireKey();
  DWORD length = CountOf(bytes.size());
  if (!CryptDecrypt(key_, 0, TRUE, 0, bytes.data(), &length)) return false;
  // The call has set length to the plain size, so this cuts off the padding.
  bytes.resize(length);
  return true;
}

void CryptKey::Destroy() noexcept {
  // The key goes before the context it belongs to. Clearing both fields afterwards makes a second
  // call, such as the destructor's, do nothing.
  if (key_ != 0) CryptDestroyKey(key_);
  if (context_ != 0) CryptReleaseContext(context_, 0);
  key_ = 0;
  context_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Encrypted containers
// ---------------------------------------------------------------------------------------------

void EncryptEmergencyContainer(const EmergencyContainer& record, const Bytes& keyBlob, Bytes& out) {
  const EmergencyContainer copy = record;
  Bytes payload;
  SerializeEmergencyContainer(copy, payload);
  CryptProvider provider;
  provider.Acquire();
  CryptKey key;
  UVO_CHECK_AT(key.Import(provider, keyBlob), kSourceFile, __LINE__);
  UVO_CHECK_AT(key.Encrypt(payload), kSourceFile, __LINE__);
  out = std::move(payload);
}

void DecryptEmergencyContainer(const Bytes& cipher, const Bytes& keyBlob, EmergencyContainer& record) {
  if (cipher.empty()) throw std::runtime_error("Data blob is empty");
  CryptProvider provider;
  provider.Acquire();
  CryptKey key;
  UVO_CHECK_AT(key.Import(provider, keyBlob), kSourceFile, __LINE__);
  // Decrypt works in place and the caller's input is const.
  Bytes work = cipher;
  UVO_CHECK_AT(key.Decrypt(work), kSourceFile, __LINE__);
  DeserializeEmergencyContainer(work, record);
}

}  // namespace device_control
