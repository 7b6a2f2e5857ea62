// A shared object's file as LoadLibraryW checks it before the system loader maps it: the check
// reads nothing past the bytes, and a file it finds whole holds its ELF header, its program
// headers and the file range of every segment that the loader maps or reads.
#include "elf_image.h"

#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Every byte that the loader reads from a whole file lies within it, read here the plain way.
void CheckWhole(std::span<const std::byte> image) {
  Check(image.size() >= sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  Check(std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_phentsize == sizeof(Elf64_Phdr));
  const unsigned __int128 tableEnd = static_cast<unsigned __int128>(header.e_phoff) +
                                     static_cast<unsigned __int128>(header.e_phnum) * sizeof(Elf64_Phdr);
  Check(tableEnd <= image.size());
  for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, image.data() + header.e_phoff + std::size_t{i} * sizeof segment, sizeof segment);
    if (segment.p_type != PT_LOAD && segment.p_filesz == 0) continue;
    Check(static_cast<unsigned __int128>(segment.p_offset) + segment.p_filesz <= image.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> image(reinterpret_cast<const std::byte*>(data), size);
  const pal::detail::ElfCheck check = pal::detail::CheckElfImage(image);
  switch (check.verdict) {
    case pal::detail::ElfVerdict::Whole:
      Check(check.why.empty());
      CheckWhole(image);
      break;
    case pal::detail::ElfVerdict::Cut:
      Check(!check.why.empty());
      break;
    case pal::detail::ElfVerdict::Foreign:
      Check(check.why.empty());
      break;
  }
  return 0;
}
