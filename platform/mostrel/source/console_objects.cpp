/*
 * Keeps settings sections, server view records and answers to GUI calls in memory behind the
 * library's interfaces, and logs how callers use them. The settings storage and the GUI calls
 * guard their data with a lock of their own; the view proxy shares one unlocked state with its
 * accessors. Containers handed in are stored as duplicates, so later changes to the caller's
 * container do not reach them. The functions at the end create the objects, whose first reference
 * belongs to the caller.
 */
#include <mostrel/console_objects.h>

#include "library_object.h"

#include <component/uvo/rtl/ref.h>

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

namespace mostrel {
namespace {

using uvo::Ref;

// The operations that the storage logs and may fail, by slot from 3 on.
constexpr std::array<std::string_view, 13> kOperations = {
    "ReadSection", "Operation4",  "Operation5",  "Operation6",  "WriteSection", "Operation8", "CreateSection",
    "Operation10", "Operation11", "Operation12", "Operation13", "Operation14",  "Operation15"};

// The index is the slot less 3: "WriteSection" in slot 7 gives 4. Names are compared exactly and
// an unknown one raises STDE_BADPARAM. The literal indexes passed to Enter and EnterUnnamed must
// follow the table's order.
std::size_t OperationIndex(std::string_view operation) {
  for (std::size_t i = 0; i < kOperations.size(); ++i)
    if (kOperations[i] == operation) return i;
  Raise(QNSTD::STDE_BADPARAM);
}

[[noreturn]] void RaiseStorageError(std::int32_t code, const std::u16string& param) {
  QNERR_throwError("QNPRSS", code, __FILE__, __LINE__, param.c_str());
}

// The key's path for error texts: its non-empty parts joined by backslashes.
std::u16string PathOf(const SectionKey& key) {
  std::u16string path = key.product;
  for (const std::u16string* part : {&key.version, &key.section})
    if (!part->empty()) path.append(u"\\").append(*part);
  return path;
}

std::u16string TextOf(const char16_t* text) {
  // Null is refused rather than read as empty, because an empty version or section has a meaning
  // of its own.
  if (text == nullptr) Raise(QNSTD::STDE_BADPARAM);
  return text;
}

// Keys form three levels: product, product and version, and all three parts. A key with a section
// holds a container, the upper levels hold null, and a key's upper levels are present whenever it
// is. Put and its callers keep this, and ReadSection relies on it.
class MemorySettingsStorageImpl final : public RefCounted<MemorySettingsStorageImpl, MemorySettingsStorage> {
 public:
  bool QueryInterface(const char* name, void** out) override {
    return AnswerQuery(this, "QNPRSS::SettingsStorage", name, out, __FILE__, __LINE__);
  }

  void ReadSection(const char16_t* product, const char16_t* version, const char16_t* section,
                   QNPAR::Params** out) override {
    const tsa::Lock guard(lock_);
    // Entering comes before the check of `out`, so a call with a null `out` is still logged and
    // still uses up an armed failure.
    const SectionKey key = Enter(0, product, version, section);
    CheckOut(out);
    if (key.version.empty() || key.section.empty()) Raise(QNSTD::STDE_BADPARAM);
    const auto found = keys_.find(key);
    if (found == keys_.end()) {
      // Tells a missing section from a missing version: with only A\1\S written, A\1\T gives
      // PRSSE_NO_SECTION and A\2\S gives PRSSE_KEY_NOT_FOUND.
      const bool has_version = keys_.contains(SectionKey{key.product, key.version, {}});
      RaiseStorageError(has_version ? QNPRSS::PRSSE_NO_SECTION : QNPRSS::PRSSE_KEY_NOT_FOUND, PathOf(key));
    }
    // Not null, since section keys hold a container. The caller gets a duplicate, not the stored
    // container.
    found->second->Duplicate(out);
  }

  void WriteSection(const char16_t* product, const char16_t* version, const char16_t* section,
                    QNPAR::Params* params) override {
    const tsa::Lock guard(lock_);
    const SectionKey key = Enter(4, product, version, section);
    if (params == nullptr || key.version.empty() || key.section.empty()) Raise(QNSTD::STDE_BADPARAM);
    if (read_only_) RaiseStorageError(QNPRSS::PRSSE_READ_ONLY, PathOf(key));
    // The duplicate is made before the map is touched; if that throws, the old section stays as it
    // was.
    Ref<QNPAR::Params> copy;
    params->Duplicate(copy.put());
    Put(key, std::move(copy));
  }

