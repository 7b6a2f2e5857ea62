// Whether the system loader may be given a shared object's file. The loader maps each loadable
// segment over the file and trusts the program headers: a page past the file's end raises SIGBUS,
// and an address that lies in no mapped segment (the dynamic section's, the TLS image's, the range
// made read-only after relocation) is read or changed wherever it points. Such files, and files
// built for another machine (which the loader describes as missing), are refused before it sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace pal::detail {

enum class ElfVerdict {
  Whole,    // an ELF file of this machine whose headers hold together and lie within the file
  NotElf,   // no ELF file at all: the loader refuses it itself
  Refused,  // an ELF file the loader must not be given: `why` says what is wrong
};

struct ElfCheck {
  ElfVerdict verdict = ElfVerdict::NotElf;
  std::string why;  // for Refused
};

// Fills `bytes` from `offset` on; false when it cannot (a read error).
using ElfReader = std::function<bool(std::uint64_t offset, std::span<std::byte> bytes)>;

// Checks a file of `size` bytes read through `read`: the ELF header (class, byte order and machine
// this process's), the program headers and the file range of every segment, and that the program
// headers agree with each other as the loader maps them (pages of `pageSize` bytes): loaded segments
// ascend without sharing a page, each segment's sizes and alignment make sense, and the segments the
// loader or the runtime read through their addresses lie inside a loaded one. What the segments
// hold (the dynamic section's entries, symbols, relocations) is not looked at.
ElfCheck CheckElfImage(std::uint64_t size, const ElfReader& read, std::uint64_t pageSize);

// The same over bytes in memory, with this system's page size.
ElfCheck CheckElfImage(std::span<const std::byte> image);

// This system's page size, as the loader maps segments.
std::uint64_t LoaderPageSize() noexcept;

}  // namespace pal::detail
