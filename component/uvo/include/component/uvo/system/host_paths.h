#pragma once
// Folder services of the framework's host, asked from the service locator. The framework only
// calls them; the host (or a stand-in for it) registers them.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>

namespace uvo {

// The folder where framework services keep their files.
struct IFolderProvider : IObject {
  static constexpr iid_t Iid = 0x61465DCF;
  virtual result_t GetFolder(types::u16string_t* folder) = 0;

 protected:
  ~IFolderProvider() = default;
};

// Expands the host's path variables ("%Data%", ...) in a text.
struct IPathVariableExpander : IObject {
  static constexpr iid_t Iid = 0x6DD4BCBB;
  virtual result_t Expand(const char16_t* text, types::u16string_t* expanded) = 0;

 protected:
  ~IPathVariableExpander() = default;
};

}  // namespace uvo
