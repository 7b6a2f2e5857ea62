#pragma once
// Source file texts recorded by exceptions: the path as the build wrote it
// (relative to the project root), without the extension, in static storage.

#include <cstddef>

namespace uvo::detail {

template <std::size_t N>
struct SourceFileName {
  char text[N]{};

  consteval SourceFileName(const char (&path)[N]) {  // NOLINT: implicit by design
    std::size_t end = N - 1;
    for (std::size_t i = N - 1; i > 0; --i) {
      const char c = path[i - 1];
      if (c == '/' || c == '\\') break;
      if (c == '.') {
        end = i - 1;
        break;
      }
    }
    for (std::size_t i = 0; i < end; ++i) text[i] = path[i];
  }
};

// One static text per source file; the pointer stays valid for the process.
template <SourceFileName Name>
constexpr const char* StripSourceExtension() noexcept {
  return Name.text;
}

}  // namespace uvo::detail

// The current source file as exceptions record it, e.g.
// "component/uvo/source/system/source/root_factory_registry".
#define UVO_SOURCE_FILE (::uvo::detail::StripSourceExtension<__FILE__>())
