// A plug-in library for the console host's tests. Every entry writes a line "plugin: ..." with
// its arguments to standard output, so that a transcript shows which entry a console call
// reached. The configurator, its pages and the defaults provider are raw function tables at the
// console's slots: a header whose slots are out of order calls the wrong entry. The other objects
// are C++ classes over the console's headers. Counted objects write a line when they are
// destroyed, and DeinitPlugin the number still alive.
#include <QNPlugin/console.h>
#include <QNPlugin/exports.h>
#include <QNPlugin/interfaces.h>

#include <mostrel/qnerr.h>
#include <mostrel/qnpar.h>
#include <mostrel/qnprss.h>
#include <mostrel/qnstd.h>

#include <component/uvo/rtl/ref.h>
#include <component/uvo/text/utf8.h>

#include <pal/windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>

// C linkage keeps the plain names that the console looks up, and default visibility keeps them
// exported. GetTracer does not use this macro because it is looked up by its C++ name.
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using uvo::Ref;

// Pages, configurators, providers and Counted objects share this number. Counted raises it in its
// constructor, but code that makes a raw object must raise it by hand; each deleting destructor
// lowers it once.
std::atomic<int> g_alive{0};

// Only starts the line: the caller ends it with a newline, and nothing it streams may call Log
// itself, or two lines would run together.
std::ostream& Log() {
  return std::cout << "plugin: ";
}

// Null prints as a bare word and text in quotes, so a transcript tells a null argument from an
// empty one.
std::string Text(const char16_t* wide) {
  if (wide == nullptr) return "null";
  std::string utf8;
  (void)uvo::text::Utf16ToUtf8(std::u16string_view(wide), utf8);
  return "\"" + utf8 + "\"";
}

// Consumes the error: the text is built first, then the reference is released. A caller that needs
// the id must read it before this call and must not touch the error afterwards.
std::string ErrorText(QNERR::Error* error) {
  if (error == nullptr) return "error (null)";
  std::string text = std::string("error ") + error->GetModuleName() + " " + std::to_string(error->GetId());
  error->Release();
  return text;
}

// Asks the console's set for a counted answer and writes what came: the pointer (with its
// reference) or null.
template <class T>
Ref<T> Ask(QNPlugin::IQNInterfaceSet* set, const char16_t* name) {
  Ref<T> answer;
  // A null set gives an empty answer without a line, so callers need only test the Ref.
  if (set == nullptr) return answer;
  try {
    T* pointer = nullptr;
    const std::int32_t result = set->GetInterface(name, &pointer);
    // attach takes over the reference that came with the answer, so the Ref's destructor makes the
    // one matching release.
    answer.attach(pointer);
    // Result and pointer are written separately because a set can answer 1 and still give null.
    // Callers go by the pointer alone.
    Log() << "asked " << Text(name) << ": " << result << (pointer != nullptr ? ", given" : ", null") << "\n";
  } catch (QNERR::Error* error) {
    // The exception stops here: to the caller a throwing answer looks the same as a null one, and
    // only the transcript tells them apart.
    Log() << "asked " << Text(name) << ": " << ErrorText(error) << "\n";
  }
  return answer;
}

// The Ref drops this function's own reference to the new value on return. PageApply relies on
// ReplaceValue to overwrite a Count that is already there.
void PutInt(QNPAR::Params* params, const char16_t* name, std::int32_t value) {
  Ref<QNPAR::IntValue> created;
  QNPAR::CreateValue(value, created.put());
  params->ReplaceValue(name, created.get());
}

void PutText(QNPAR::Params* params, const char16_t* name, const char16_t* text) {
  Ref<QNPAR::StringValue> created;
  QNPAR::CreateValue(text, created.put());
  params->ReplaceValue(name, created.get());
}

// The nested container stays the caller's: its reference is neither taken over nor released here.
void PutParams(QNPAR::Params* params, const char16_t* name, QNPAR::Params* nested) {
  Ref<QNPAR::ParamsValue> created;
  QNPAR::CreateValue(nested, created.put());
  params->ReplaceValue(name, created.get());
}

