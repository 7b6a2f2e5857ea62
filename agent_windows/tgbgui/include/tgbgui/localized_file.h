// Files per language (help, skins): the product's localization name and the search with the
// regional-to-plain fallback.
#pragma once

#include <component/uvo/types/basic_string.h>

namespace tgbgui {

// The product's "Localization" value (HKLM, 32-bit view). Throws uvo::CheckResultFailedException
// when it cannot be read.
uvo::types::u16string_t GetProductLocalization();

// The file under base\<language>\, trying a regional language ("de-DE") and then its plain
// language ("de"); the language is the product's, else the fallback. A language that is not one
// path component ("", ".", "..", or holding a separator) is not used: the product's counts as
// empty, a bad fallback answers false. `out` is the path found, or empty.
bool FindLocalizedFile(const uvo::types::u16string_t& base, const uvo::types::u16string_t& fallback,
                       const uvo::types::u16string_t& file, uvo::types::u16string_t& out);

}  // namespace tgbgui
