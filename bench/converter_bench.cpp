// The converter's policy-mode writes and reads of a 20-profile tree (a group profile and 19 task
// profiles, each with sleeping-mode settings holding three applications) beside the older
// framework's own store and load of the same tree into a file storage.

#include <gui_runtime/root_trace.h>
#include <product/common/converter.h>
#include <product/common/profile_records.h>
#include <product/common/settings_catalogue.h>

#include <quindle/core.h>
#include <quindle/exports.h>
#include <quindle/file_storage.h>
#include <quindle/registry.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The top profile comes on top of this count, and the read benchmark compares ChildCount() with
// it. Child names take one letter each from 'A', so a count above 26 would run past 'Z'.
constexpr int kChildren = 19;

// Runs its setup once, on the first call, and aborts if a step fails. It also fills the globals
// g_QuindleRoot and g_QlTypeSizeFunction. NewProfile and OpenStorage go through g_QuindleRoot, so
// each benchmark calls this before anything else.
IQuindleRoot* LoadRoot() {
  static IQuindleRoot* const root = [] {
    IQuindleRoot* loaded = nullptr;
    if (QuindleLoad(&loaded, kQuindleVersion, 0, 0, 0) != quindle::kOk) std::abort();
    g_QuindleRoot = loaded;
    if (product::RegisterSettingsCatalogue(*loaded) < 0) std::abort();
    QlFunction typeSize = nullptr;
    if (loaded->ResolveExport(&typeSize, quindle::kExportKindCore, quindle::kExportTypeSize, 0) < 0) std::abort();
    // ResolveExport hands out a generic function pointer, which has to be cast back to its real
    // signature before it can be called.
    g_QlTypeSizeFunction = reinterpret_cast<QlTypeSizeFunction>(typeSize);
    return loaded;
  }();
  return root;
}

// The downcast holds because the object is created by cProfileEx's own id. The caller must either
// attach the profile to a parent or destroy it through the root.
cProfileEx* NewProfile(const char16_t* name) {
  cSerializable* made = nullptr;
  if (g_QuindleRoot->CreateSerializable(cProfileEx::kSerId, &made) < 0) std::abort();
  auto* const profile = static_cast<cProfileEx*>(made);
  profile->Name = cWString(name);
  profile->Type = cWString(u"task");
  return profile;
}

// The tree: "Protection" with 19 children, each with its settings.
cProfileEx* BuildTree() {
  cProfileEx* const top = NewProfile(u"Protection");
  for (int i = 0; i < kChildren; ++i) {
    // i = 0 gives "TaskA" and i = 18 gives "TaskS", so no two children share a name.
    const std::u16string name = u"Task" + std::u16string(1, static_cast<char16_t>(u'A' + i));
    cProfileEx* const child = NewProfile(name.c_str());
    // The settings object is made by id inside the child, which is why the cast on the next line
    // can name the concrete type.
    if (child->Config.Settings.Create(cTaskSleepingMode::kSerId) < 0) std::abort();
    auto* const settings = static_cast<cTaskSleepingMode*>(child->Config.Settings.Get());
    settings->Enabled = 1;
    settings->Mark("OnBattery");
    for (const char16_t* application : {u"a.exe", u"b.exe", u"c.exe"}) {
      settings->Applications.Add()->Path = cWString(application);
    }
    // From here on the child is reached through the top profile; the benchmarks destroy only the
    // top one.
    top->Children.Profiles.Add()->Attach(child);
  }
  return top;
}

