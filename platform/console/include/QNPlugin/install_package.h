#pragma once
// The console's installation package object, handed out as "PACKAGE_SETTINGS": the files inside
// one package by name. Its slots after the deleting destructor are ours.

#include <mostrel/qnstd.h>

#include <cstdint>

namespace QNPlugin {

// Slots 0 AddRef, 1 Release, 2 the deleting destructor, then 3 and 4. Failures are the library's
// errors, thrown by pointer: a file the package lacks is error 1186 of "QNSTD".
class IInstallPackage : public QNSTD::QNBase {
 public:
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  // 3: the file's bytes as a new chunk with one reference into *out.
  virtual void ReadFile(const char16_t* name, QNSTD::MemoryChunk** out) = 0;
  // 4: the file replaced by the chunk's bytes; a null chunk writes it empty.
  virtual void WriteFile(const char16_t* name, QNSTD::MemoryChunk* chunk) = 0;

 protected:
  ~IInstallPackage() = default;
};

}  // namespace QNPlugin
