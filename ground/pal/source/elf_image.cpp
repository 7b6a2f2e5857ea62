#include "elf_image.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

namespace pal::detail {

namespace {

static_assert(sizeof(void*) == 8 && std::endian::native == std::endian::little,
              "the check reads 64-bit little-endian files, the loader's own kind");

#if defined(__x86_64__)
constexpr std::uint16_t kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kThisMachine = EM_AARCH64;
#elif defined(__riscv)
constexpr std::uint16_t kThisMachine = EM_RISCV;
#else
#error "name this machine's ELF machine number"
#endif

// The machine's name as people know it, else its number.
std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case EM_386: return "x86";
    case EM_X86_64: return "x86-64";
    case EM_AARCH64: return "aarch64";
    case EM_ARM: return "arm";
    case EM_RISCV: return "riscv";
    case EM_PPC: return "powerpc";
    case EM_PPC64: return "powerpc64";
    case EM_S390: return "s390";
    case EM_MIPS: return "mips";
    case EM_SPARCV9: return "sparc64";
    case EM_IA_64: return "ia64";
    case EM_LOONGARCH: return "loongarch";
    default: return "machine " + std::to_string(machine);
  }
}

std::string SegmentName(std::size_t index, std::uint32_t type) {
  const char* name = nullptr;
  switch (type) {
    case PT_LOAD: name = "PT_LOAD"; break;
    case PT_DYNAMIC: name = "PT_DYNAMIC"; break;
    case PT_TLS: name = "PT_TLS"; break;
    case PT_GNU_RELRO: name = "PT_GNU_RELRO"; break;
    case PT_PHDR: name = "PT_PHDR"; break;
    case PT_NOTE: name = "PT_NOTE"; break;
    case PT_GNU_EH_FRAME: name = "PT_GNU_EH_FRAME"; break;
    case PT_GNU_PROPERTY: name = "PT_GNU_PROPERTY"; break;
  }
  std::string text = "segment " + std::to_string(index);
  if (name != nullptr) text += std::string(" (") + name + ")";
  return text;
}

