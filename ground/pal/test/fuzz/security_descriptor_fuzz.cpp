// SDDL text, as settings may carry it, through ConvertStringSecurityDescriptorToSecurityDescriptorA:
// either a descriptor that stands for mode bits and is freed with LocalFree, or one of the
// parser's errors with nothing handed out.
#include <pal/windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ULONG length = 0;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &descriptor, &length)) {
    Check(descriptor != nullptr && length != 0);
    Check(LocalFree(descriptor) == nullptr);
  } else {
    const DWORD error = GetLastError();
    Check(descriptor == nullptr);
    Check(error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_SID || error == ERROR_INVALID_ACL);
  }
  return 0;
}