// The tree is built once outside the loop, so only the conversion is timed.
void ConverterPolicyWrite(benchmark::State& state) {
  LoadRoot();
  cProfileEx* const tree = BuildTree();
  for (auto _ : state) {
    // A new context for each iteration makes every write start from empty output; creating and
    // dropping it is part of the measured time.
    QNParams context(nullptr, QNParams::kPolicy);
    if (context.Serialize(tree) < 0) std::abort();
    benchmark::DoNotOptimize(context.GetParams());
  }
  // kIsRate divides the count by the measured time: 1000 iterations in 0.5 s show as 2000 trees/s.
  state.counters["trees/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  g_QuindleRoot->DestroySerializable(tree);
}
BENCHMARK(ConverterPolicyWrite);

void ConverterPolicyRead(benchmark::State& state) {
  LoadRoot();
  cProfileEx* const tree = BuildTree();
  // Written once before timing. It must outlive the loop, because each reading context is built on
  // its parameters.
  QNParams written(nullptr, QNParams::kPolicy);
  if (written.Serialize(tree) < 0) std::abort();
  for (auto _ : state) {
    cSerializable* read = nullptr;
    QNParams context(written.GetParams(), QNParams::kPolicy);
    if (context.Deserialize(&read, cProfileEx::kSerId) < 0) std::abort();
    // Stops the run if children were lost, so a read that does less work can't pass for a fast
    // one.
    if (static_cast<cProfileEx*>(read)->ChildCount() != kChildren) std::abort();
    // Freed inside the loop, so the figure covers destruction too; otherwise memory would grow
    // with the iteration count.
    g_QuindleRoot->DestroySerializable(read);
  }
  state.counters["trees/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  g_QuindleRoot->DestroySerializable(tree);
}
BENCHMARK(ConverterPolicyRead);

// The storage is created in two steps: the file name and the writable mode are set between
// CreateObject and CreateObjectDone. The caller ends its use with CloseObject.
hOBJECT OpenStorage(const std::string& path) {
  hOBJECT storage = nullptr;
  if (g_QuindleRoot->CreateObject(&storage, quindle::kIidRegistry, quindle::kPidFileStorage, 0) < 0) std::abort();
  tDWORD size = 0;
  storage->system->SetPropertyString(&size, quindle::kPropStorageFileName, path.c_str(), 0, quindle::kCodePageUtf8);
  storage->system->SetPropertyDword(quindle::kPropRegistryReadOnly, 0);
  if (storage->system->CreateObjectDone() < 0) std::abort();
  return storage;
}

// The process id keeps concurrent runs apart. RootStore and RootLoad get the same path within one
// process, so each removes the file when it ends.
std::string StoragePath() {
  return "/tmp/converter_bench_" + std::to_string(static_cast<long>(::getpid())) + ".qls";
}

void RootStore(benchmark::State& state) {
  LoadRoot();
  cProfileEx* const tree = BuildTree();
  const std::string path = StoragePath();
  hOBJECT const storage = OpenStorage(path);
  for (auto _ : state) {
    // Each iteration stores under the same name, so from the second one on a tree is already
    // there.
    if (g_QuindleRoot->StoreSerializable(tree, quindle::kAnyClass, storage, "tree") < 0) std::abort();
  }
  state.counters["trees/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The storage is closed before its file is removed.
  storage->system->CloseObject();
  std::remove(path.c_str());
  g_QuindleRoot->DestroySerializable(tree);
}
BENCHMARK(RootStore);

void RootLoad(benchmark::State& state) {
  LoadRoot();
  cProfileEx* const tree = BuildTree();
  const std::string path = StoragePath();
  hOBJECT const storage = OpenStorage(path);
  // One store fills the storage, and every iteration then loads from the same open object, so
  // opening the file is not measured.
  if (g_QuindleRoot->StoreSerializable(tree, quindle::kAnyClass, storage, "tree") < 0) std::abort();
  for (auto _ : state) {
    cSerializable* loaded = nullptr;
    if (g_QuindleRoot->LoadSerializable(&loaded, storage, "tree", cProfileEx::kSerId) < 0) std::abort();
    g_QuindleRoot->DestroySerializable(loaded);
  }
  state.counters["trees/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  storage->system->CloseObject();
  std::remove(path.c_str());
  g_QuindleRoot->DestroySerializable(tree);
}
BENCHMARK(RootLoad);

}  // namespace

BENCHMARK_MAIN();