  void CreateSection(const char16_t* product, const char16_t* version, const char16_t* section) override {
    const tsa::Lock guard(lock_);
    SectionKey key = Enter(6, product, version, section);
    // An empty version or section names the level above.
    if (key.version.empty()) key.section.clear();
    // Upper levels that Put made count too: after a write of A\1\S, creating A\1 raises
    // PRSSE_KEY_EXISTS.
    if (keys_.contains(key)) RaiseStorageError(QNPRSS::PRSSE_KEY_EXISTS, PathOf(key));
    Ref<QNPAR::Params> empty;
    // A section starts with an empty container, not null, because ReadSection calls Duplicate on
    // it unchecked.
    if (!key.section.empty()) QNPAR_CreateParams(empty.put());
    Put(key, std::move(empty));
  }

  // These operations read none of their arguments: they log a record with the name alone and
  // return, unless a failure is armed for them.
  void Operation4(const void*, const void*, const void*, const void*) override { EnterUnnamed(1); }
  void Operation5(const void*, const void*, const void*, const void*) override { EnterUnnamed(2); }
  void Operation6(const void*, const void*, const void*, const void*) override { EnterUnnamed(3); }
  void Operation8(const void*, const void*, const void*, const void*) override { EnterUnnamed(5); }
  void Operation10(const void*, const void*, const void*) override { EnterUnnamed(7); }
  void Operation11(const void*) override { EnterUnnamed(8); }
  void Operation12(const void*, const void*, const void*) override { EnterUnnamed(9); }
  void Operation13(const void*, const void*, const void*, const void*, const void*) override { EnterUnnamed(10); }
  void Operation14(const void*, const void*, const void*, const void*) override { EnterUnnamed(11); }
  void Operation15(const void*, const void*, const void*, const void*, const void*) override { EnterUnnamed(12); }

  void SetReadOnly(bool read_only) override {
    const tsa::Lock guard(lock_);
    read_only_ = read_only;
  }
  bool IsReadOnly() const override {
    const tsa::Lock guard(lock_);
    return read_only_;
  }

  void FailNextCall(const char* operation, std::int32_t id) override {
    if (operation == nullptr) Raise(QNSTD::STDE_BADPARAM);
    const std::size_t index = OperationIndex(operation);
    const tsa::Lock guard(lock_);
    // One failure per operation: arming again before the call replaces the id, and ThrowInjected
    // removes it when it fires.
    failures_[index] = id;
  }

  std::vector<StorageCall> GetCalls() const override {
    const tsa::Lock guard(lock_);
    return calls_;
  }
  void ClearCalls() override {
    const tsa::Lock guard(lock_);
    calls_.clear();
  }

  // `visit` gets null for product and version keys. Changes it makes to the storage do not show in
  // the walk under way.
  void ForEachKey(const std::function<void(const SectionKey&, const QNPAR::Params*)>& visit) const override {
    // Stored containers never change (a write stores a new copy), so a snapshot of the
    // references lets the visitor run unlocked.
    std::vector<std::pair<SectionKey, Ref<QNPAR::Params>>> snapshot;
    {
      const tsa::Lock guard(lock_);
      snapshot.assign(keys_.begin(), keys_.end());
    }
    for (const auto& [key, params] : snapshot) visit(key, params.get());
  }

  // Stores a key directly: the call is not logged, meets no armed failure and does not look at the
  // read-only flag. An existing section is replaced; a null `params` gives an empty container, and
  // for a product or version key `params` is not used.
  void PutKey(const SectionKey& key, const QNPAR::Params* params) override {
    if (key.product.empty()) Raise(QNSTD::STDE_BADPARAM);
    SectionKey level = key;
    if (level.version.empty()) level.section.clear();
    Ref<QNPAR::Params> copy;
    if (!level.section.empty()) {
      if (params != nullptr)
        params->Duplicate(copy.put());
      else
        QNPAR_CreateParams(copy.put());
    }
    const tsa::Lock guard(lock_);
    Put(level, std::move(copy));
  }

  void ClearKeys() override {
    const tsa::Lock guard(lock_);
    keys_.clear();
  }

