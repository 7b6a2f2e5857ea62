#pragma once
// Small helpers that every part of the tool uses: narrow text and framework memory streams.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/io/io.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <pal/files.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ostinel::utils {

// The first character upper-cased by the global locale; the rest unchanged.
std::string Capitalize(const std::string& text);

// UTF-16 to the narrow text of the current locale. Throws std::bad_alloc when memory runs out and
// std::bad_cast for text the locale cannot represent.
std::string ToNarrow(std::u16string_view text);

// The narrow text of the current locale to UTF-16. Throws std::bad_alloc when memory runs out and
// std::bad_cast for bytes that are no text of the locale.
uvo::types::u16string_t ToWide(std::string_view text);

// A stream reading `bytes` in place: the vector must outlive it.
uvo::iface_ptr_t<uvo::IIO> MakeMemoryReader(const uvo::types::byte_vector_t& bytes);

// The whole content of `source`, read from its start.
uvo::types::byte_vector_t ReadAll(uvo::IIO& source);

// Manifests and configurations larger than this are refused before a byte is read.
inline constexpr std::uint64_t kMaxDocumentSize = std::uint64_t{256} << 20;

// Opens an existing file for reading (`access` and `attributes` as for uvo::CreateFileIO). Only a
// regular file is handed out: a pipe, socket or device is refused once opened, before anything is
// read from it, so that no read waits for a writer; so is a file larger than `maxSize`. The stream
// reads no further than the size the file had when it was opened, so that no read runs without
// end: a read that finds more or fewer bytes throws ostinel::Exception "File changed while read:
// ...", the stream's size stays that size, and it takes no writes. Throws the open's result code,
// or ostinel::Exception.
uvo::iface_ptr_t<uvo::IIO> OpenRegularFile(const uvo::types::u16string_t& path, std::uint32_t access,
                                           std::uint32_t attributes, std::uint64_t maxSize);

// Throws ostinel::Exception "the manifest is a symbolic link: <path>" when `path` (narrow) is one.
// Such a link is never followed: it would move the manifest, and the tree it describes, wherever it
// points, and a write through it would land there.
void RefuseManifestLink(const std::string& path);

// Call only inside a handler: the text of the exception being handled as the reason why `path`
// could not be read or written, saying so when it is a folder (Windows only denies access then).
std::string CurrentFailureReason(const uvo::types::u16string_t& path);

// Replaces the content of `destination` with that of `source`. Returns the failing call's code, or
// eUnspecified when a write takes fewer bytes than it was given.
uvo::result_t CopyStream(uvo::IIO& source, uvo::IIO& destination);

}  // namespace ostinel::utils
