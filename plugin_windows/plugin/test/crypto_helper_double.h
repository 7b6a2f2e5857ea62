// Crypto helpers for the tests of the protection layer: one that records the texts it is given
// and marks them reversibly (or refuses with a code), as the GUI's helper sits behind the layer.
#pragma once

#include <product/common/scan_settings.h>

#include <quindle/crypto_helper.h>

#include <string>
#include <vector>

namespace plugin::test {

class CryptoHelperDouble final : public IQuindleCryptoHelper {
 public:
#define PLUGIN_TEST_UNUSED_SLOT(n) \
  tERROR Unused##n() override { return static_cast<tERROR>(0x80000043u); }
  QL_CRYPTO_HELPER_UNUSED_SLOTS(PLUGIN_TEST_UNUSED_SLOT)
#undef PLUGIN_TEST_UNUSED_SLOT

  // Encrypting puts the mark in front; decrypting takes it off (0x80000046 without it). With
  // pass-through set the text stays as it is.
  tERROR Crypt(cSerializable* text, tDWORD flags) override {
    flagsSeen.push_back(flags);
    if (text == nullptr || !text->IsBasedOn(quindle::kSerStringId)) return quindle::kErrInvalidArgument;
    cWString& value = static_cast<cSerString*>(text)->Value;
    textsSeen.push_back(value.ToStdString());
    if (answer < 0 || passThrough) return answer;
    std::u16string current = value.ToStdString();
    if ((flags & quindle::kCryptDecrypt) == 0) {
      current.insert(0, kMark);
    } else {
      if (current.compare(0, kMark.size(), kMark) != 0) return quindle::kErrInvalidArgument;
      current.erase(0, kMark.size());
    }
    value = current.c_str();
    return answer;
  }

  hOBJECT Object() noexcept { return reinterpret_cast<hOBJECT>(this); }

  static inline const std::u16string kMark = u"H:";
  tERROR answer = quindle::kOk;
  bool passThrough = false;
  std::vector<tDWORD> flagsSeen;
  std::vector<std::u16string> textsSeen;

  // What an older-framework object holds behind its table.
  IQuindleSystem* system = nullptr;
  void* data = nullptr;
};

}  // namespace plugin::test
