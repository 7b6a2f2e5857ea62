#include <mostrel/console_objects.h>

#include "library_object.h"

#include <component/uvo/rtl/iface_ptr.h>

#include <thread_safety/thread_safety.h>

#include <array>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

namespace mostrel {
namespace {

template <class T>
using Ref = uvo::iface_ptr_t<T>;

// The operations that the storage logs and may fail, by slot from 3 on.
constexpr std::array<std::string_view, 13> kOperations = {
    "ReadSection", "Operation4",  "Operation5",  "Operation6",  "WriteSection", "Operation8", "CreateSection",
    "Operation10", "Operation11", "Operation12", "Operation13", "Operation14",  "Operation15"};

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
  if (text == nullptr) Raise(QNSTD::STDE_BADPARAM);
  return text;
}

class MemorySettingsStorageImpl final : public RefCounted<MemorySettingsStorageImpl, MemorySettingsStorage> {
 public:
  bool QueryInterface(const char* name, void** out) override {
    return AnswerQuery(this, "QNPRSS::SettingsStorage", name, out, __FILE__, __LINE__);
  }

  void ReadSection(const char16_t* product, const char16_t* version, const char16_t* section,
                   QNPAR::Params** out) override {
    const tsa::Lock guard(lock_);
    const SectionKey key = Enter(0, product, version, section);
    CheckOut(out);
    if (key.version.empty() || key.section.empty()) Raise(QNSTD::STDE_BADPARAM);
    const auto found = keys_.find(key);
    if (found == keys_.end()) {
      const bool has_version = keys_.contains(SectionKey{key.product, key.version, {}});
      RaiseStorageError(has_version ? QNPRSS::PRSSE_NO_SECTION : QNPRSS::PRSSE_KEY_NOT_FOUND, PathOf(key));
    }
    found->second->Duplicate(out);
  }

  void WriteSection(const char16_t* product, const char16_t* version, const char16_t* section,
                    QNPAR::Params* params) override {
    const tsa::Lock guard(lock_);
    const SectionKey key = Enter(4, product, version, section);
    if (params == nullptr || key.version.empty() || key.section.empty()) Raise(QNSTD::STDE_BADPARAM);
    if (read_only_) RaiseStorageError(QNPRSS::PRSSE_READ_ONLY, PathOf(key));
    Ref<QNPAR::Params> copy;
    params->Duplicate(copy.put());
    Put(key, std::move(copy));
  }

  void CreateSection(const char16_t* product, const char16_t* version, const char16_t* section) override {
    const tsa::Lock guard(lock_);
    SectionKey key = Enter(6, product, version, section);
    // An empty version or section names the level above.
    if (key.version.empty()) key.section.clear();
    if (keys_.contains(key)) RaiseStorageError(QNPRSS::PRSSE_KEY_EXISTS, PathOf(key));
    Ref<QNPAR::Params> empty;
    if (!key.section.empty()) QNPAR_CreateParams(empty.put());
    Put(key, std::move(empty));
  }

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
    const tsa::Lock guard(lock_);
    calls_.push_back(StorageCall{std::string(kOperations[index]), {}, {}, {}});
    ThrowInjected(index);
  }
  SectionKey Enter(std::size_t index, const char16_t* product, const char16_t* version, const char16_t* section)
      TSA_REQUIRES(lock_) {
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
    const std::int32_t id = armed->second;
    failures_.erase(armed);
    RaiseStorageError(id, std::u16string(kOperations[index].begin(), kOperations[index].end()));
  }
  // Stores `params` under `key` (null for a product or version key) and makes the keys above.
  void Put(const SectionKey& key, Ref<QNPAR::Params> params) TSA_REQUIRES(lock_) {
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

class SrvViewProxyImpl final : public RefCounted<SrvViewProxyImpl, QNSRVVIEW::SrvViewProxy> {
 public:
  bool QueryInterface(const char* name, void** out) override {
    return AnswerQuery(this, "QNSRVVIEW::SrvViewProxy", name, out, __FILE__, __LINE__);
  }
};

}  // namespace

void CreateMemorySettingsStorage(MemorySettingsStorage** out) {
  CheckOut(out);
  *out = new MemorySettingsStorageImpl;
}

void CreateSrvViewProxy(QNSRVVIEW::SrvViewProxy** out) {
  CheckOut(out);
  *out = new SrvViewProxyImpl;
}

}  // namespace mostrel
