#pragma once
// The console's "UPDATES_FILES_BRIDGE" over a folder of a test's or a script's: a relative path
// names a file below it ('\' between names). Chunk sizes and answers can be set; every call is
// logged.

#include <QNPlugin/updates_files.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace console {

class UpdatesFilesBridge final : public QNPlugin::IUpdatesFilesBridge {
 public:
  // A new object with one reference over the folder.
  static UpdatesFilesBridge* Create(std::string folder);

  unsigned long AddRef() override;
  unsigned long Release() override;
  // "QNSTD::QNBaseQI" and "QNPlugin::IUpdatesFilesBridge".
  bool QueryInterface(const char* name, void** out) override;
  // At most the chunk size set (all of the capacity until set) from the offset; kChunkLast when
  // the file's end is reached. A missing file answers 3; a null buffer or count throws error 1183 of
  // "QNSTD"; an answer set with SetChunkAnswer replaces the real one (the bytes are still given).
  std::int32_t ReadChunk(const char16_t* path, std::uint32_t offset, void* buffer, std::uint32_t capacity,
                         std::uint32_t* delivered) override;
  // 0 for a file below the folder, else 3; an answer set with SetQueryAnswer replaces it.
  std::int32_t QueryFile(const char16_t* path, QNPlugin::UpdateFileInfo* info) override;

  void SetChunkSize(std::uint32_t size) { chunkSize_ = size; }
  // The answer of every later read (none: the real one); `count`, when set, the count given.
  void SetChunkAnswer(std::optional<std::int32_t> answer, std::optional<std::uint32_t> count = std::nullopt) {
    chunkAnswer_ = answer;
    chunkCount_ = count;
  }
  void SetQueryAnswer(std::optional<std::int32_t> answer) { queryAnswer_ = answer; }
  // Every later call throws error `code` of "QNSTD" (0 stops it).
  void SetFailure(std::int32_t code) { failure_ = code; }

  // The calls made, oldest first: "query PATH VERSION FLAGS SIZE", "read PATH OFFSET CAPACITY".
  const std::vector<std::string>& Calls() const noexcept { return calls_; }
  void ClearCalls() noexcept { calls_.clear(); }

 private:
  explicit UpdatesFilesBridge(std::string folder) : folder_(std::move(folder)) {}
  ~UpdatesFilesBridge() = default;
  // The file's path below the folder; empty for a path that leaves it.
  std::string FileOf(const char16_t* path) const;
  void ThrowIfFailing();

  std::atomic<unsigned long> references_{1};
  const std::string folder_;
  std::uint32_t chunkSize_ = 0;
  std::optional<std::int32_t> chunkAnswer_;
  std::optional<std::uint32_t> chunkCount_;
  std::optional<std::int32_t> queryAnswer_;
  std::int32_t failure_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace console
