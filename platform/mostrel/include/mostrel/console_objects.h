#pragma once
// The console's objects over the library, as a console host hands them to the plug-in: a
// settings storage in memory and the server-views proxy. Library `mostrel_console`, which
// only the console host and tests link; the storage's extra operations are its test hooks.

#include <mostrel/qnguicalls.h>
#include <mostrel/qnpar.h>
#include <mostrel/qnprss.h>
#include <mostrel/qnsrvview.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mostrel {

// A key of the storage: a product key (empty version and section), a version key (empty
// section) or a section. Compared exactly.
struct SectionKey {
  std::u16string product;
  std::u16string version;
  std::u16string section;
  auto operator<=>(const SectionKey&) const = default;
};

// One call of a storage operation: its name ("ReadSection", "WriteSection", "CreateSection",
// "Operation4" ...) and, for the three named ones, the texts it was called with.
struct StorageCall {
  std::string operation;
  std::u16string product;
  std::u16string version;
  std::u16string section;
  bool operator==(const StorageCall&) const = default;
};

// The console's settings storage: sections held in memory as deep copies.
// - ReadSection answers a new deep copy. A missing section throws 1186 when its version key
//   exists and 1125 when not.
// - CreateSection makes the key (and the keys above it that are missing); an existing key
//   throws 1124.
// - WriteSection stores a deep copy, making the keys as needed; a read-only storage throws 1184.
// - Operations 4 to 15 are logged and do nothing.
// Errors are of module "QNPRSS"; a null or empty product, or a read or write without a version
// or section, throws 1182 of "QNSTD". The object is locked: several threads may call it.
class MemorySettingsStorage : public QNPRSS::SettingsStorage {
 public:
  virtual void SetReadOnly(bool read_only) = 0;
  virtual bool IsReadOnly() const = 0;

  // The next call of `operation` (a name as StorageCall gives it) throws error `id` of module
  // "QNPRSS" instead of doing its work; the call after it works again. An unknown name throws
  // 1182 of "QNSTD".
  virtual void FailNextCall(const char* operation, std::int32_t id) = 0;

  // Every call of operations 3 to 15 (failed ones too), oldest first.
  virtual std::vector<StorageCall> GetCalls() const = 0;
  virtual void ClearCalls() = 0;

  // Visits every key in order (a product key before its versions, a version key before its
  // sections); `params` is the section's container, borrowed for the visit, or null for a
  // product or version key. The visitor may call the storage.
  virtual void ForEachKey(
      const std::function<void(const SectionKey& key, const QNPAR::Params* params)>& visit) const = 0;
  // Puts a key as ForEachKey gives it, with the keys above it: a section takes a deep copy of
  // `params` (null: an empty section); `params` of a product or version key is not looked at.
  // Works on a read-only storage too.
  virtual void PutKey(const SectionKey& key, const QNPAR::Params* params) = 0;
  // Removes every key.
  virtual void ClearKeys() = 0;

 protected:
  ~MemorySettingsStorage() = default;
};

// A new empty, writable storage with one reference for the caller.
void CreateMemorySettingsStorage(MemorySettingsStorage** out);

// One call of GetSrvView as the proxy received it.
struct SrvViewQuery {
  std::u16string view;
  std::u16string filter;
  std::vector<std::u16string> fields;
  std::int32_t start = 0;
  std::int32_t lifetime = 0;
  bool operator==(const SrvViewQuery&) const = default;
};

// The console's server views over records the test sets. Every query answers an accessor over
// the same records (unless set to answer none); a page [start, end) brings the records in that
// range, at most the page limit of them. The proxy keeps a reference to every page, array and
// record element it handed out, so that a test can ask which of them the caller still holds.
// Not locked: one thread at a time.
class ServerViews : public QNSRVVIEW::SrvViewProxy {
 public:
  // A deep copy of `record` appended to the records.
  virtual void AddRecord(const QNPAR::Params* record) = 0;
  virtual void ClearRecords() = 0;
  // Queries answer no accessor while set.
  virtual void SetNoResult(bool none) = 0;
  // A page brings at most `limit` records (0: an empty page).
  virtual void SetPageLimit(std::size_t limit) = 0;
  // The request of page number `page` (1 for a query's first) runs `hook` first: a hook that
  // throws fails the request, one that returns lets it go on (it may change the settings above).
  virtual void FailPage(std::size_t page, std::function<void()> hook) = 0;

  // Every query, oldest first.
  virtual std::vector<SrvViewQuery> GetQueries() const = 0;
  // Events in order: "page <start> <end>" for each page request, "accessor released" when an
  // accessor is freed.
  virtual std::vector<std::string> GetEvents() const = 0;
  // What the caller still holds of what the proxy handed out: "page <start> <end>",
  // "array <start> <end>", "record <index>".
  virtual std::vector<std::string> HeldByCaller() const = 0;
  // Forgets queries, events and the pages handed out.
  virtual void ClearLog() = 0;

 protected:
  ~ServerViews() = default;
};

// A new server-views proxy with one reference for the caller.
void CreateSrvViewProxy(QNSRVVIEW::SrvViewProxy** out);
void CreateServerViews(ServerViews** out);

// One GUI call as the console was asked for it.
struct GuiCallRecord {
  std::u16string name;
  bool withInput = false;
  std::uint32_t timeoutMs = 0;
  bool operator==(const GuiCallRecord&) const = default;
};

// The console's GUI calls: each name answers the code and a deep copy of the output parameters a
// test set for it (a name without an answer: code -1, no output); every call is logged. Locked:
// several threads may call it.
class MemoryGuiCalls : public QNGUICALLS::GuiCalls {
 public:
  // `output` null: the call gives no output parameters.
  virtual void SetAnswer(const char16_t* name, std::int32_t code, const QNPAR::Params* output) = 0;
  virtual std::vector<GuiCallRecord> GetCalls() const = 0;

 protected:
  ~MemoryGuiCalls() = default;
};

// New GUI calls with one reference for the caller.
void CreateMemoryGuiCalls(MemoryGuiCalls** out);

}  // namespace mostrel
