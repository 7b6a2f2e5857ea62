#pragma once
// MD5 (RFC 1321) in the module's own code, laid out as the RFC's reference context. The password
// hash depends on it bit for bit. The context is wiped when a digest is taken and when it goes.

#include <cstddef>
#include <cstdint>

namespace product::encryption {

class Md5 {
 public:
  static constexpr std::size_t kDigestSize = 16;

  Md5() noexcept { Init(); }
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Init() noexcept;
  // Nothing happens for null data or a length of 0.
  void Update(const std::uint8_t* data, std::size_t length) noexcept;
  // Pads, writes the digest and wipes the context; Init starts a new message.
  void Final(std::uint8_t (&digest)[kDigestSize]) noexcept;

 private:
  void Transform(const std::uint8_t* block) noexcept;
  void Wipe() noexcept;

  std::uint32_t state_[4];
  // Bits hashed so far, low word first.
  std::uint32_t count_[2];
  std::uint8_t buffer_[64];
};

}  // namespace product::encryption