 private:
  // Logs the call of operation `index` (from slot 3 on) and throws its injected failure.
  void EnterUnnamed(std::size_t index) {
    // Takes the lock itself, unlike Enter, so its callers must not hold it.
    const tsa::Lock guard(lock_);
    calls_.push_back(StorageCall{std::string(kOperations[index]), {}, {}, {}});
    ThrowInjected(index);
  }
  // Logs first, then throws an armed failure, then checks the arguments, so a refused call is in
  // the log too. An empty version or section passes, as CreateSection accepts them; ReadSection
  // and WriteSection check for themselves.
  SectionKey Enter(std::size_t index, const char16_t* product, const char16_t* version, const char16_t* section)
      TSA_REQUIRES(lock_) {
    // Null is logged as empty text, because TextOf would raise before the call is in the log.
    StorageCall call{std::string(kOperations[index]), product != nullptr ? product : u"",
                     version != nullptr ? version : u"", section != nullptr ? section : u""};
    calls_.push_back(call);
    ThrowInjected(index);
    SectionKey key{TextOf(product), TextOf(version), TextOf(section)};
    if (key.product.empty()) Raise(QNSTD::STDE_BADPARAM);
    return key;
  }
  void ThrowInjected(std::size_t index) TSA_REQUIRES(lock_) {
    const auto armed = failures_.find(index);
    if (armed == failures_.end()) return;
    // The id is copied and the entry erased before raising, since erasing ends the iterator and
    // raising does not return. The next call then goes through.
    const std::int32_t id = armed->second;
    failures_.erase(armed);
    RaiseStorageError(id, std::u16string(kOperations[index].begin(), kOperations[index].end()));
  }
  // Stores `params` under `key` (null for a product or version key) and makes the keys above.
  void Put(const SectionKey& key, Ref<QNPAR::Params> params) TSA_REQUIRES(lock_) {
    // try_emplace leaves existing keys alone. Storing A\1\S in an empty map leaves three keys: A,
    // A\1 and A\1\S.
    keys_.try_emplace(SectionKey{key.product, {}, {}});
    if (!key.version.empty()) keys_.try_emplace(SectionKey{key.product, key.version, {}});
    keys_[key] = std::move(params);
  }

  mutable tsa::Mutex lock_;
  bool read_only_ TSA_GUARDED_BY(lock_) = false;
  std::map<SectionKey, Ref<QNPAR::Params>> keys_ TSA_GUARDED_BY(lock_);
  std::map<std::size_t, std::int32_t> failures_ TSA_GUARDED_BY(lock_);
  std::vector<StorageCall> calls_ TSA_GUARDED_BY(lock_);
};

// The references an object has beside the caller's: AddRef answers the new count.
unsigned long ReferencesOf(QNSTD::QNBase* object) {
  // AddRef counts its own reference: an object with two references answers 3, which gives 2.
  const unsigned long count = object->AddRef() - 1;
  object->Release();
  return count;
}

std::string RangeText(const char* what, std::int32_t start, std::int32_t end) {
  return std::string(what) + " " + std::to_string(start) + " " + std::to_string(end);
}

// What the proxy and its accessors share: the accessors outlive neither the records nor the log.
struct ServerViewsState {
  // Keeps references to a page handed out, its array and its records, so HeldByCaller can later
  // tell from the counts what the caller still holds.
  struct Page {
    std::int32_t start = 0;
    std::int32_t end = 0;
    Ref<QNPAR::Params> page;
    Ref<QNPAR::Value> array;
    std::vector<std::pair<std::size_t, Ref<QNPAR::Value>>> records;
  };

  std::vector<Ref<QNPAR::Params>> records;
  bool no_result = false;
  std::size_t page_limit = static_cast<std::size_t>(-1);
  // By page number within a query, counted from 1.
  std::map<std::size_t, std::function<void()>> failures;
  std::vector<SrvViewQuery> queries;
  std::vector<std::string> events;
  std::vector<Page> pages;
  std::size_t pages_of_query = 0;
};

class ResultAccessorImpl final : public RefCounted<ResultAccessorImpl, QNSRVVIEW::ResultAccessor> {
 public:
  explicit ResultAccessorImpl(std::shared_ptr<ServerViewsState> state) : state_(std::move(state)) {}
  ~ResultAccessorImpl() { state_->events.emplace_back("accessor released"); }

  std::int32_t GetRecordsCount() override { return static_cast<std::int32_t>(state_->records.size()); }