std::string Hex(std::uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

ElfCheck Refuse(std::string why) { return {ElfVerdict::Refused, std::move(why)}; }

// The file of `size` bytes ends before `what` (`count` bytes from byte `from`) does.
ElfCheck CutBefore(const std::string& what, std::uint64_t count, std::uint64_t from, std::uint64_t size) {
  return Refuse("the file is cut short (" + std::to_string(size) + " bytes) before the end of " + what + " (" +
                std::to_string(count) + " bytes from byte " + std::to_string(from) + ")");
}

ElfCheck Inconsistent(const std::string& what) { return Refuse("its program headers disagree: " + what); }

// a + b, or false when it does not fit.
bool Add(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) noexcept { return !__builtin_add_overflow(a, b, &sum); }

bool PowerOfTwoOrNone(std::uint64_t alignment) noexcept { return alignment <= 1 || std::has_single_bit(alignment); }

// A header of another machine, class or byte order, as far as `bytes` of it were read.
std::optional<ElfCheck> OtherKind(const Elf64_Ehdr& header, std::uint64_t bytes) {
  const std::string here = MachineName(kThisMachine);
  if (bytes <= EI_CLASS) return std::nullopt;
  const unsigned fileClass = header.e_ident[EI_CLASS];
  if (fileClass != ELFCLASS32 && fileClass != ELFCLASS64) {
    return Refuse("an ELF file of no known class (" + std::to_string(fileClass) + "), this is a 64-bit " + here);
  }
  if (bytes <= EI_DATA) return std::nullopt;
  const unsigned data = header.e_ident[EI_DATA];
  if (data != ELFDATA2LSB && data != ELFDATA2MSB) {
    return Refuse("an ELF file of no known byte order (" + std::to_string(data) + "), this is a little-endian " + here);
  }
  // e_machine lies at the same place in 32-bit and 64-bit headers, in the file's byte order.
  std::optional<std::string> machine;
  if (bytes >= offsetof(Elf64_Ehdr, e_machine) + sizeof header.e_machine) {
    const std::uint16_t raw = header.e_machine;
    machine = MachineName(data == ELFDATA2LSB ? raw : static_cast<std::uint16_t>((raw >> 8) | (raw << 8)));
  }
  const std::string builtFor = machine ? " for " + *machine : "";
  if (data != ELFDATA2LSB) return Refuse("built big-endian" + builtFor + ", this is a little-endian " + here);
  if (fileClass != ELFCLASS64) return Refuse("built as a 32-bit file" + builtFor + ", this is a 64-bit " + here);
  if (machine && header.e_machine != kThisMachine) return Refuse("built for " + *machine + ", this is " + here);
  return std::nullopt;
}

// Segments that the loader or the runtime (the unwinder, the TLS setup) read or change through
// their addresses, where a loaded segment must lie.
bool ReadThroughItsAddress(std::uint32_t type) noexcept {
  switch (type) {
    case PT_DYNAMIC:
    case PT_TLS:
    case PT_GNU_RELRO:
    case PT_PHDR:
    case PT_NOTE:
    case PT_GNU_EH_FRAME:
    case PT_GNU_PROPERTY:
      return true;
    default:
      return false;
  }
}

// Whether the program headers agree with each other the way the loader relies on them.
std::optional<ElfCheck> Disagreement(const std::vector<Elf64_Phdr>& segments, std::uint64_t pageSize) {
  struct Range {
    std::uint64_t begin;
    std::uint64_t end;
  };
  std::vector<Range> loaded;
  std::optional<std::size_t> previous;  // the last loaded segment seen
  std::uint64_t previousEndPage = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Elf64_Phdr& segment = segments[i];
    const std::string name = SegmentName(i, segment.p_type);
    const bool sized = segment.p_type == PT_LOAD || segment.p_type == PT_TLS || segment.p_type == PT_DYNAMIC;
    if (sized && segment.p_filesz > segment.p_memsz) {
      return Inconsistent(name + " holds more file bytes (" + std::to_string(segment.p_filesz) + ") than memory (" +
                          std::to_string(segment.p_memsz) + ")");
    }
    if (segment.p_type != PT_LOAD && !ReadThroughItsAddress(segment.p_type)) continue;
    std::uint64_t end = 0;
    if (!Add(segment.p_vaddr, segment.p_memsz, end)) {
      return Inconsistent(name + " runs past the end of the address space (" + std::to_string(segment.p_memsz) +
                          " bytes from " + Hex(segment.p_vaddr) + ")");
    }
    if ((segment.p_type == PT_LOAD || segment.p_type == PT_TLS) && !PowerOfTwoOrNone(segment.p_align)) {
      return Inconsistent(name + " has an alignment of " + std::to_string(segment.p_align) +
                          ", which is no power of two");
    }
    // The loader skips loadable segments that take no memory.
    if (segment.p_type != PT_LOAD || segment.p_memsz == 0) continue;
    const std::uint64_t shift = segment.p_vaddr - segment.p_offset;
    if (shift % pageSize != 0 || (segment.p_align > 1 && shift % segment.p_align != 0)) {
      return Inconsistent(name + " lies at " + Hex(segment.p_vaddr) + " and at byte " + Hex(segment.p_offset) +
                          " of the file, which differ by no multiple of its alignment");
    }
    std::uint64_t endPage = 0;
    if (!Add(end, pageSize - 1, endPage)) {
      return Inconsistent(name + " runs past the end of the address space (" + std::to_string(segment.p_memsz) +
                          " bytes from " + Hex(segment.p_vaddr) + ")");
    }
    endPage -= endPage % pageSize;
    const std::uint64_t beginPage = segment.p_vaddr - segment.p_vaddr % pageSize;
    // The loader reserves the span from the first to the last and maps each one into it in turn.
    if (previous && beginPage < previousEndPage) {
      return Inconsistent(name + " begins at " + Hex(segment.p_vaddr) + ", before the pages of " +
                          SegmentName(*previous, PT_LOAD) + " end at " + Hex(previousEndPage));
    }
    previous = i;
    previousEndPage = endPage;
    loaded.push_back({segment.p_vaddr, end});
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Elf64_Phdr& segment = segments[i];
    if (!ReadThroughItsAddress(segment.p_type)) continue;
    // A TLS segment's memory beyond its file bytes is each thread's, not the module's.
    const std::uint64_t bytes = segment.p_type == PT_TLS ? segment.p_filesz : segment.p_memsz;
    if (bytes == 0) continue;
    const std::uint64_t end = segment.p_vaddr + bytes;  // checked above
    const bool inside = std::any_of(loaded.begin(), loaded.end(), [&](const Range& range) {
      if (range.begin > segment.p_vaddr || segment.p_vaddr >= range.end) return false;
      if (end <= range.end) return true;
      // The loader makes whole pages read-only, so linkers may run the range on to the end of the
      // segment's last page.
      return segment.p_type == PT_GNU_RELRO && end - range.end <= (pageSize - range.end % pageSize) % pageSize;
    });
    if (!inside) {
      return Inconsistent(SegmentName(i, segment.p_type) + ", " + std::to_string(bytes) + " bytes from " +
                          Hex(segment.p_vaddr) + ", lies outside every loaded segment");
    }
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t LoaderPageSize() noexcept {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

ElfCheck CheckElfImage(std::uint64_t size, const ElfReader& read, std::uint64_t pageSize) {
  if (size == 0) return {};
  Elf64_Ehdr header{};
  const std::uint64_t headerBytes = std::min<std::uint64_t>(size, sizeof header);
  if (!read(0, std::as_writable_bytes(std::span(&header, 1)).first(headerBytes))) {
    return Refuse("the file cannot be read");
  }
  // A file that is no ELF file at all the loader refuses before it maps anything.
  if (std::memcmp(header.e_ident, ELFMAG, std::min<std::uint64_t>(headerBytes, SELFMAG)) != 0) return {};
  // The loader takes a file of another machine for a missing one and goes on searching.
  if (std::optional<ElfCheck> other = OtherKind(header, headerBytes)) return std::move(*other);
  if (size < sizeof header) return CutBefore("its ELF header", sizeof header, 0, size);
  if (header.e_phentsize != sizeof(Elf64_Phdr)) {
    return Refuse("its program headers are " + std::to_string(header.e_phentsize) + " bytes each, not " +
                  std::to_string(sizeof(Elf64_Phdr)));
  }

  std::uint64_t tableEnd = 0;
  const std::uint64_t tableBytes = std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  if (!Add(header.e_phoff, tableBytes, tableEnd) || tableEnd > size) {
    return CutBefore("its program headers", tableBytes, header.e_phoff, size);
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!read(header.e_phoff, std::as_writable_bytes(std::span(segments)))) return Refuse("the file cannot be read");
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
  if (std::optional<ElfCheck> disagreement = Disagreement(segments, pageSize)) return std::move(*disagreement);
  return {ElfVerdict::Whole, {}};
}

ElfCheck CheckElfImage(std::span<const std::byte> image) {
  return CheckElfImage(
      image.size(),
      [image](std::uint64_t offset, std::span<std::byte> bytes) {
        if (offset > image.size() || bytes.size() > image.size() - offset) return false;
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
        return true;
      },
      LoaderPageSize());
}

}  // namespace pal::detail
