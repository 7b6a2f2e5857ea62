// A shared object's file as LoadLibraryW checks it before the system loader maps it: the check
// reads nothing past the bytes, and a file it finds whole is one of this machine's kind whose
// program headers lie within it and agree with each other, read here the plain way.
#include "elf_image.h"

#include <elf.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

using Wide = unsigned __int128;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Within(Wide begin, Wide end, Wide outerBegin, Wide outerEnd) { return outerBegin <= begin && end <= outerEnd; }

void CheckWhole(std::span<const std::byte> image) {
  const Wide page = pal::detail::LoaderPageSize();
  Check(image.size() >= sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  Check(std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_ident[EI_DATA] == ELFDATA2LSB && header.e_machine == EM_X86_64 &&
        header.e_phentsize == sizeof(Elf64_Phdr));
  const Wide tableEnd = Wide{header.e_phoff} + Wide{header.e_phnum} * sizeof(Elf64_Phdr);
  Check(tableEnd <= image.size());
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  // An empty vector's data() may be null, which memcpy must never be given.
  if (!segments.empty()) {
    std::memcpy(segments.data(), image.data() + header.e_phoff, segments.size() * sizeof(Elf64_Phdr));
  }
  // Every byte the loader maps or reads lies within the file.
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type != PT_LOAD && segment.p_filesz == 0) continue;
    Check(Wide{segment.p_offset} + segment.p_filesz <= image.size());
  }
  // The loaded segments that take memory, as the loader maps them: ascending pages, none shared.
  std::vector<const Elf64_Phdr*> loaded;
  const auto addressed = [](const Elf64_Phdr& segment) {
    return segment.p_type == PT_DYNAMIC || segment.p_type == PT_TLS || segment.p_type == PT_GNU_RELRO ||
           segment.p_type == PT_PHDR || segment.p_type == PT_NOTE || segment.p_type == PT_GNU_EH_FRAME ||
           segment.p_type == PT_GNU_PROPERTY;
  };
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type == PT_LOAD || addressed(segment)) {
      Check(Wide{segment.p_vaddr} + segment.p_memsz <= ~std::uint64_t{0});
    }
    if (segment.p_type == PT_LOAD || segment.p_type == PT_TLS || segment.p_type == PT_DYNAMIC) {
      Check(segment.p_filesz <= segment.p_memsz);
    }
    if (segment.p_type == PT_LOAD || segment.p_type == PT_TLS) {
      Check(segment.p_align <= 1 || std::popcount(segment.p_align) == 1);
    }
    if (segment.p_type != PT_LOAD || segment.p_memsz == 0) continue;
    // Modulo 2^64, which every power of two divides.
    Check(static_cast<std::uint64_t>(segment.p_vaddr - segment.p_offset) % page == 0);
    if (segment.p_align > 1) Check((segment.p_vaddr - segment.p_offset) % segment.p_align == 0);
    if (!loaded.empty()) {
      const Elf64_Phdr& before = *loaded.back();
      const Wide beforeEnd = (Wide{before.p_vaddr} + before.p_memsz + page - 1) / page * page;
      Check(Wide{segment.p_vaddr} / page * page >= beforeEnd);
    }
    loaded.push_back(&segment);
  }
  // What the loader and the runtime read through an address lies in a loaded segment.
  for (const Elf64_Phdr& segment : segments) {
    const Wide bytes = segment.p_type == PT_TLS ? segment.p_filesz : segment.p_memsz;
    if (!addressed(segment) || bytes == 0) continue;
    bool inside = false;
    for (const Elf64_Phdr* load : loaded) {
      Wide end = Wide{load->p_vaddr} + load->p_memsz;
      if (segment.p_type == PT_GNU_RELRO) end = (end + page - 1) / page * page;
      inside = inside || (Within(segment.p_vaddr, Wide{segment.p_vaddr} + bytes, load->p_vaddr, end) &&
                          segment.p_vaddr < Wide{load->p_vaddr} + load->p_memsz);
    }
    Check(inside);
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
    case pal::detail::ElfVerdict::Refused:
      Check(!check.why.empty());
      break;
    case pal::detail::ElfVerdict::NotElf:
      Check(check.why.empty() && (size == 0 || std::memcmp(data, ELFMAG, std::min<std::size_t>(size, SELFMAG)) != 0));
      break;
  }
  return 0;
}