  // Answers the records from `start` up to but not including `end`, fewer when they run out or the
  // page limit cuts in. A start past the last record gives an empty page, not an error.
  void GetRecordsRange(std::int32_t start, std::int32_t end, QNPAR::Params** out) override {
    CheckOut(out);
    *out = nullptr;
    ServerViewsState& state = *state_;
    state.events.push_back(RangeText("page", start, end));
    // GetSrvView resets the count, which all accessors of a proxy share. The entry stays, so the
    // same page number fails in later queries too. If the function returns, the page is built as
    // usual.
    const auto failure = state.failures.find(++state.pages_of_query);
    if (failure != state.failures.end()) failure->second();
    if (start < 0 || end < start) Raise(QNSTD::STDE_BADPARAM);

    const std::size_t first = std::min(static_cast<std::size_t>(start), state.records.size());
    // With 10 records and a limit of 3, a range of 4 to 9 gives first 4 and last min(9, 10, 4 + 3)
    // = 7, so records 4, 5 and 6. Capping the limit by the record count keeps the sum from
    // overflowing when there is no limit.
    const std::size_t last =
        std::min({static_cast<std::size_t>(end), state.records.size(), first + std::min(state.page_limit, state.records.size())});
    Ref<QNPAR::ValuesFactory> factory;
    QNPAR_CreateValuesFactory(factory.put());
    Ref<QNPAR::ArrayValue> array;
    factory->CreateArrayValue(array.put());
    array->SetSize(last - first);
    ServerViewsState::Page page{start, end, nullptr, nullptr, {}};
    for (std::size_t i = first; i < last; ++i) {
      Ref<QNPAR::Params> copy;
      state.records[i]->Duplicate(copy.put());
      Ref<QNPAR::ParamsValue> element;
      QNPAR::CreateValue(copy.get(), element.put());
      array->SetAt(i - first, element.get());
      // The second lasting reference beside the array's; HeldByCaller counts on exactly these two.
      page.records.emplace_back(i, Ref<QNPAR::Value>(element.get()));
    }
    QNPAR_CreateParams(page.page.put());
    page.page->AddValue(QNSRVVIEW::kIteratorArray, array.get());
    page.array = Ref<QNPAR::Value>(array.get());
    page.page.CopyTo(out);
    state.pages.push_back(std::move(page));
  }

 private:
  std::shared_ptr<ServerViewsState> state_;
};

class ServerViewsImpl final : public RefCounted<ServerViewsImpl, ServerViews> {
 public:
  bool QueryInterface(const char* name, void** out) override {
    return AnswerQuery(this, "QNSRVVIEW::SrvViewProxy", name, out, __FILE__, __LINE__);
  }

  // Records the query and hands out an accessor over all records: the filter, fields, start and
  // lifetime select nothing. A null text raises before the query is logged.
  void GetSrvView(const char16_t* view, const char16_t* filter, const QNSTD::WstrArray& fields, std::int32_t start,
                  std::int32_t lifetime, QNSRVVIEW::ResultAccessor** out) override {
    CheckOut(out);
    *out = nullptr;
    SrvViewQuery query{TextOf(view), TextOf(filter), {}, start, lifetime};
    for (std::size_t i = 0; i < fields.count; ++i) query.fields.emplace_back(TextOf(fields.items[i]));
    state_->queries.push_back(std::move(query));
    state_->pages_of_query = 0;
    // Without a result `out` stays null and no error is raised.
    if (!state_->no_result) *out = new ResultAccessorImpl(state_);
  }

  void AddRecord(const QNPAR::Params* record) override {
    if (record == nullptr) Raise(QNSTD::STDE_BADPARAM);
    Ref<QNPAR::Params> copy;
    record->Duplicate(copy.put());
    state_->records.push_back(std::move(copy));
  }
  void ClearRecords() override { state_->records.clear(); }
  void SetNoResult(bool none) override { state_->no_result = none; }
  void SetPageLimit(std::size_t limit) override { state_->page_limit = limit; }
  void FailPage(std::size_t page, std::function<void()> raise) override { state_->failures[page] = std::move(raise); }

  std::vector<SrvViewQuery> GetQueries() const override { return state_->queries; }
  std::vector<std::string> GetEvents() const override { return state_->events; }

