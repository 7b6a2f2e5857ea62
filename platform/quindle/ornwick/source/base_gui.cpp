// The base GUI's published functions, the root item's answers to the plug-in's checks, and the
// entry that publishes the functions at load and withdraws them at unload.
#include "internal.h"

#include <ornwick/base_gui.h>
#include <ornwick/product_calls.h>

#include <quindle/exports.h>
#include <quindle/root.h>

#include <thread_safety/thread_safety.h>

#include <atomic>


namespace ornwick {

namespace {

using quindle::kErrInvalidArgument;

// The root the module was loaded over, from the entry's load step to the end of its unload step.
std::atomic<IQuindleRoot*> g_root{nullptr};

// Guards the answers and the call log below. The root pointer is not under it, because it is
// atomic and read without a lock.
tsa::Mutex g_baseGuiMutex;
test::RootAnswers g_answers TSA_GUARDED_BY(g_baseGuiMutex);
std::vector<test::BaseGuiCall> g_calls TSA_GUARDED_BY(g_baseGuiMutex);

// Takes the lock itself, so CreateRootItem calls it only after RootAnswers() has let go of the
// same mutex.
void Record(test::BaseGuiCall call) {
  tsa::Lock lock(g_baseGuiMutex);
  g_calls.push_back(std::move(call));
}

tERROR Init(tDWORD /*reserved*/, const char* name) {
  Record({"init", name != nullptr ? name : "", {}, 0, nullptr, nullptr});
  return 0;
}

// A null item is refused before anything is logged. After that every call leaves a log entry, and
// a null root or a scripted refusal ends with *item null and kErrNotInitialized.
tERROR CreateRootItem(IQuindleRoot* root, tDWORD flags, CItemSink* sink, CRootItem** item, const char16_t* rootName) {
  if (item == nullptr) return kErrInvalidArgument;
  *item = nullptr;
  test::BaseGuiCall call{"create", {}, rootName != nullptr ? rootName : u"", flags, sink, nullptr};
  // RootAnswers() hands back a copy, so the mutex is free again while NewRoot runs.
  if (root != nullptr && RootAnswers().create) *item = NewRoot(sink, true, flags, SectionsFromEnvironment());
  // The entry is completed after the creation so that it carries the new root, or null when none
  // was made.
  call.root = *item;
  Record(std::move(call));
  return *item != nullptr ? 0 : quindle::kErrNotInitialized;
}

tERROR Unload(const char* name) {
  Record({"unload", name != nullptr ? name : "", {}, 0, nullptr, nullptr});
  return 0;
}

struct Published {
  const char* name;
  QlFunction function;
};

// The inner static_cast makes the compiler check each function against its published type before
// reinterpret_cast erases the signature. Without it a changed parameter list would still compile.
const Published kPublished[] = {
    {kBaseGuiInitProperty, reinterpret_cast<QlFunction>(static_cast<BaseGuiInitFunction>(&Init))},
    {kBaseGuiProperty, reinterpret_cast<QlFunction>(static_cast<BaseGuiCreateRootFunction>(&CreateRootItem))},
    {kBaseGuiUnloadProperty, reinterpret_cast<QlFunction>(static_cast<BaseGuiUnloadFunction>(&Unload))},
};

// Sets each property to its function, or to null when withdrawing.
tERROR Publish(IQuindleRoot& root, bool withdraw) {
  for (const Published& entry : kPublished) {
    tPROPID id = 0;
    // The id is asked for by name on both passes, since nothing keeps it between load and unload.
    const tERROR registered = root.RegisterCustomPropId(&id, entry.name, kBaseGuiPropertyFlags);
    // The first negative code ends the loop, so the entries after it are left untouched.
    if (registered < 0) return registered;
    void* const value = withdraw ? nullptr : reinterpret_cast<void*>(entry.function);
    const tERROR set = root.System()->SetPropPtr(id, value);
    if (set < 0) return set;
  }
  return 0;
}

}  // namespace

test::RootAnswers RootAnswers() {
  tsa::Lock lock(g_baseGuiMutex);
  return g_answers;
}

// The root is stored before the functions are published, so one called straight away already finds
// ModuleRoot(). The return value is 1 for success and 0 for failure, while result carries the code
// itself: a result of -5 returns 0.
std::int32_t LoadBaseGui(IQuindleRoot& root, tERROR& result) {
  g_root.store(&root, std::memory_order_release);
  result = Publish(root, false);
  return result < 0 ? 0 : 1;
}

// Withdraws the functions first and forgets the root last. A null root skips the withdrawal, but
// the stored pointer is cleared all the same.
void UnloadBaseGui(void* root) {
  if (root != nullptr) Publish(*static_cast<IQuindleRoot*>(root), true);
  g_root.store(nullptr, std::memory_order_release);
}

IQuindleRoot* ModuleRoot() noexcept { return g_root.load(std::memory_order_acquire); }

// Looks the table up afresh at each call. The answer is null without a root, when the property
// cannot be registered, or while it holds null, so callers must test it.
const ProductCalls* PublishedProductCalls() noexcept {
  IQuindleRoot* const root = ModuleRoot();
  tPROPID id = 0;
  if (root == nullptr || root->RegisterCustomPropId(&id, kProductCallsProperty, kBaseGuiPropertyFlags) < 0) {
    return nullptr;
  }
  return static_cast<const ProductCalls*>(root->System()->GetPropPtr(id));
}

void RefuseWithoutProduct(const char* what) noexcept {
  Trace(ModuleRoot(), kRefusalTraceLevel, "ornwick: %s refused: the product published no calls (%s)",
        what != nullptr ? what : "", kProductCallsProperty);
}

tERROR VTrace(const void* object, tDWORD level, const char* format, va_list args) noexcept {
  // Resolved at each call: the module outlives roots, and a trace is rare.
  constexpr tDWORD kResolveQuietly = 2;
  IQuindleRoot* const root = ModuleRoot();
  if (root == nullptr) return quindle::kErrNotInitialized;
  QlFunction entry = nullptr;
  // The returned code is not looked at: entry starts as null, and the test below decides whether
  // there is a function to call.
  root->ResolveExport(&entry, quindle::kExportKindCore, quindle::kExportTrace, kResolveQuietly);
  if (entry == nullptr) return quindle::kErrNotInitialized;
  return reinterpret_cast<QlTraceFunction>(entry)(static_cast<hOBJECT>(const_cast<void*>(object)), level, format,
                                                  args);
}

tERROR Trace(const void* object, tDWORD level, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const tERROR result = VTrace(object, level, format, args);
  va_end(args);
  return result;
}

// The table found here is kept for the object's life, so a value is deleted through the table that
// made it. Without a table no value is made, which is why the other methods test value_ before
// they use calls_.
ScriptValue::ScriptValue() : calls_(PublishedProductCalls()) {
  if (calls_ != nullptr) value_ = calls_->newValue();
}

ScriptValue::ScriptValue(const cNodeValue& value) : ScriptValue() { Assign(value); }

// Takes the other value's table instead of looking one up, and makes its own value, so the two
// objects never delete the same one.
ScriptValue::ScriptValue(const ScriptValue& other) : calls_(other.calls_) {
  if (calls_ == nullptr) return;
  value_ = calls_->newValue();
  if (other.value_ != nullptr) calls_->copyValue(*value_, *other.value_);
}

// Keeps its own table and value and copies only the content. A source without a value clears this
// one.
ScriptValue& ScriptValue::operator=(const ScriptValue& other) {
  if (this == &other) return *this;
  if (other.value_ == nullptr) {
    Clear();
  } else {
    Assign(*other.value_);
  }
  return *this;
}

ScriptValue::~ScriptValue() {
  if (value_ != nullptr) calls_->deleteValue(value_);
}

void ScriptValue::Assign(const cNodeValue& source) {
  if (value_ != nullptr) calls_->copyValue(*value_, source);
}

void ScriptValue::CopyTo(cNodeValue& target) const {
  if (value_ != nullptr) calls_->copyValue(target, *value_);
}

void ScriptValue::Clear() {
  if (value_ != nullptr) calls_->clearValue(*value_);
}

void ClearScriptValue(cNodeValue& value) {
  if (const ProductCalls* calls = PublishedProductCalls()) calls->clearValue(value);
}

// Gives an empty string for null text and for a missing table alike. The copy is built from the
// reported length, so it does not depend on a terminator.
std::u16string TextOf(const cWString* text) {
  const ProductCalls* const calls = PublishedProductCalls();
  if (text == nullptr || calls == nullptr) return {};
  std::size_t length = 0;
  const char16_t* const units = calls->textOf(*text, length);
  return units != nullptr ? std::u16string(units, length) : std::u16string();
}

// Unlike TextOf, a missing table is traced and returned as an error, so callers can tell that
// nothing was written.
tERROR AssignText(cWString& text, const void* bytes, tCODEPAGE codePage) {
  const ProductCalls* const calls = PublishedProductCalls();
  if (calls == nullptr) {
    RefuseWithoutProduct("a text");
    return quindle::kErrNotInitialized;
  }
  return calls->assignText(text, bytes, codePage);
}

namespace test {

void SetRootAnswers(const RootAnswers& answers) {
  tsa::Lock lock(g_baseGuiMutex);
  g_answers = answers;
}

// Returns a copy, so the caller can walk it while further calls are logged.
std::vector<BaseGuiCall> BaseGuiCalls() {
  tsa::Lock lock(g_baseGuiMutex);
  return g_calls;
}

void ClearBaseGuiCalls() {
  tsa::Lock lock(g_baseGuiMutex);
  g_calls.clear();
}

}  // namespace test

}  // namespace ornwick
