#pragma once
// How the generate and verify actions name a record in their traces and messages: the kind word,
// then the narrow key when there is one.

#include "item_kind.h"
#include "manifest/manifest.h"
#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/text/conversion.h>

#include <boost/format.hpp>

#include <string>

namespace ostinel::action {

namespace detail {
inline std::string Describe(const char* kind, const manifest::Text& key) {
  return key.empty() ? std::string(kind) : std::string(kind) + " " + utils::ToNarrow(key.view());
}
}  // namespace detail

inline std::string Describe(const manifest::EnvironmentInfo& record) {
  return detail::Describe(KindWord(ItemKind::Environment), record.key);
}
inline std::string Describe(const manifest::FileInfo& record) {
  return detail::Describe(KindWord(ItemKind::File), record.path);
}
inline std::string Describe(const manifest::FileDirInfo& record) {
  return detail::Describe(KindWord(ItemKind::FileDir), record.path);
}
inline std::string Describe(const manifest::RegistryInfo& record) {
  return detail::Describe(KindWord(ItemKind::Registry), record.path);
}
inline std::string Describe(const manifest::RegistryValueInfo& record) {
  return detail::Describe(KindWord(ItemKind::RegistryValue), record.name);
}

// A record that failed as a whole: `format` holds "%1%" for the kind word and "%2%" for the key;
// `file` is the caller's UVO_SOURCE_FILE.
[[noreturn]] inline void ThrowCheckFailed(const char* file, int line, const char* format, ItemKind kind,
                                          const std::string& key) {
  uvo::CheckFailedException error(file, line);
  error.Description() += uvo::text::MultiByteToWide((boost::format(format) % KindWord(kind) % key).str());
  throw error;
}

}  // namespace ostinel::action