  // The proxy holds one reference to each object; a page holds its array, an array its records.
  std::vector<std::string> HeldByCaller() const override {
    std::vector<std::string> held;
    for (const ServerViewsState::Page& page : state_->pages) {
      // A page is expected to have 1 reference, an array or a record 2; a record with a count of 3
      // is thus held once by the caller.
      if (ReferencesOf(page.page.get()) > 1) held.push_back(RangeText("page", page.start, page.end));
      if (ReferencesOf(page.array.get()) > 2) held.push_back(RangeText("array", page.start, page.end));
      for (const auto& [index, record] : page.records)
        if (ReferencesOf(record.get()) > 2) held.push_back("record " + std::to_string(index));
    }
    return held;
  }
  // Pages dropped here are no longer watched by HeldByCaller. Records, page limit, failures and
  // the page count stay.
  void ClearLog() override {
    state_->queries.clear();
    state_->events.clear();
    state_->pages.clear();
  }

 private:
  std::shared_ptr<ServerViewsState> state_ = std::make_shared<ServerViewsState>();
};

class CallResultImpl final : public RefCounted<CallResultImpl, QNGUICALLS::CallResult> {
 public:
  CallResultImpl(std::int32_t code, Ref<QNPAR::Params> output) : code_(code), output_(std::move(output)) {}

  bool QueryInterface(const char* name, void** out) override {
    return AnswerQuery(this, "QNGUICALLS::CallResult", name, out, __FILE__, __LINE__);
  }
  std::int32_t GetResultCode() override { return code_; }
  void GetOutData(QNPAR::Params** out) override {
    CheckOut(out);
    // Repeated calls hand out the same container, not duplicates.
    output_.CopyTo(out);
  }

 private:
  std::int32_t code_;
  Ref<QNPAR::Params> output_;
};

class MemoryGuiCallsImpl final : public RefCounted<MemoryGuiCallsImpl, MemoryGuiCalls> {
 public:
  bool QueryInterface(const char* name, void** out) override {
    return AnswerQuery(this, "QNGUICALLS::GuiCalls", name, out, __FILE__, __LINE__);
  }

  void Call(const char16_t* name, QNPAR::Params* input, std::uint32_t timeoutMs,
            QNGUICALLS::CallResult** result) override {
    CheckOut(result);
    const std::u16string call = TextOf(name);
    // The code for a name that has no answer set; the output is then empty.
    std::int32_t code = -1;
    Ref<QNPAR::Params> output;
    {
      const tsa::Lock guard(lock_);
      // Of the input only its presence is kept, and the timeout is recorded but not waited for.
      calls_.push_back({call, input != nullptr, timeoutMs});
      const auto answer = answers_.find(call);
      if (answer != answers_.end()) {
        code = answer->second.code;
        // Duplicated per call, so a caller that changes its output does not affect later answers.
        if (answer->second.output) answer->second.output->Duplicate(output.put());
      }
    }
    *result = new CallResultImpl(code, std::move(output));
  }

  void SetAnswer(const char16_t* name, std::int32_t code, const QNPAR::Params* output) override {
    Answer answer{code, {}};
    if (output != nullptr) output->Duplicate(answer.output.put());
    const tsa::Lock guard(lock_);
    answers_[TextOf(name)] = std::move(answer);
  }
  std::vector<GuiCallRecord> GetCalls() const override {
    const tsa::Lock guard(lock_);
    return calls_;
  }

 private:
  struct Answer {
    std::int32_t code;
    Ref<QNPAR::Params> output;
  };

  mutable tsa::Mutex lock_;
  std::map<std::u16string, Answer> answers_ TSA_GUARDED_BY(lock_);
  std::vector<GuiCallRecord> calls_ TSA_GUARDED_BY(lock_);
};

}  // namespace

void CreateMemoryGuiCalls(MemoryGuiCalls** out) {
  CheckOut(out);
  *out = new MemoryGuiCallsImpl;
}

void CreateMemorySettingsStorage(MemorySettingsStorage** out) {
  CheckOut(out);
  *out = new MemorySettingsStorageImpl;
}

void CreateSrvViewProxy(QNSRVVIEW::SrvViewProxy** out) {
  CheckOut(out);
  *out = new ServerViewsImpl;
}

void CreateServerViews(ServerViews** out) {
  CheckOut(out);
  *out = new ServerViewsImpl;
}

}  // namespace mostrel
