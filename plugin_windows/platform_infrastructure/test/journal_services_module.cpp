// A stand-in services module for the platform locator's tests, built as tovrin.so into a folder of
// its own: it serves the classes the locator creates with plain objects that answer every interface
// id they are asked for, and notes each object's destruction ("release <class id>") and its own
// unloading ("unload") in the file that JOURNAL_FILE names. Built without "uvoCanUnloadModule" when
// JOURNAL_WITHOUT_UNLOAD_QUERY is defined.

#include <component/uvo/rtl/object.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> g_live{0};

void Note(const char* what, unsigned value) {
  const char* path = std::getenv("JOURNAL_FILE");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s %08x\n", what, value);
    std::fclose(file);
  }
}

class JournalObject final : public uvo::IObject {
 public:
  explicit JournalObject(uvo::clsid_t classId) : classId_(classId) { ++g_live; }
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override {
    const std::int32_t count = --refs_;
    if (count == 0) delete this;
    return count;
  }
  uvo::result_t QueryInterface(uvo::iid_t, void** out) override {
    AddRef();
    *out = this;
    return uvo::sOk;
  }

 private:
  ~JournalObject() {
    Note("release", classId_);
    --g_live;
  }

  uvo::clsid_t classId_;
  std::atomic<std::int32_t> refs_{1};
};

class JournalFactory final : public uvo::IObjectFactory {
 public:
  explicit JournalFactory(uvo::clsid_t classId) : classId_(classId) { ++g_live; }
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override {
    const std::int32_t count = --refs_;
    if (count == 0) delete this;
    return count;
  }
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    if (iid != uvo::IObject::Iid && iid != uvo::IObjectFactory::Iid) {
      *out = nullptr;
      return uvo::eNoInterface;
    }
    AddRef();
    *out = static_cast<uvo::IObjectFactory*>(this);
    return uvo::sOk;
  }
  uvo::result_t CreateInstance(uvo::IServiceLocator*, uvo::iid_t iid, void** out) override {
    auto* object = new JournalObject(classId_);
    const uvo::result_t answer = object->QueryInterface(iid, out);
    object->Release();
    return answer;
  }

 private:
  ~JournalFactory() { --g_live; }

  uvo::clsid_t classId_;
  std::atomic<std::int32_t> refs_{1};
};

struct UnloadNote {
  ~UnloadNote() { Note("unload", 0); }
} g_unloadNote;

}  // namespace

extern "C" __attribute__((visibility("default"))) uvo::result_t uvoGetObjectFactory(uvo::IServiceLocator*,
                                                                                    uvo::clsid_t classId,
                                                                                    uvo::IObject** out) {
  switch (classId) {
    case 0x16FAFD30:
    case 0xD7F83506:
    case 0x59E90960:
    case 0x7BBEDF0D:
    case 0x79131E29:
    case 0x81AC2EDF:
      *out = new JournalFactory(classId);
      return uvo::sOk;
    default:
      *out = nullptr;
      return uvo::eNotImplemented;
  }
}

#ifndef JOURNAL_WITHOUT_UNLOAD_QUERY
extern "C" __attribute__((visibility("default"))) uvo::result_t uvoCanUnloadModule() { return g_live != 0 ? 1 : 0; }
#endif