// Writes `section` of product "DRUMO", version "5.2.0.0", making its keys first (an existing key
// is no failure); false, with the error written, when the storage refuses.
bool SaveSection(QNPRSS::SettingsStorage* storage, const char16_t* section, QNPAR::Params* params) {
  // Each row is a version and a section. The rows go from the outer level to the inner one, so a
  // key's parent has been made before the key itself.
  const char16_t* const keys[][2] = {{u"", u""}, {u"5.2.0.0", u""}, {u"5.2.0.0", section}};
  for (const auto& key : keys) {
    try {
      storage->CreateSection(u"DRUMO", key[0], key[1]);
    } catch (QNERR::Error* error) {
      // The id is read before ErrorText, which releases the error. The branch for an existing key
      // does not call ErrorText and so releases the error itself; either way that happens exactly
      // once.
      if (error->GetId() != 1124) {
        Log() << "CreateSection: " << ErrorText(error) << "\n";
        return false;
      }
      error->Release();
    }
  }
  try {
    storage->WriteSection(u"DRUMO", u"5.2.0.0", section, params);
  } catch (QNERR::Error* error) {
    Log() << "WriteSection: " << ErrorText(error) << "\n";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------- raw tables

// An object of raw function tables: the table pointer first, as the console's headers expect.
// The table is preceded by the offset to the top and the interface's type information.
template <std::size_t kSlots>
struct RawTable {
  // These two fields stand where the platform's C++ ABI puts them, directly before the first slot.
  // An object points at slots, not at the start of this struct, so typeid on the interface finds
  // the type just below that address.
  std::ptrdiff_t offsetToTop;
  const std::type_info* type;
  // The position is the contract: the console calls by slot number, and the casts to plain
  // pointers hide a wrong signature or order from the compiler.
  const void* slots[kSlots];
};

// The table pointer has to stay the first word of every object, so neither this struct nor those
// derived from it may gain a virtual function, which would put another table pointer in front. The
// count starts at 1, the reference handed to whoever asked for the object.
struct RawBase {
  const void* const* table;
  std::atomic<std::int32_t> references{1};
};

struct RawPage : RawBase {
  HWND parent = nullptr;
  HWND window = nullptr;
  std::int32_t index = 0;
  // Borrowed without a reference, so the set has to live as long as the page may still use it.
  QNPlugin::IQNInterfaceSet* set = nullptr;
};

// The kind picks the behaviour: 0 has two pages, 1 also asks for GUI_CALLS, 2 accepts
// ApplyDefaultData, and 7 names its page from a shared buffer.
struct RawConfigurator : RawBase {
  std::int32_t kind = 0;
  std::int32_t mode = 0;
  std::string taskType;
  QNPlugin::IQNInterfaceSet* set = nullptr;
};

struct RawProvider : RawBase {
  QNPlugin::IQNInterfaceSet* set = nullptr;
};

// One body serves all three raw types. The slot functions take the object as an ordinary first
// parameter, which is where the platform's ABI passes the this pointer of a member call.
template <class Raw>
unsigned long RawAddRef(Raw* self) {
  return static_cast<unsigned long>(++self->references);
}

template <class Raw, class Interface>
unsigned long RawRelease(Raw* self) {
  // The new count is kept in a local because the object may be freed by the destructor call below,
  // and the return value must not read it again.
  const std::int32_t left = --self->references;
  // As the console's objects do: the deleting destructor through the object's own table.
  if (left == 0) reinterpret_cast<Interface*>(self)->DeletingDestructor(QNSTD::kDeleteFree);
  return static_cast<unsigned long>(left);
}

// Page slots.

void PageDelete(RawPage* self, std::uint32_t flags) {
  Log() << "Page.DeletingDestructor(" << flags << ")\n";
  // The window goes while the page's fields are still valid. It can be null if its creation
  // failed.
  if (self->window != nullptr) DestroyWindow(self->window);
  --g_alive;
  Log() << "Page destroyed\n";
  // RawRelease passes the free flag; a call without it leaves the memory in place although the
  // page already counts as destroyed.
  if ((flags & QNSTD::kDeleteFree) != 0) delete self;
}
void PageReserved3(RawPage*, std::uint32_t value) {
  Log() << "Page.Reserved3(" << value << ")\n";
}
HWND PageGetWindow(RawPage* self) {
  Log() << "Page.GetPageWindow()\n";
  return self->window;
}
std::int32_t PageReserved5(RawPage*) {
  Log() << "Page.Reserved5()\n";
  return 0;
}
// Reads the section, changes one value, writes the section back and then tells the parent. Without
// a storage the first three steps are skipped and the parent is still told.
void PageApply(RawPage* self) {
  Log() << "Page.Apply()\n";
  // The policy's "Product" section gets its "Count" raised by one.
  Ref<QNPRSS::SettingsStorage> storage = Ask<QNPRSS::SettingsStorage>(self->set, u"POLICY_SETTINGS");
  if (storage) {
    Ref<QNPAR::Params> section;
    try {
      storage->ReadSection(u"DRUMO", u"5.2.0.0", u"Product", section.put());
    } catch (QNERR::Error* error) {
      Log() << "ReadSection: " << ErrorText(error) << "\n";
      // A section that cannot be read is replaced by an empty container, so the first Apply ends
      // with a Count of 1.
      QNPAR_CreateParams(section.put());
    }
    std::int32_t count = 0;
    Ref<QNPAR::Value> value;
    // The type is checked before the cast below; a Count of another type is treated as missing. A
    // stored 4 becomes 5, a missing or non-integer one becomes 1.
    if (section->GetValueNoThrow(u"Count", value.put()) && value->GetType() == QNPAR::Value::INT_T) {
      count = static_cast<QNPAR::IntValue*>(value.get())->GetValue();
    }
    PutInt(section.get(), u"Count", count + 1);
    if (!SaveSection(storage.get(), u"Product", section.get())) {
      // SaveSection has already written and released the storage's error, so a new one is thrown
      // to let the console see the failure. The message to the parent is then not sent.
      QNERR_throwError("QNSTD", 1192, __FILE__, __LINE__);
    }
  }
  // Sent after the save and handled before SendMessageA returns, so a parent that reads the
  // storage in reply finds the new Count. The number registered through the wide call is the same
  // one the narrow call would give.
  SendMessageA(self->parent, RegisterWindowMessageW(u"RWM_QNQWCON_PPN_PAGE_MODIFIED"), 0, 0);
}
bool PageCanLeave(RawPage*) {
  Log() << "Page.CanLeave()\n";
  return true;
}
void PageReserved8(RawPage*) {
  Log() << "Page.Reserved8()\n";
}
bool PageReserved9(RawPage*) {
  Log() << "Page.Reserved9()\n";
  return true;
}
void PageOnSetActive(RawPage* self) {
  Log() << "Page.OnSetActive()\n";
  SendMessageA(self->parent, RegisterWindowMessageW(u"RWM_PPN_PAGE_SET_WIZBUTTON"), 3, 0);
}
bool PageOnKillActive(RawPage*) {
  Log() << "Page.OnKillActive()\n";
  return true;
}
void PageReserved12(RawPage*) {
  Log() << "Page.Reserved12()\n";
}

// The digits in the Reserved names are slot numbers and can be used to check the order:
// PageReserved3 is the fourth entry, PageReserved12 the thirteenth and last.
const RawTable<13> kPageTable = {
    0,
    &typeid(QNPlugin::IQNConfiguratorPage),
    {
        reinterpret_cast<const void*>(&RawAddRef<RawPage>),
        reinterpret_cast<const void*>(&RawRelease<RawPage, QNPlugin::IQNConfiguratorPage>),
        reinterpret_cast<const void*>(&PageDelete),
        reinterpret_cast<const void*>(&PageReserved3),
        reinterpret_cast<const void*>(&PageGetWindow),
        reinterpret_cast<const void*>(&PageReserved5),
        reinterpret_cast<const void*>(&PageApply),
        reinterpret_cast<const void*>(&PageCanLeave),
        reinterpret_cast<const void*>(&PageReserved8),
        reinterpret_cast<const void*>(&PageReserved9),
        reinterpret_cast<const void*>(&PageOnSetActive),
        reinterpret_cast<const void*>(&PageOnKillActive),
        reinterpret_cast<const void*>(&PageReserved12),
    },
};

// Configurator slots: two pages for a policy (kind 0), none otherwise.

constexpr const char16_t* kPageNames[] = {u"Protection", u"Settings"};
// Runs parallel to kPageNames: one index picks both the name and the title, and PageCountOf must
// not exceed the length of either array.
constexpr const char16_t* kPageTitles[] = {u"Protection of the machine", u"Product settings"};

// The one bound for creating pages and for their names and titles. Kind 7 gets 0 too, so its page
// exists only as a name and cannot be created.
std::int32_t PageCountOf(const RawConfigurator* self) {
  return self->kind == 0 ? 2 : 0;
}

void ConfiguratorDelete(RawConfigurator* self, std::uint32_t flags) {
  Log() << "Configurator.DeletingDestructor(" << flags << ")\n";
  --g_alive;
  Log() << "Configurator destroyed\n";
  if ((flags & QNSTD::kDeleteFree) != 0) delete self;
}
std::int32_t ConfiguratorGetPageCount(RawConfigurator* self) {
  Log() << "Configurator.GetPageCount()\n";
  return PageCountOf(self);
}
void ConfiguratorCreatePage(RawConfigurator* self, QNPlugin::IQNConfiguratorPage** out, HWND parent,
                            std::int32_t index) {
  // Tells a null parent from a handle that no longer names a window, since both are refused in the
  // same way below.
  Log() << "Configurator.CreatePage(" << (parent == nullptr ? "null" : IsWindow(parent) ? "window" : "not a window")
        << ", " << index << ")\n";
  *out = nullptr;
  // All checks come before anything is created, so a refusal has nothing to undo and shows only as
  // the null already stored in the out parameter.
  if (index < 0 || index >= PageCountOf(self) || !IsWindow(parent)) return;
  // The class outlives the library, which may be loaded again: its procedure is the system's.
  WNDCLASSW description{};
  // Registration is repeated for each page. From the second page on the class already exists, and
  // that failure is ignored because the existing class serves as well.
  description.lpfnWndProc = DefWindowProcW;
  description.lpszClassName = u"ConsoleTestPluginPage";
  (void)RegisterClassW(&description);
  auto* page = new RawPage;
  page->table = kPageTable.slots;
  page->parent = parent;
  page->index = index;
  // A copy taken now: a later SetInterfaces on the configurator does not reach this page. The page
  // keeps no link to its configurator and can outlive it.
  page->set = self->set;
  // As a child window it is destroyed together with the parent. The page is handed out even if
  // this gives null.
  page->window = CreateWindowExW(0, u"ConsoleTestPluginPage", kPageNames[index], WS_CHILD, 0, 0, 0, 0, parent, nullptr,
                                 nullptr, nullptr);
  ++g_alive;
  *out = reinterpret_cast<QNPlugin::IQNConfiguratorPage*>(page);
}
void ConfiguratorFindPage(RawConfigurator*, const char* name, const char16_t** helpFile, std::int32_t* topic) {
  Log() << "Configurator.FindPage(\"" << (name != nullptr ? name : "") << "\")\n";
  // For another name both out parameters keep what the caller put there, so the caller must preset
  // them to notice that nothing was found.
  if (name == nullptr || std::string_view(name) != "Protection") return;
  if (helpFile != nullptr) *helpFile = u"plugin.chm";
  if (topic != nullptr) *topic = 7;
}
// Kind 7 names its one page in a buffer all configurators of the kind share, as one page table
// would: "page of TASKTYPE", rewritten by each of them that answers.
constexpr std::int32_t kSharedNameKind = 7;

const char16_t* ConfiguratorGetPageName(RawConfigurator* self, std::uint32_t index) {
  Log() << "Configurator.GetPageName(" << index << ")\n";
  if (self->kind == kSharedNameKind) {
    // The pointer stays valid after the call, but its text does not. If the configurator of
    // "first" answers and then that of "second", the pointer given out by the first reads "page of
    // second".
    static char16_t shared[64];
    const std::u16string text = u"page of " + std::u16string(self->taskType.begin(), self->taskType.end());
    text.copy(shared, std::size(shared) - 1);
    // copy writes no terminator, so it is set here, at the text's length or at the last element
    // when the text was cut to 63 characters. "page of first" has 13 characters and ends at index
    // 13.
    shared[std::min(text.size(), std::size(shared) - 1)] = u'\0';
    // The buffer has been rewritten by now even when the index is refused.
    return index == 0 ? shared : nullptr;
  }
  // The index is unsigned, so a negative number from the caller arrives as a very large one and
  // gets null.
  return index < static_cast<std::uint32_t>(PageCountOf(self)) ? kPageNames[index] : nullptr;
}
const char16_t* ConfiguratorGetPageTitle(RawConfigurator* self, std::uint32_t index) {
  Log() << "Configurator.GetPageTitle(" << index << ")\n";
  return index < static_cast<std::uint32_t>(PageCountOf(self)) ? kPageTitles[index] : nullptr;
}
std::int32_t ConfiguratorGetPageFlags(RawConfigurator*, std::uint32_t value) {
  Log() << "Configurator.GetPageFlags(" << value << ")\n";
  return 0;
}
void ConfiguratorSetInterfaces(RawConfigurator* self, QNPlugin::IQNInterfaceSet* set) {
  Log() << "Configurator.SetInterfaces(" << (set != nullptr ? "set" : "null") << ")\n";
  // Stored without a reference. The counted answers asked for below are released at once; they are
  // requested only so that the transcript shows what the set gives.
  self->set = set;
  (void)Ask<QNSTD::QNBaseQI>(set, u"SRV_VIEWS");
  if (self->kind == 1) (void)Ask<QNSTD::QNBaseQI>(set, u"GUI_CALLS");
  // All bits are set beforehand, so a set that is null or leaves the number alone reports the
  // control pages as on: 0xFFFFFFFF has bit 0x20.
  std::uint32_t custom = 0xFFFFFFFFu;
  try {
    // This name is answered with a plain number instead of a counted pointer, so it cannot go
    // through Ask, which would try to release it.
    const std::int32_t result = set != nullptr ? set->GetInterface(u"CUSTOM_FUNCTIONALITY", &custom) : 0;
    Log() << "asked \"CUSTOM_FUNCTIONALITY\": " << result << ", control pages " << ((custom & 0x20) != 0 ? "on" : "off")
          << "\n";
  } catch (QNERR::Error* error) {
    Log() << "asked \"CUSTOM_FUNCTIONALITY\": " << ErrorText(error) << "\n";
  }
}
void ConfiguratorApplyDefaultData(RawConfigurator* self) {
  Log() << "Configurator.ApplyDefaultData()\n";
  // Any other kind throws before TASK_PARAMS is asked for, so the task stays unchanged.
  if (self->kind != 2) QNERR_throwError("QNSTD", 1192, __FILE__, __LINE__);
  Ref<QNPAR::Params> task = Ask<QNPAR::Params>(self->set, u"TASK_PARAMS");
  // The task type is widened again character by character. The temporary string lives until the
  // end of this statement, which covers the whole PutText call.
  if (task) PutText(task.get(), u"DefaultDataOf", std::u16string(self->taskType.begin(), self->taskType.end()).c_str());
}

// Must follow the slot order of IQNConfigurator. RawRelease reaches ConfiguratorDelete through
// this table, so moving that entry breaks destruction as well as the console's calls.
const RawTable<11> kConfiguratorTable = {
    0,
    &typeid(QNPlugin::IQNConfigurator),
    {
        reinterpret_cast<const void*>(&RawAddRef<RawConfigurator>),
        reinterpret_cast<const void*>(&RawRelease<RawConfigurator, QNPlugin::IQNConfigurator>),
        reinterpret_cast<const void*>(&ConfiguratorDelete),
        reinterpret_cast<const void*>(&ConfiguratorGetPageCount),
        reinterpret_cast<const void*>(&ConfiguratorCreatePage),
        reinterpret_cast<const void*>(&ConfiguratorFindPage),
        reinterpret_cast<const void*>(&ConfiguratorGetPageName),
        reinterpret_cast<const void*>(&ConfiguratorGetPageTitle),
        reinterpret_cast<const void*>(&ConfiguratorGetPageFlags),
        reinterpret_cast<const void*>(&ConfiguratorSetInterfaces),
        reinterpret_cast<const void*>(&ConfiguratorApplyDefaultData),
    },
};

// Defaults provider slots.

bool ProviderQueryInterface(RawProvider* self, const char* name, void** out) {
  Log() << "DefaultsProvider.QueryInterface(\"" << (name != nullptr ? name : "") << "\")\n";
  // A null out parameter is an error by exception, while an unknown name is an ordinary false with
  // null stored.
  if (out == nullptr) QNERR_throwError("QNSTD", 1187, __FILE__, __LINE__, u"ppObject");
  const std::string_view asked = name != nullptr ? name : "";
  if (asked == "QNSTD::QNBaseQI" || asked == "QNPlugin::IDefaultsProvider2") {
    // The pointer given out carries its own reference, which the caller has to release in addition
    // to the one it already holds.
    ++self->references;
    *out = self;
    return true;
  }
  *out = nullptr;
  return false;
}
void ProviderSetInterfaces(RawProvider* self, QNPlugin::IQNInterfaceSet* set) {
  Log() << "DefaultsProvider.SetInterfaces(" << (set != nullptr ? "set" : "null") << ")\n";
  self->set = set;
}
void ProviderApplyPolicy(RawProvider* self, std::int32_t kind) {
  Log() << "DefaultsProvider.ApplyDefaultPolicySettings(" << kind << ")\n";
  Ref<QNPRSS::SettingsStorage> storage = Ask<QNPRSS::SettingsStorage>(self->set, u"POLICY_SETTINGS");
  // Ask has already written why there is no storage, so the call ends quietly.
  if (!storage) return;
  Ref<QNPAR::Params> defaults;
  QNPAR_CreateParams(defaults.put());
  // The section is built from nothing and holds only this number. The result of saving it is
  // ignored: a failure appears in the transcript but, unlike in PageApply, not as an exception.
  PutInt(defaults.get(), u"Kind", kind);
  (void)SaveSection(storage.get(), u"Defaults", defaults.get());
}
void ProviderApplyTask(RawProvider* self, std::int32_t kind, const char16_t* taskType) {
  Log() << "DefaultsProvider.ApplyDefaultTaskSettings(" << kind << ", " << Text(taskType) << ")\n";
  Ref<QNPAR::Params> task = Ask<QNPAR::Params>(self->set, u"TASK_PARAMS");
  // A null task type is logged as null but stored as an empty text, because the value needs a
  // string.
  if (task) PutText(task.get(), u"TaskType", taskType != nullptr ? taskType : u"");
}
void ProviderApplyPackage(RawProvider* self, const void*) {
  Log() << "DefaultsProvider.ApplyDefaultPackageSettings()\n";
  (void)Ask<QNSTD::QNBase>(self->set, u"PACKAGE_SETTINGS");
}
void ProviderSetMode(RawProvider*, std::int32_t mode) {
  Log() << "DefaultsProvider.SetMode(" << mode << ")\n";
}
void ProviderDelete(RawProvider* self, std::uint32_t flags) {
  Log() << "DefaultsProvider.DeletingDestructor(" << flags << ")\n";
  --g_alive;
  Log() << "DefaultsProvider destroyed\n";
  if ((flags & QNSTD::kDeleteFree) != 0) delete self;
}

// The order differs from the other two tables: slot 2 is QueryInterface here and the deleting
// destructor comes last, at slot 8.
const RawTable<9> kProviderTable = {
    0,
    &typeid(QNPlugin::IDefaultsProvider2),
    {
        reinterpret_cast<const void*>(&RawAddRef<RawProvider>),
        reinterpret_cast<const void*>(&RawRelease<RawProvider, QNPlugin::IDefaultsProvider2>),
        reinterpret_cast<const void*>(&ProviderQueryInterface),
        reinterpret_cast<const void*>(&ProviderSetInterfaces),
        reinterpret_cast<const void*>(&ProviderApplyPolicy),
        reinterpret_cast<const void*>(&ProviderApplyTask),
        reinterpret_cast<const void*>(&ProviderApplyPackage),
        reinterpret_cast<const void*>(&ProviderSetMode),
        reinterpret_cast<const void*>(&ProviderDelete),
    },
};

// ------------------------------------------------------------------------------ C++ classes

// Counting and the query by name for one interface; `Self` is the final class.
template <class Interface, class Self>
class Counted : public Interface {
 public:
  // Both names are kept as pointers into the caller's text and not copied, so they must outlive
  // the object. The classes below pass string literals.
  Counted(const char* interfaceName, const char* className) : interfaceName_(interfaceName), className_(className) {
    ++g_alive;
  }

  unsigned long AddRef() override { return static_cast<unsigned long>(++references_); }
  unsigned long Release() override {
    // Kept in a local because the object may no longer exist after the next statement.
    const std::int32_t left = --references_;
    if (left == 0) this->DeletingDestructor(QNSTD::kDeleteFree);
    return static_cast<unsigned long>(left);
  }
  bool QueryInterface(const char* name, void** out) override {
    Log() << className_ << ".QueryInterface(\"" << (name != nullptr ? name : "") << "\")\n";
    if (out == nullptr) QNERR_throwError("QNSTD", 1187, __FILE__, __LINE__, u"ppObject");
    const std::string_view asked = name != nullptr ? name : "";
    if (asked == "QNSTD::QNBaseQI" || asked == interfaceName_) {
      AddRef();
      *out = static_cast<Interface*>(this);
      return true;
    }
    *out = nullptr;
    return false;
  }
  void DeletingDestructor(std::uint32_t flags) override {
    Log() << className_ << ".DeletingDestructor(" << flags << ")\n";
    // Copied because className_ ends with the object, and the line after the destructor still
    // needs the name.
    const std::string name = className_;
    Self* self = static_cast<Self*>(this);
    // Destruction and freeing are separate steps so that a call without the free flag only
    // destroys. The exact class is known through Self, so its own destructor runs and self is the
    // address that new returned.
    self->~Self();
    --g_alive;
    Log() << name << " destroyed\n";
    if ((flags & QNSTD::kDeleteFree) != 0) ::operator delete(self);
  }

 protected:
  // Protected, so that outside code cannot delete an object through this base and bypass the
  // flags, the count and the log line.
  ~Counted() = default;

 private:
  std::string_view interfaceName_;
  const char* className_;
  std::atomic<std::int32_t> references_{1};
};

class PropGrouping final : public Counted<QNPlugin::IPropGrouping, PropGrouping> {
 public:
  PropGrouping() : Counted("QNPlugin::IPropGrouping", "PropGrouping") {}
  // The container is returned with the reference from its creation, which the caller must release.
  QNPAR::Params* GetGrouping(std::int32_t kind, const void*) override {
    Log() << "PropGrouping.GetGrouping(" << kind << ")\n";
    QNPAR::Params* grouping = nullptr;
    QNPAR_CreateParams(&grouping);
    PutInt(grouping, u"kind", kind);
    return grouping;
  }
};

class TaskpadGrouping final : public Counted<QNPlugin::INHTaskpadLinkGrouping, TaskpadGrouping> {
 public:
  TaskpadGrouping() : Counted("QNPlugin::INHTaskpadLinkGrouping", "TaskpadGrouping") {}
  QNPAR::Params* GetGrouping(QNPlugin::IQNInterfaceSet* set) override {
    Log() << "TaskpadGrouping.GetGrouping(" << (set != nullptr ? "set" : "null") << ")\n";
    std::uint32_t custom = 0;
    // Nothing is caught here, so an error thrown by the set goes on to the caller. The container
    // is created only afterwards and is not leaked in that case.
    const std::int32_t result = set != nullptr ? set->GetInterface(u"CUSTOM_FUNCTIONALITY", &custom) : 0;
    QNPAR::Params* links = nullptr;
    QNPAR_CreateParams(&links);
    // A missing set or an answer of 0 is stored as -1, otherwise the flags as a signed number:
    // 0x20 is stored as 32.
    PutInt(links, u"custom", result != 0 ? static_cast<std::int32_t>(custom) : -1);
    return links;
  }
};

class CompatibilityInfo final : public Counted<QNPlugin::ICompatibilityInfo, CompatibilityInfo> {
 public:
  CompatibilityInfo() : Counted("QNPlugin::ICompatibilityInfo", "CompatibilityInfo") {}
  bool IsCompatible(std::int32_t kind, const char16_t* product, const char16_t* version, const void*) override {
    Log() << "CompatibilityInfo.IsCompatible(" << kind << ", " << Text(product) << ", " << Text(version) << ")\n";
    return kind == 0 && product != nullptr && version != nullptr && std::u16string_view(product) == u"DRUMO" &&
           std::u16string_view(version) == u"5.1.0.0";
  }
};

class ContextMenuExtender final : public Counted<QNPlugin::IContextMenuExtender, ContextMenuExtender> {
 public:
  ContextMenuExtender() : Counted("QNPlugin::IContextMenuExtender", "ContextMenuExtender") {}
  void SetContext(QNPlugin::IQNInterfaceSet* context) override {
    Log() << "ContextMenuExtender.SetContext(" << (context != nullptr ? "set" : "null") << ")\n";
    context_ = context;
  }
  void RunCommand(const void*, const char16_t* command) override {
    Log() << "ContextMenuExtender.RunCommand(" << Text(command) << ")\n";
    // The comparison is exact, case included; any other command leaves only its call line.
    if (command != nullptr && std::u16string_view(command) == u"Offline_Data_Access") {
      (void)Ask<QNPRSS::SettingsStorage>(context_, u"LOCAL_SETTINGS");
    }
  }

 private:
  QNPlugin::IQNInterfaceSet* context_ = nullptr;
};

class FirstTimeSetup final : public Counted<QNPlugin::IFirstTimeProductSetup, FirstTimeSetup> {
 public:
  FirstTimeSetup() : Counted("QNPlugin::IFirstTimeProductSetup", "FirstTimeSetup") {}
  void GetObjectsList(std::int32_t scope, const void*, const void*, QNPAR::Params** list) override {
    Log() << "FirstTimeSetup.GetObjectsList(" << scope << ")\n";
    if (list == nullptr) QNERR_throwError("QNSTD", 1181, __FILE__, __LINE__);
    // Any other scope leaves the caller's list pointer as it was, so the caller must preset it.
    if (scope != 0) return;
    Ref<QNPAR::Params> entry;
    QNPAR_CreateParams(entry.put());
    PutInt(entry.get(), u"TYPE", 1);
    // The same id that CreateObject accepts, so an entry from this list can be passed on to it.
    PutInt(entry.get(), u"ID", 2);
    PutText(entry.get(), u"TYPE_NAME", u"ods");
    // The list is created for the caller, who owns its reference. The result is one entry, "Virus
    // Scan", holding TYPE 1, ID 2 and TYPE_NAME "ods".
    QNPAR_CreateParams(list);
    PutParams(*list, u"Virus Scan", entry.get());
  }
  void CreateObject(const void*, std::int32_t id, QNPlugin::IQNInterfaceSet* source) override {
    Log() << "FirstTimeSetup.CreateObject(" << id << ", " << (source != nullptr ? "set" : "null") << ")\n";
    if (source == nullptr || id != 2) QNERR_throwError("QNSTD", 1181, __FILE__, __LINE__);
    Ref<QNPAR::Params> task = Ask<QNPAR::Params>(source, u"TASK_PARAMS");
    // A task that is absent, null or refused ends in an exception here, where ProviderApplyTask
    // would silently do nothing.
    if (!task) QNERR_throwError("QNSTD", 1181, __FILE__, __LINE__);
    Ref<QNPAR::Params> settings;
    QNPAR_CreateParams(settings.put());
    PutText(settings.get(), u"Scope", u"%systemroot%\\");
    // The settings go in as a nested container under this one name, so the task's other values are
    // untouched.
    PutParams(task.get(), u"TASK_SETTINGS_BASE", settings.get());
  }
  void Done(const void*, const void*) override { Log() << "FirstTimeSetup.Done()\n"; }
};

// The accessor and its localizer: one static object, never counted.
class Accessor final : public QNPlugin::IQNAccessor, public QNPlugin::IQNLocalizer {
 public:
  QNPlugin::IQNConfigurator* CreateConfigurator(std::int32_t kind, std::int32_t mode,
                                                const char16_t* taskType) override {
    Log() << "Accessor.CreateConfigurator(" << kind << ", " << mode << ", " << Text(taskType) << ")\n";
    auto* configurator = new RawConfigurator;
    // The table has to be set before the pointer is handed out, since every call of the console
    // goes through it.
    configurator->table = kConfiguratorTable.slots;
    configurator->kind = kind;
    configurator->mode = mode;
    // Keeps the low byte of each character, which is enough for plain ASCII task types. A null
    // type leaves the text empty.
    for (const char16_t* c = taskType; c != nullptr && *c != u'\0'; ++c) {
      configurator->taskType.push_back(static_cast<char>(*c));
    }
    ++g_alive;
    return reinterpret_cast<QNPlugin::IQNConfigurator*>(configurator);
  }
  QNPlugin::IQNLocalizer* GetThisInterface() override {
    Log() << "Accessor.GetThisInterface()\n";
    // Converts to the second base class, whose address differs from the accessor's. The console
    // must use the returned pointer and cannot reinterpret the accessor as a localizer.
    return this;
  }
  void Reserved2(std::uint32_t value) override { Log() << "Accessor.Reserved2(" << value << ")\n"; }
  void GetEvents(QNPAR::Params* events) override {
    Log() << "Accessor.GetEvents(" << (events != nullptr ? "container" : "null") << ")\n";
    if (events != nullptr) PutText(events, u"Events", u"GNRL_EV_VIRUS_FOUND");
  }
  const char16_t* GetProductName() override {
    Log() << "Accessor.GetProductName()\n";
    return u"DRUMO";
  }
  const char16_t* GetProductVersion() override {
    Log() << "Accessor.GetProductVersion()\n";
    return u"5.2.0.0";
  }

  void Reserved0(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) override {
    Log() << "Localizer.Reserved0(" << a << ", " << b << ", " << c << ", " << d << ")\n";
  }
  void LocalizeEvent(std::uint32_t resourceId, QNPAR::Params* event, QNPAR::Params* description,
                     QNPAR::Params* eventType) override {
    Log() << "Localizer.LocalizeEvent(" << resourceId << ")\n";
    // The id is 1907735613 in decimal. Texts are written only when it matches and all three
    // containers are given; otherwise the call leaves only its line.
    if (resourceId != 0x71B5BC3Du || event == nullptr || description == nullptr || eventType == nullptr) return;
    PutText(description, u"GNRL_EA_DESCRIPTION_DISP_NAME", u"An object was found");
    PutText(eventType, u"event_type_display_name", u"Object found");
  }
  void NotImplemented() override {
    Log() << "Localizer.NotImplemented()\n";
    QNERR_throwError("QNSTD", 1187, __FILE__, __LINE__);
  }
  void LocalizeStatistic(QNPAR::Params* source, QNPAR::Params* target) override {
    Log() << "Localizer.LocalizeStatistic(" << (source != nullptr ? "container" : "null") << ", "
          << (target != nullptr ? "container" : "null") << ")\n";
    if (target != nullptr) PutText(target, u"_no_skin_localization", u"");
  }
  // The object is static, so the free flag is only logged and nothing is destroyed or freed.
  void DeletingDestructor(std::uint32_t flags) override { Log() << "Localizer.DeletingDestructor(" << flags << ")\n"; }
};

// Every GetAccessor call returns this same object, so its address holds only while the library
// stays loaded. It is not part of g_alive.
Accessor g_accessor;

}  // namespace

// Sets up no state, so repeated calls succeed alike.
PLUGIN_EXPORT std::int32_t InitPlugin() {
  Log() << "InitPlugin()\n";
  return 0;
}

PLUGIN_EXPORT void DeinitPlugin() {
  // Only reports: objects still alive are neither released nor freed. A number above 0 means the
  // console holds references at this point.
  Log() << "DeinitPlugin(), " << g_alive << " objects alive\n";
}

PLUGIN_EXPORT QNPlugin::IQNAccessor* GetAccessor() {
  Log() << "GetAccessor()\n";
  return &g_accessor;
}

PLUGIN_EXPORT std::int32_t QueryPluginInterface(const char* name, void** out) {
  Log() << "QueryPluginInterface(\"" << (name != nullptr ? name : "") << "\"" << (out == nullptr ? ", null" : "")
        << ")\n";
  // Answered with 0 and no exception, unlike a null out parameter in the objects' own
  // QueryInterface.
  if (out == nullptr) return 0;
  *out = nullptr;
  const std::string_view asked = name != nullptr ? name : "";
  if (asked == "QNPlugin::IPropGrouping") {
    *out = static_cast<QNPlugin::IPropGrouping*>(new PropGrouping);
  } else if (asked == "QNPlugin::INHTaskpadLinkGrouping") {
    *out = static_cast<QNPlugin::INHTaskpadLinkGrouping*>(new TaskpadGrouping);
  } else if (asked == "QNPlugin::IDefaultsProvider" || asked == "QNPlugin::IDefaultsProvider2") {
    // Both provider names lead to the same raw object. It is counted by hand here, whereas the C++
    // classes count themselves when constructed.
    auto* provider = new RawProvider;
    provider->table = kProviderTable.slots;
    ++g_alive;
    *out = provider;
  } else if (asked == "QNPlugin::ICompatibilityInfo") {
    *out = static_cast<QNPlugin::ICompatibilityInfo*>(new CompatibilityInfo);
  } else if (asked == "QNPlugin::IContextMenuExtender") {
    *out = static_cast<QNPlugin::IContextMenuExtender*>(new ContextMenuExtender);
  } else if (asked == "QNPlugin::IFirstTimeProductSetup") {
    *out = static_cast<QNPlugin::IFirstTimeProductSetup*>(new FirstTimeSetup);
  } else {
    // An unknown or null name ends here, with the out parameter already null.
    return 0;
  }
  return 1;
}

PLUGIN_EXPORT bool ExportDefaultPolicyToJsonString(BSTR* json) {
  Log() << "ExportDefaultPolicyToJsonString()\n";
  if (json == nullptr) return false;
  // 49 characters. The length is passed on explicitly, so the string is not scanned for a
  // terminator.
  constexpr std::u16string_view kText = u"{\"QNEVP_NF_SECTION\":{\"type\":\"params\",\"value\":{}}}";
  *json = SysAllocStringLen(kText.data(), static_cast<UINT>(kText.size()));
  // False means the allocation failed. On success the caller owns the string and frees it with
  // SysFreeString.
  return *json != nullptr;
}

#ifndef CONSOLE_TEST_PLUGIN_PARTIAL
// Writes no file and reports failure; the call serves to show the path that arrived. A build with
// CONSOLE_TEST_PLUGIN_PARTIAL lacks this entry and GetTracer, which lets the host's handling of
// missing exports be tested.
PLUGIN_EXPORT bool ExportDefaultPolicyToJsonFile(const char16_t* path) {
  Log() << "ExportDefaultPolicyToJsonFile(" << Text(path) << ")\n";
  return false;
}

// Keeps C++ linkage on purpose of the lookup: the host asks for _Z9GetTracerv, and extern "C"
// would export another name.
__attribute__((visibility("default"))) uvo::ITracer* GetTracer() {
  Log() << "GetTracer()\n";
  return nullptr;
}
#endif
