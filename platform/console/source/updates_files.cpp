/*
 * Serves the files below one folder as chunk reads and existence queries, with answers a test can
 * override. Both calls log themselves first, then throw the failure that is set, and only then
 * look at the disk, so a failing call still shows in the log. FileOf turns the caller's path into
 * a disk path; its empty result means a refused path, which is answered like a missing file. A
 * read applies its overrides last, a query before it looks for the file.
 */
#include "updates_files.h"
#include "counted_object.h"

#include <mostrel/qnerr.h>

#include <component/uvo/text/utf8.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace console {
namespace {

constexpr std::int32_t kUnavailable = 3;

}  // namespace

UpdatesFilesBridge* UpdatesFilesBridge::Create(std::string folder) { return new UpdatesFilesBridge(std::move(folder)); }

unsigned long UpdatesFilesBridge::AddRef() { return ++references_; }

unsigned long UpdatesFilesBridge::Release() {
  // Kept in a local because no member may be read once the object has deleted itself.
  const unsigned long left = --references_;
  if (left == 0) delete this;
  return left;
}

bool UpdatesFilesBridge::QueryInterface(const char* name, void** out) {
  return AnswerQuery<QNPlugin::IUpdatesFilesBridge>(this, "QNPlugin::IUpdatesFilesBridge", name, out);
}

std::string UpdatesFilesBridge::FileOf(const char16_t* path) const {
  std::string relative;
  if (path == nullptr || uvo::text::Utf16ToUtf8(std::u16string_view(path), relative) < 0) return {};
  std::string file = folder_;
  std::string_view rest = relative;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\\');
    const std::string_view part = rest.substr(0, end);
    // An empty part refuses a leading or doubled '\', while one trailing '\' passes because the
    // loop ends first. A '/' inside a part is refused since the disk would split there, which
    // could hide a ".." from this check.
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos) return {};
    file += '/';
    file += part;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return relative.empty() ? std::string() : file;
}

void UpdatesFilesBridge::ThrowIfFailing() {
  if (failure_ != 0) QNERR_throwError("QNSTD", failure_, __FILE__, __LINE__, QNPlugin::kUpdatesFilesBridgeName);
}

std::int32_t UpdatesFilesBridge::ReadChunk(const char16_t* path, std::uint32_t offset, void* buffer,
                                           std::uint32_t capacity, std::uint32_t* delivered) {
  std::string text;
  if (path != nullptr) static_cast<void>(uvo::text::Utf16ToUtf8(std::u16string_view(path), text));
  calls_.push_back("read " + text + " " + std::to_string(offset) + " " + std::to_string(capacity));
  ThrowIfFailing();
  if (buffer == nullptr || delivered == nullptr) QNERR_throwError("QNSTD", QNSTD::STDE_BADPARAM, __FILE__, __LINE__, u"buffer");
  *delivered = 0;
  const std::string file = FileOf(path);
  std::ifstream in(file, std::ios::binary);
  std::int32_t answer = kUnavailable;
  if (!file.empty() && in) {
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Clamping keeps the subtraction below from wrapping when the offset lies past the end; such a
    // read gives 0 bytes and kChunkLast. With 10 bytes and a chunk size of 4, offsets 0 and 4 give
    // 4 bytes and kChunkMore, offset 8 gives 2 and kChunkLast.
    const std::size_t start = std::min<std::size_t>(offset, bytes.size());
    const std::size_t wanted = chunkSize_ != 0 ? std::min(capacity, chunkSize_) : capacity;
    const std::size_t count = std::min(wanted, bytes.size() - start);
    if (count != 0) std::memcpy(buffer, bytes.data() + start, count);
    *delivered = static_cast<std::uint32_t>(count);
    answer = start + count >= bytes.size() ? QNPlugin::kChunkLast : QNPlugin::kChunkMore;
  }
  // Changes only the number reported, which may then differ from the bytes copied above.
  if (chunkCount_) *delivered = *chunkCount_;
  return chunkAnswer_ ? *chunkAnswer_ : answer;
}

std::int32_t UpdatesFilesBridge::QueryFile(const char16_t* path, QNPlugin::UpdateFileInfo* info) {
  std::string text;
  if (path != nullptr) static_cast<void>(uvo::text::Utf16ToUtf8(std::u16string_view(path), text));
  std::string record = "query " + text;
  if (info != nullptr) {
    for (const auto value : {std::uint64_t{info->version}, std::uint64_t{info->flags}, std::uint64_t{info->size}}) {
      record += ' ';
      record += std::to_string(value);
    }
  }
  calls_.push_back(std::move(record));
  ThrowIfFailing();
  if (queryAnswer_) return *queryAnswer_;
  const std::string file = FileOf(path);
  return !file.empty() && std::ifstream(file, std::ios::binary) ? 0 : kUnavailable;
}

}  // namespace console
