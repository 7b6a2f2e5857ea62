// Whether a shared object's file holds everything the system loader maps or reads from it. The
// loader maps each loadable segment over the file and reads the mapping; a page past the file's
// end then raises SIGBUS, so a cut file must be refused before the loader sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace pal::detail {

enum class ElfVerdict {
  Whole,    // a native ELF file that holds its header, program headers and every segment
  Foreign,  // no ELF file of this machine's class and byte order: the loader refuses it itself
  Cut,      // an ELF file that ends before something the loader maps or reads
};

struct ElfCheck {
  ElfVerdict verdict = ElfVerdict::Foreign;
  std::string why;  // for Cut: what lies past the end
};

// Fills `bytes` from `offset` on; false when it cannot (a read error).
using ElfReader = std::function<bool(std::uint64_t offset, std::span<std::byte> bytes)>;

// Checks a file of `size` bytes read through `read`: the ELF header (the first 64 bytes) and, for
// a 64-bit little-endian file, its program headers and the file range of every segment.
ElfCheck CheckElfImage(std::uint64_t size, const ElfReader& read);

// The same over bytes in memory.
ElfCheck CheckElfImage(std::span<const std::byte> image);

}  // namespace pal::detail
