#include "elf_image.h"

#include <elf.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace pal::detail {

namespace {

static_assert(sizeof(void*) == 8 && std::endian::native == std::endian::little,
              "the check reads 64-bit little-endian files, the loader's own kind");

// The file of `size` bytes ends before `what` (`count` bytes from byte `from`) does.
ElfCheck CutBefore(const std::string& what, std::uint64_t count, std::uint64_t from, std::uint64_t size) {
  return {ElfVerdict::Cut, "the file is cut short (" + std::to_string(size) + " bytes) before the end of " + what +
                               " (" + std::to_string(count) + " bytes from byte " + std::to_string(from) + ")"};
}

// a + b, or false when it does not fit.
bool Add(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) noexcept { return !__builtin_add_overflow(a, b, &sum); }

}  // namespace

ElfCheck CheckElfImage(std::uint64_t size, const ElfReader& read) {
  if (size == 0) return {};
  Elf64_Ehdr header{};
  const std::uint64_t headerBytes = std::min<std::uint64_t>(size, sizeof header);
  if (!read(0, std::as_writable_bytes(std::span(&header, 1)).first(headerBytes))) {
    return {ElfVerdict::Cut, "the file cannot be read"};
  }
  // A file that is no ELF file of this machine's kind the loader refuses before it maps anything.
  if (std::memcmp(header.e_ident, ELFMAG, std::min<std::uint64_t>(headerBytes, SELFMAG)) != 0) return {};
  if (headerBytes > EI_CLASS && header.e_ident[EI_CLASS] != ELFCLASS64) return {};
  if (headerBytes > EI_DATA && header.e_ident[EI_DATA] != ELFDATA2LSB) return {};
  if (size < sizeof header) return CutBefore("its ELF header", sizeof header, 0, size);
  // As it refuses program headers of another size.
  if (header.e_phentsize != sizeof(Elf64_Phdr)) return {};

  std::uint64_t tableEnd = 0;
  const std::uint64_t tableBytes = std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  if (!Add(header.e_phoff, tableBytes, tableEnd) || tableEnd > size) {
    return CutBefore("its program headers", tableBytes, header.e_phoff, size);
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!read(header.e_phoff, std::as_writable_bytes(std::span(segments)))) {
    return {ElfVerdict::Cut, "the file cannot be read"};
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Elf64_Phdr& segment = segments[i];
    // The loader maps a loadable segment's first file page even when the segment has no file
    // bytes; others are read only where they have some.
    if (segment.p_type != PT_LOAD && segment.p_filesz == 0) continue;
    std::uint64_t end = 0;
    if (!Add(segment.p_offset, segment.p_filesz, end) || end > size) {
      return CutBefore("segment " + std::to_string(i), segment.p_filesz, segment.p_offset, size);
    }
  }
  return {ElfVerdict::Whole, {}};
}

ElfCheck CheckElfImage(std::span<const std::byte> image) {
  return CheckElfImage(image.size(), [image](std::uint64_t offset, std::span<std::byte> bytes) {
    if (offset > image.size() || bytes.size() > image.size() - offset) return false;
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
    return true;
  });
}

}  // namespace pal::detail
