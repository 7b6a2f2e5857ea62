// The HIPS database of the console's update storage, read through "UPDATES_FILES_BRIDGE" into a
// memory stream of the runtime and read from there by its XML storage.
#include <plugin/updatefileshelper.h>

#include <gui_runtime/root_trace.h>
#include <plugin/profile_adm.h>

#include <ui_common/plugin_tracer.h>

#include <product/common/quindle_result.h>

#include <product/common/hips_asks.h>
#include <product/common/root_client.h>

#include <QNPlugin/updates_files.h>

#include <mostrel/qnerr.h>

#include <quindle/file_storage.h>
#include <quindle/io.h>
#include <quindle/root.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <array>
#include <cstdint>

#include "profile_adm_internal.h"

namespace plugin::update_files {
namespace {

// The storage class that GetXmlPropmap creates over the stream filled by ReadUpdateFile.
constexpr tPID kPidXmlStorage = quindle::kPidXmlStorage;
// The largest offset ReadChunk can be asked for, since it takes 32 bits. A file may therefore hold
// at most kLastOffset + 1 bytes, which is 4 GiB.
constexpr std::uint64_t kLastOffset = 0xFFFFFFFFu;

void TraceDetail(const char* text) {
  const uvo::iface_ptr_t<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
  uvo::BufferHolder holder;
  // Without a buffer from the holder there is nothing to write into, so the text is dropped before
  // a stream is built.
  if (holder.Init(tracer.get(), uvo::trace::LevelInfo) == nullptr) return;
  uvo::trace::TraceStream stream(holder);
  stream << text;
  stream.Commit();
}

// Inside a catch-all: the exception in flight as the older framework's code, traced.
tERROR CurrentExceptionCode() noexcept {
  const uvo::iface_ptr_t<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
  return QuindleErrorFromUvoResult(uvo::ManageCurrentException(tracer.get(), "ADM\t"));
}

// Turns a negative code into an exception. Zero and positive codes pass, which is why callers
// still check the pointers they got back.
void CheckCode(tERROR code) {
  const uvo::result_t result = QlErrorToUvoResult(code);
  if (result < 0) UVO_THROW_RESULT(result);
}

// Fills the holder with a new memory stream, one chunk at a time. If a check fails midway the
// exception leaves the partly written stream in the holder, so callers must use it only after
// success.
void CopyFromBridge(QNPlugin::IUpdatesFilesBridge& bridge, const char16_t* path, cOwnedObject& holder) {
  QNPlugin::UpdateFileInfo info{kFileInfoVersion, 0, 0, 0};
  // The query only decides whether the file can be read at all. The loop does not use the info and
  // relies on the answer of each chunk to find the end.
  UVO_CHECK(bridge.QueryFile(path, &info) == 0);
  IQuindleRoot* const root = g_QuindleRoot;
  UVO_CHECK(root != nullptr);
  // The holder is emptied before Put hands out its slot for the new object.
  holder.Close();
  CheckCode(root->CreateObjectQuick(holder.Put(), quindle::kIidIO, quindle::kPidMemoryIO, 0));
  UVO_CHECK(static_cast<bool>(holder));
  auto& io = *reinterpret_cast<IQuindleIO*>(holder.Get());
  std::array<std::uint8_t, kChunkSize> buffer{};
  std::uint64_t offset = 0;
  // With a chunk size of K, a file of two and a half chunks is read at offsets 0, K and 2K, and
  // the third answer is kChunkLast with K/2 bytes.
  for (;;) {
    std::uint32_t delivered = 0;
    // The narrowing of the offset loses nothing, because the check at the end of the loop keeps it
    // within kLastOffset.
    const std::int32_t answer =
        bridge.ReadChunk(path, static_cast<std::uint32_t>(offset), buffer.data(), kChunkSize, &delivered);
    UVO_CHECK(answer == QNPlugin::kChunkMore || answer == QNPlugin::kChunkLast);
    // A count beyond the buffer, an empty chunk with more to come and a file past 4 GiB are the
    // bridge's faults, never data.
    UVO_CHECK(delivered <= kChunkSize);
    // An empty chunk is accepted only as the last one, which also covers an empty file. An empty
    // chunk with more to come would leave the offset unchanged and the loop would never end.
    UVO_CHECK(answer == QNPlugin::kChunkLast || delivered != 0);
    // The sum is taken in 64 bits and cannot wrap. At offset 0xFFFFFFFF one byte still passes, as
    // the sum equals kLastOffset + 1, while two bytes fail.
    UVO_CHECK(offset + delivered <= kLastOffset + 1);
    tDWORD written = 0;
    CheckCode(io.WriteAt(&written, offset, buffer.data(), delivered));
    if (answer == QNPlugin::kChunkLast) break;
    offset += delivered;
    // A file of exactly 4 GiB must answer kChunkLast with its final bytes. If it announces more,
    // the next offset no longer fits 32 bits and the copy fails here.
    UVO_CHECK(offset <= kLastOffset);
  }
}

}  // namespace

// Reports each failure as a code: library errors thrown as pointers and other exceptions are
// caught separately. A null store is reported in the same way.
tERROR ReadUpdateFile(CProfileAdm* store, const char16_t* path, cOwnedObject& holder) {
  try {
    UVO_CHECK(store != nullptr);
    QNPlugin::IUpdatesFilesBridge* asked = nullptr;
    // The call's own result is not looked at; a pointer that stayed null is what counts as
    // failure.
    store->QueryInterface(QNPlugin::kUpdatesFilesBridgeName, reinterpret_cast<void**>(&asked));
    uvo::iface_ptr_t<QNPlugin::IUpdatesFilesBridge> bridge;
    // attach takes over the reference QueryInterface handed out, so it is released exactly once.
    bridge.attach(asked);
    UVO_CHECK(bridge != nullptr);
    uvo::iface_ptr_t<QNERR::Error> kept;
    // The inner try keeps a library error in hand so that the bridge can be released before the
    // error is traced and turned into an exception. Other exceptions pass through, and unwinding
    // releases the bridge.
    try {
      CopyFromBridge(*bridge, path, holder);
    } catch (QNERR::Error* error) {
      kept = profile_adm::TakeLibraryError(error, __FILE__, __LINE__, u"");
    }
    bridge.reset();
    if (kept != nullptr) {
      RootTrace(g_QuindleRoot, uvo::trace::LevelError, "ADM\tReadUpdateFile. %S", kept->GetMsg());
      // Caught by the catch-all below, which makes the returned code from it.
      UVO_THROW_RESULT(uvo::eUnknownException);
    }
    return quindle::kOk;
  } catch (QNERR::Error* error) {
    // The interface set's own failure.
    static_cast<void>(profile_adm::TakeLibraryError(error, __FILE__, __LINE__, u""));
    return QuindleErrorFromUvoResult(uvo::eUnknownException);
  } catch (...) {
    return CurrentExceptionCode();
  }
}

// The caller owns the returned object and must give it back through DestroySerializable, as
// RootObject does. Null means failure, already traced.
cHipsSettings* GetXmlPropmap(cOwnedObject& holder) {
  try {
    IQuindleRoot* const root = g_QuindleRoot;
    UVO_CHECK(root != nullptr && static_cast<bool>(holder));
    cOwnedObject storage;
    CheckCode(root->CreateObject(storage.Put(), quindle::kIidRegistry, kPidXmlStorage, 0));
    UVO_CHECK(static_cast<bool>(storage));
    // The storage needs its stream before CreateObjectDone completes it, so these two calls must
    // stay in this order.
    CheckCode(storage.Get()->system->SetPropPtr(quindle::kPropStorageIo, holder.Get()));
    CheckCode(storage.Get()->system->CreateObjectDone());
    cSerializable* loaded = nullptr;
    CheckCode(root->LoadSerializable(&loaded, storage.Get(), nullptr, cHipsSettings::kSerId));
    UVO_CHECK(loaded != nullptr);
    // The cast relies on the object having been requested by cHipsSettings::kSerId.
    return static_cast<cHipsSettings*>(loaded);
  } catch (...) {
    static_cast<void>(CurrentExceptionCode());
    return nullptr;
  }
}

}  // namespace plugin::update_files

