#pragma once
// configuration.zcf: which module serves which service. One service a line, blank-separated:
//   <module file> <class id> <key> <interface id> [<interface id> ...]
// The module file is a name in the configuration's folder; numbers are decimal or "0x" hexadecimal,
// 32 bits. "#" starts a comment that runs to the line's end; blank lines count for nothing.

#include <component/uvo/rtl/object.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace marlet {

struct ConfigurationLine {
  std::u16string module;
  uvo::clsid_t classId = 0;
  std::uint32_t key = 0;
  std::vector<uvo::iid_t> interfaces;
};

// Larger files are refused before they are read.
inline constexpr std::size_t kMaximumConfigurationSize = 1 << 20;

// Appends the services of `text` to `lines`: 0, or eInvalidArgument for the first malformed line
// (its 1-based number in *failedLine) with `lines` unchanged; eOutOfMemory when memory runs out.
uvo::result_t ParseConfiguration(std::string_view text, std::vector<ConfigurationLine>& lines,
                                 std::size_t* failedLine = nullptr) noexcept;

}  // namespace marlet
