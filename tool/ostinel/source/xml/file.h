#pragma once
// Manifests and generation configurations as XML files.

#include "exception.h"
#include "istorage.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostinel::xml {

// An error in XML content: "Can't process XML content ( line <row>, symbol <column> ): <message>",
// the location left out when both are 0.
class Exception : public uvo::ExceptionBase<Exception, ostinel::Exception> {
 public:
  Exception(const char* file, int line, const std::string& message, int row = 0, int column = 0);
};

// Holds nothing: every call parses or prints a document of its own.
class File : public IStorage {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // A missing configuration file is not created: the load fails with the open's result. The
  // loads read regular files of up to utils::kMaxDocumentSize bytes only.
  void LoadConfig(const std::string& path, manifest::Configuration& configuration) override;
  // Reads the current form and the older "IntegrityManifest" form.
  void LoadManifest(const std::string& path, manifest::Manifest& manifest) override;
  void ParseManifest(const uvo::types::byte_vector_t& content, manifest::Manifest& manifest) override;
  // Writes a temporary file beside `path` (uvo::file::ReplacementFile) and renames it over
  // `path`: a failure leaves an existing file whole and names `path` in its message. A manifest
  // larger than the loads take is refused before anything is written.
  void StoreManifest(const std::string& path, const manifest::Manifest& manifest) override;
};

// The text that StoreManifest writes: no declaration, four blanks per level, "\n" line breaks.
std::string PrintManifest(const manifest::Manifest& manifest);

// The steps of the file operations, for a caller that keeps the text in between: LoadManifest is
// ParseManifestText(ReadManifestText(path)), StoreManifest WriteManifestText(path, PrintManifest).
std::string ReadManifestText(const std::string& path);
void ParseManifestText(std::string_view text, manifest::Manifest& manifest);
void WriteManifestText(const std::string& path, std::string_view text);

// The manifest that reading PrintManifest(manifest) into an empty one gives, found without
// printing or parsing; none when it cannot tell so cheaply (a text outside printable ASCII or with
// a character that XML escapes).
std::optional<manifest::Manifest> ReadBack(const manifest::Manifest& manifest);

}  // namespace ostinel::xml
