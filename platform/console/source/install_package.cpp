/*
 * Serves an install package's files from memory, keyed by name. ReadFile copies the stored bytes
 * into a new chunk and WriteFile replaces them, both logging the call first. An entry in the read
 * or write failure table makes a call for that name throw the entry's code, and is used up by
 * doing so.
 */
#include "install_package.h"

#include "text.h"

#include <mostrel/qnerr.h>

#include <cstring>
#include <utility>

namespace console {

InstallPackage* InstallPackage::Create() { return new InstallPackage(); }

unsigned long InstallPackage::AddRef() { return ++references_; }

unsigned long InstallPackage::Release() {
  const unsigned long left = --references_;
  if (left == 0) DeletingDestructor(QNSTD::kDeleteFree);
  return left;
}

void InstallPackage::DeletingDestructor(std::uint32_t flags) {
  if ((flags & QNSTD::kDeleteFree) != 0)
    delete this;
  else
    this->~InstallPackage();
}

void InstallPackage::ReadFile(const char16_t* name, QNSTD::MemoryChunk** out) {
  const std::u16string wanted = name != nullptr ? name : u"";
  calls_.push_back("read " + Utf8(wanted));
  // Comes before the failure table, so a call without an output leaves a pending failure in place.
  if (out == nullptr) QNERR_throwError("QNSTD", QNSTD::STDE_BADPARAM, __FILE__, __LINE__, u"out");
  *out = nullptr;
  if (const auto failure = readFailures_.find(wanted); failure != readFailures_.end()) {
    // The code is copied out first because erasing invalidates the iterator, and the entry goes
    // before the throw because nothing after it runs.
    const std::int32_t code = failure->second;
    readFailures_.erase(failure);
    QNERR_throwError("QNSTD", code, __FILE__, __LINE__, wanted.c_str());
  }
  const auto file = files_.find(wanted);
  if (file == files_.end()) QNERR_throwError("QNSTD", missingCode_, __FILE__, __LINE__, wanted.c_str());
  QNSTD_AllocMemoryChunk(file->second.size(), out);
  // An empty file still yields a chunk, of size 0, with nothing to copy.
  if (!file->second.empty()) std::memcpy((*out)->GetData(), file->second.data(), file->second.size());
}

void InstallPackage::WriteFile(const char16_t* name, QNSTD::MemoryChunk* chunk) {
  const std::u16string wanted = name != nullptr ? name : u"";
  // A null chunk counts as size 0 and stores an empty file.
  const std::size_t size = chunk != nullptr ? chunk->GetSize() : 0;
  calls_.push_back("write " + Utf8(wanted) + " " + std::to_string(size));
  // Checked before the store, so a failed write leaves the earlier contents as they were.
  if (const auto failure = writeFailures_.find(wanted); failure != writeFailures_.end()) {
    const std::int32_t code = failure->second;
    writeFailures_.erase(failure);
    QNERR_throwError("QNSTD", code, __FILE__, __LINE__, wanted.c_str());
  }
  std::string bytes;
  if (size != 0) bytes.assign(static_cast<const char*>(chunk->GetData()), size);
  files_[wanted] = std::move(bytes);
}

std::optional<std::string> InstallPackage::GetFile(const std::u16string& name) const {
  const auto file = files_.find(name);
  // No value means no such file, unlike an empty string, which is a file without bytes; this
  // lookup is not logged.
  if (file == files_.end()) return std::nullopt;
  return file->second;
}

}  // namespace console
