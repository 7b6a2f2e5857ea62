// The string object (100, 0): one UTF-16 text, imported and exported in the runtime's code pages.
#include "internal.h"

#include <quindle/string_object.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <cstring>
#include <string>

namespace quindle::core {

namespace {

// Keeps one UTF-16 text behind a mutex and converts it at the edges: an import decodes into text_,
// an export encodes a copy of it. The lock covers just the copy out and the move in, so
// conversions and calls into other objects run without it.
class StringObject final : public BuiltinObject<IQuindleString> {
 public:
  tERROR CopyToProperty(tDWORD* size, tDWORD range, hOBJECT target, tPROPID id) override {
    if (size != nullptr) *size = 0;
    if (range != kStringWholeRange || target == nullptr) return kErrInvalidArgument;
    Root* root = Root::Current();
    Object* record = root != nullptr ? root->FindLive(target) : nullptr;
    if (record == nullptr) return kErrInvalidArgument;
    return uvo::Guarded([&]() -> tERROR {
      const std::u16string copy = Text();
      // The size is in bytes and counts the terminator: "ab" gives (2 + 1) * 2 = 6.
      return record->SetPropertyString(size, id, copy.c_str(), static_cast<tDWORD>((copy.size() + 1) * 2),
                                       kCodePageUtf16);
    });
  }

  tERROR ExportText(tDWORD* size, tDWORD range, void* buffer, tDWORD bufferSize, tCODEPAGE codePage,
                    tDWORD /*flags*/) override {
    if (size != nullptr) *size = 0;
    if (range != kStringWholeRange) return kErrInvalidArgument;
    return uvo::Guarded([&]() -> tERROR {
      std::string bytes;
      const tERROR encoded = EncodeText(Text(), codePage, bytes);
      if (encoded < 0) return encoded;
      return CopyOut(bytes.data(), bytes.size(), size, buffer, bufferSize);
    });
  }

  tERROR ImportText(tDWORD* size, const void* text, tDWORD bytes, tCODEPAGE codePage, tDWORD /*flags*/) override {
    if (size != nullptr) *size = 0;
    if (text == nullptr) return kErrInvalidArgument;
    return uvo::Guarded([&]() -> tERROR {
      std::u16string decoded;
      const tERROR result = DecodeText(text, bytes == 0 ? kToTerminator : bytes, codePage, decoded);
      if (result < 0) return result;
      // What was read, in the text's own code page, with its terminator.
      std::string read;
      // Encoded before the text is stored, so a text that decodes but can't be encoded back fails
      // with the old text still in place.
      const tERROR measured = EncodeText(decoded, codePage, read);
      if (measured < 0) return measured;
      {
        tsa::Lock lock(mutex_);
        text_ = std::move(decoded);
      }
      if (size != nullptr) *size = static_cast<tDWORD>(read.size());
      return kOk;
    });
  }

  tERROR ByteSize(tDWORD* size, tDWORD range, tCODEPAGE codePage, tDWORD flags) override {
    // An export without a buffer, so the size comes from the same range check and encoding as the
    // real export.
    return ExportText(size, range, nullptr, 0, codePage, flags);
  }

#define QL_DEFINE_UNUSED(n) \
  tERROR Unused##n() override { return kErrNotImplemented; }
  QL_STRING_UNUSED_SLOTS(QL_DEFINE_UNUSED)
#undef QL_DEFINE_UNUSED

 private:
  // Returns a copy made under the lock; a concurrent import can then replace text_ while the
  // caller is still converting.
  std::u16string Text() TSA_EXCLUDES(mutex_) {
    tsa::Lock lock(mutex_);
    return text_;
  }

  tsa::Mutex mutex_;
  std::u16string text_ TSA_GUARDED_BY(mutex_);
};

}  // namespace

const BuiltinClass& StringObjectClass() {
  static const BuiltinClassFor<StringObject> instance(kIidString, kPidString);
  return instance;
}

}  // namespace quindle::core
