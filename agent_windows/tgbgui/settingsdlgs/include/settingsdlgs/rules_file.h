// The integrity-monitoring rules file as text: what the reader finds in a file's bytes, and the
// UTF-8 form the writer puts out. Both sides work on plain records, so that the exchange format
// is checked without the GUI or the settings model.
#pragma once

#include <quindle/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace product::ui::rules_file {

inline constexpr std::int32_t kOk = 0;

struct FileObject {
  std::u16string path;
  std::uint32_t isRecursive = 0;
  std::u16string fileName;
};

struct RegistryObject {
  std::u16string path;
  std::uint32_t isRecursive = 0;
  std::u16string valueName;
};

template <class Object>
struct Scope {
  std::vector<Object> includes;
  std::vector<Object> excludes;
};

// A rule as the file gives it; the Id attribute is never read.
struct Rule {
  std::u16string name;
  std::uint32_t isEnabled = 0;
  std::uint32_t severity = 0;
  Scope<FileObject> fileScope;
  Scope<RegistryObject> registryScope;
};

// The rules under Root/Rules, in document order. The bytes are UTF-8 with or without a byte-order
// mark; a character above U+FFFF may come as four bytes or as two three-byte surrogates, a lone
// surrogate reads as U+FFFD, and an overlong form makes the bytes no document. 0, or
// quindle::kErrInvalidRule for bytes that are no XML document (rules then empty). A document without
// Root/Rules holds no rules.
std::int32_t ReadRules(std::string_view bytes, std::vector<Rule>& rules);

// An attribute number: unsigned decimal between white space; anything else (a sign, another
// character, a value above 32 bits) gives 0.
std::uint32_t ParseNumber(std::u16string_view text) noexcept;

// The UTF-8 bytes of UTF-16 text, each unit converted on its own (a surrogate pair gives two
// three-byte sequences), appended to out.
void AppendUnitsAsUtf8(std::u16string_view text, std::string& out);
// The text with &, <, > and " as XML references, for an attribute value.
std::u16string EscapeAttribute(std::u16string_view text);

}  // namespace product::ui::rules_file