namespace {

// The root's object, given back at the end of the scope.
struct RootObject {
  // Null is allowed and nothing is destroyed then. Keep one holder per object, since a copy would
  // give the same pointer back twice.
  cHipsSettings* object = nullptr;
  ~RootObject() {
    if (object != nullptr && g_QuindleRoot != nullptr) g_QuindleRoot->DestroySerializable(object);
  }
};

}  // namespace

// Refreshes the traffic monitor lists, then loads the HIPS database and assigns it to the settings
// of the "Hips" profile.
tERROR CUpdateFilesHelper::UpdateDefaultProfileSettings(CProfileAdm* store) {
  using namespace plugin::update_files;
  try {
    TraceDetail("CUpdateFilesHelper::UpdateDefaultProfileSettings");
    UVO_CHECK(store != nullptr);
    UpdateTrafficMonitorLists(store);
    cOwnedObject holder;
    const uvo::result_t read = QlErrorToUvoResult(ReadUpdateFile(store, kHipsDatabasePath, holder));
    if (read < 0) UVO_THROW_RESULT(read);
    RootObject database{GetXmlPropmap(holder)};
    UVO_CHECK(database.object != nullptr);
    cHipsSettings& loaded = *database.object;
    // The delivered rules are the database's rules; a list that cannot grow stays as it was.
    if (loaded.DeliveredRules.Resize(loaded.Rules.Count()) >= 0) {
      for (tDWORD i = 0; i < loaded.Rules.Count(); ++i) product::hips::CopyValues(loaded.Rules[i], loaded.DeliveredRules[i]);
    }
    // Runs after the copy above, so the delivered rules were taken from the rules as they were
    // read.
    CheckCode(app_ctrl::hips::ResolveHipsSettingsAsks(loaded));
    CProfile* const hips = store->FindProfile(u"Hips");
    // A missing profile, one of another class or one without settings is no error: the step is
    // skipped and the method still succeeds.
    if (hips != nullptr && hips->IsBasedOn(CProfileAdm::kSerId) && !hips->Config.Settings.IsEmpty()) {
      static_cast<void>(hips->Config.Settings.Get()->Assign(&loaded, true, false));
    }
    return quindle::kOk;
  } catch (...) {
    return CurrentExceptionCode();
  }
}

// Merges the stored database into the caller's settings. The loaded database lives only until the
// return, when RootObject destroys it.
tERROR CUpdateFilesHelper::MergeHipsSettings(CProfileAdm* store, cHipsSettings* target) {
  using namespace plugin::update_files;
  TraceDetail("CUpdateFilesHelper::MergeHipsSettings");
  if (target == nullptr) {
    RootTrace(g_QuindleRoot, 300, "ADM\tCUpdateFilesHelper::MergeHipsSettings. Invalid target HipsSettings");
    return quindle::kErrNotInitialized;
  }
  cOwnedObject holder;
  if (const tERROR read = ReadUpdateFile(store, kHipsDatabasePath, holder); read < 0) return read;
  RootObject database{GetXmlPropmap(holder)};
  if (database.object == nullptr) {
    RootTrace(g_QuindleRoot, 300, "ADM\tCUpdateFilesHelper::MergeHipsSettings. Failed to GetXmlPropmap");
    return quindle::kErrNotInitialized;
  }
  return MergeHipsDatabase(target, database.object) ? quindle::kOk : quindle::kErrUnexpected;
}
