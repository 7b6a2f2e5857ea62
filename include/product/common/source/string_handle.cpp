/*
 * Connects a cWString, or a file named by a string object, to a runtime object for as long as a
 * cStringHandle lives. In the first case Bind copies the text into a runtime string, others may
 * change that string, and ReadBack copies the result into the cWString. In the second case the
 * handle just opens and closes the file.
 */
#include <product/common/wstring.h>

#include <quindle/io.h>
#include <quindle/string_object.h>

namespace {

using quindle::kCodePageUtf16;
using quindle::kErrInvalidArgument;
using quindle::kOk;

IQuindleString* StringOf(hOBJECT object) noexcept { return reinterpret_cast<IQuindleString*>(object); }

}  // namespace

cStringHandle::cStringHandle(cWString& string) { result_ = Bind(string); }

cStringHandle::cStringHandle(hOBJECT source, tDWORD openMode, tDWORD access) {
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr || source == nullptr) {
    result_ = kErrInvalidArgument;
    return;
  }
  hOBJECT file = nullptr;
  result_ = root->CreateObject(&file, quindle::kIidIO, quindle::kPidFileIO, 0);
  if (result_ < 0 || file == nullptr) return;
  IQuindleSystem* const system = file->system;
  // Name, open mode and access are set before CreateObjectDone, which completes the file object.
  result_ = StringOf(source)->CopyToProperty(nullptr, quindle::kStringWholeRange, file, quindle::kPropIoName);
  if (result_ >= 0) result_ = system->SetPropertyDword(quindle::kPropIoOpenMode, openMode);
  if (result_ >= 0) result_ = system->SetPropertyDword(quindle::kPropIoAccess, access);
  if (result_ >= 0) result_ = system->CreateObjectDone();
  if (result_ < 0) {
    // object_ is still null at this point, so the destructor would not close the file.
    system->CloseObject();
    return;
  }
  object_ = file;
  owns_ = true;
}

cStringHandle::~cStringHandle() {
  // The text is read while the runtime string still exists. The bound cWString must therefore
  // outlive the handle.
  ReadBack();
  if (object_ != nullptr && owns_) object_->system->CloseObject();
}

tERROR cStringHandle::Bind(cWString& string) {
  if (object_ != nullptr) return quindle::kErrAlreadyExists;
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return product::kErrNoRoot;
  hOBJECT object = nullptr;
  const tERROR created = root->CreateObjectQuick(&object, quindle::kIidString, quindle::kPidString, 0);
  if (created < 0) return created;
  if (object == nullptr) return kErrInvalidArgument;
  object_ = object;
  owns_ = true;
  bound_ = &string;
  // The runtime takes the size in bytes: a text of 3 characters is passed as 6.
  return StringOf(object_)->ImportText(nullptr, string.Text(),
                                       string.Length() * static_cast<tDWORD>(sizeof(char16_t)), kCodePageUtf16,
                                       quindle::kStringWithTerminator);
}

void cStringHandle::ReadBack() noexcept {
  if (bound_ == nullptr) return;
  cWString& string = *bound_;
  // Cleared first, so the text is read back once, even when ReadBack is called before the
  // destructor.
  bound_ = nullptr;
  tDWORD size = 0;
  if (object_ == nullptr ||
      StringOf(object_)->ByteSize(&size, quindle::kStringWholeRange, kCodePageUtf16, 0) < 0 || size == 0) {
    string.Clear();
    return;
  }
  // For "abc" the size is 8 bytes with the terminator, which gives 4 characters. The length is set
  // to 4 at first, and CutAtZero then brings it down to 3.
  const tDWORD characters = size / static_cast<tDWORD>(sizeof(char16_t));
  if (string.Reserve(characters) < 0) return;
  tDWORD written = 0;
  const tERROR exported =
      StringOf(object_)->ExportText(&written, quindle::kStringWholeRange, string.buffer,
                                    (string.Capacity() + 1) * static_cast<tDWORD>(sizeof(char16_t)), kCodePageUtf16, 0);
  // A failed export wrote nothing worth reading; the size counts the terminator.
  if (exported >= 0) string.length = characters;
  string.CutAtZero();
}
