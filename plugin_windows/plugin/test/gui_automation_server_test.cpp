// The GUI automation server: member tables behind IDispatch, the registrar's key rules, the
// server's start and stop on the loader's thread and the COM exports.

#include <plugin/gui_automation_server.h>
#include <plugin/plugin_module.h>

#include "loader_test_support.h"

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using plugin::kGuiControllerClsid;

// Its text form is {01234567-89AB-CDEF-0123-456789ABCDEF}: the first three fields are numbers, the
// last eight bytes follow in order. The tests write that text to the registry and compare the
// parsed result with this constant.
constexpr CLSID kOtherClsid{0x01234567u, 0x89ABu, 0xCDEFu, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
constexpr char kClassKey[] = "CLSID\\{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}";
// The TypeLib value in ServerKeys spells this id with a lower-case "46a4". Values are compared
// exactly, so that text cannot be built from this constant.
constexpr char kTypeLibKey[] = "TypeLib\\{5B2F66E6-DF29-46A4-B74E-A9544D497D22}";

// ------------------------------------------------------------------------------ registry access

std::optional<std::u16string> DefaultOf(const std::string& path, HKEY root = HKEY_CLASSES_ROOT) {
  // Three outcomes are kept apart: nullopt when the key cannot be opened, "<no value>" when it
  // opens but its default value cannot be read, and otherwise the text, which may be empty.
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  char16_t text[256] = {};
  // One character is held back from the 256, so at most 510 bytes are read and the zeroed buffer
  // still ends the string if the stored value has no terminator.
  DWORD size = sizeof text - sizeof(char16_t);
  const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return u"<no value>";
  return std::u16string(text);
}

// Looks at the key alone, so a key without a default value counts as existing.
bool Exists(const std::string& path, HKEY root = HKEY_CLASSES_ROOT) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A failed ASSERT here leaves only this helper: the failure is recorded, but the calling test runs
// on.
void WriteDefault(HKEY root, const std::string& path, const std::u16string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  // The size is in bytes and includes the terminator, so an empty text is stored as a two-byte
  // value that is present, not as a missing one.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))));
  RegCloseKey(key);
}

// The keys the server writes, each with its default value.
struct ExpectedKey {
  std::string path;
  // Written as DefaultOf reports it: "<no value>" means the key must exist without a default
  // value, while an empty text means the default value must be there and be empty.
  std::u16string value;
};
const std::vector<ExpectedKey>& ServerKeys() {
  static const std::vector<ExpectedKey> keys = {
      {"ZORIZARERUV.Ndp10Controller.1", u"ZORIZARERUV"},
      {"ZORIZARERUV.Ndp10Controller.1\\CLSID", u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}"},
      {"ZORIZARERUV.Ndp10Controller", u"ZORIZARERUV"},
      {"ZORIZARERUV.Ndp10Controller\\CLSID", u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}"},
      {"ZORIZARERUV.Ndp10Controller\\CurVer", u"ZORIZARERUV.Ndp10Controller.1"},
      {kClassKey, u"ZORIZARERUV"},
      {std::string(kClassKey) + "\\ProgID", u"ZORIZARERUV.Ndp10Controller.1"},
      {std::string(kClassKey) + "\\VersionIndependentProgID", u"ZORIZARERUV.Ndp10Controller"},
      {std::string(kClassKey) + "\\Programmable", u"<no value>"},
      {std::string(kClassKey) + "\\LocalServer32", u""},
      {std::string(kClassKey) + "\\TypeLib", u"{5B2F66E6-DF29-46a4-B74E-A9544D497D22}"},
      {std::string(kTypeLibKey) + "\\1.0", u"admingui 1.0 Type Library"},
      {std::string(kTypeLibKey) + "\\1.0\\FLAGS", u"0"},
  };
  return keys;
}

// DefaultOf gives nullopt for a missing key, which equals no expected text, so one comparison
// covers both presence and value. EXPECT lets the loop name every wrong key in one run.
void ExpectServerKeys() {
  for (const ExpectedKey& key : ServerKeys()) EXPECT_EQ(key.value, DefaultOf(key.path)) << key.path;
  EXPECT_FALSE(Exists(std::string(kClassKey) + "\\Implemented Categories"));
  // This value is not in the table; it only has to exist and be non-empty. The ASSERT guards the
  // dereference after it.
  const std::optional<std::u16string> library = DefaultOf(std::string(kTypeLibKey) + "\\1.0\\409\\win64");
  ASSERT_TRUE(library.has_value());
  EXPECT_FALSE(library->empty());
}

// The top keys are enough, since a subkey cannot exist without its parent.
void ExpectNoServerKeys() {
  for (const char* path : {"ZORIZARERUV.Ndp10Controller.1", "ZORIZARERUV.Ndp10Controller", kClassKey, kTypeLibKey}) {
    EXPECT_FALSE(Exists(path)) << path;
  }
}

using plugin::test::ClassRegistered;

// Whether the calling thread is in no apartment (its next one would be new).
bool OutsideAnyApartment() {
  // The answer comes from entering an apartment: S_OK means the thread had none, S_FALSE that it
  // was already in one of this kind. Both count as an entry and must be undone; a failure, such as
  // an apartment of the other kind, must not be. The thread is left as it was found.
  const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(entered)) CoUninitialize();
  return entered == S_OK;
}

// The module attached as the library entry attaches it, with a registry store of its own.
class GuiAutomation : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin::AttachGuiAutomationModule();
  }
  // The stop runs even if the test has already stopped the server or its start failed. The final
  // check fails any test that leaves an object, class registration or server lock behind.
  void TearDown() override {
    plugin::RevokeGuiControllerServer();
    plugin::DetachGuiAutomationModule();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the keys the last stop
  // removes are still looked up in this store.
  pal::test::ScopedRegistryStore store_;
};

// ------------------------------------------------------------------------------ the server

TEST_F(GuiAutomation, StartWritesTheKeysAndRegistersTheClassObjectAndStopRemovesBoth) {
  ASSERT_TRUE(plugin::RegisterGuiControllerServer());
  // The marker holds the version-independent ProgID while the server is registered and is empty
  // otherwise.
  EXPECT_EQ("ZORIZARERUV.Ndp10Controller", plugin::GuiControllerRegisteredMarker());
  ExpectServerKeys();
  EXPECT_TRUE(ClassRegistered(kGuiControllerClsid));
  // COM holds the class object, so the library must stay.
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());
  // Another class's key under CLSID is none of the server's business.
  WriteDefault(HKEY_CLASSES_ROOT, "CLSID\\{01234567-89AB-CDEF-0123-456789ABCDEF}", u"other");

  plugin::RevokeGuiControllerServer();
  EXPECT_EQ("", plugin::GuiControllerRegisteredMarker());
  ExpectNoServerKeys();
  EXPECT_TRUE(Exists("CLSID\\{01234567-89AB-CDEF-0123-456789ABCDEF}"));
  EXPECT_FALSE(ClassRegistered(kGuiControllerClsid));
  // The start entered an apartment on this thread, and the stop has to leave it on the same
  // thread.
  EXPECT_TRUE(OutsideAnyApartment());
  EXPECT_EQ(S_OK, DllCanUnloadNow());
}

// Three changes would expose a start that did its work again: a deleted ProgID tree would come
// back, a new CLSID value would be taken up, and the armed failure would be used.
TEST_F(GuiAutomation, ASecondStartAnswersTrueWithoutTouchingComOrTheRegistry) {
  ASSERT_TRUE(plugin::RegisterGuiControllerServer());
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_CLASSES_ROOT, "ZORIZARERUV.Ndp10Controller"));
  // This goes under HKEY_LOCAL_MACHINE, where the start looks for the CLSID. The check below that
  // the ProgID is absent from HKEY_CLASSES_ROOT relies on the store keeping the two trees apart.
  WriteDefault(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\ZORIZARERUV.Ndp10Controller\\CLSID",
               u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  pal::test::ScopedFailure failure("CoRegisterClassObject", ERROR_ACCESS_DENIED);

  EXPECT_TRUE(plugin::RegisterGuiControllerServer());
  // Still pending means CoRegisterClassObject was not called by the second start.
  EXPECT_EQ(1u, pal::test::PendingFailures("CoRegisterClassObject"));
  EXPECT_FALSE(Exists("ZORIZARERUV.Ndp10Controller"));
  EXPECT_TRUE(IsEqualGUID(kGuiControllerClsid, plugin::GuiControllerClsid()));
  // One apartment was entered, and one stop leaves it.
  plugin::RevokeGuiControllerServer();
  EXPECT_TRUE(OutsideAnyApartment());
}

TEST_F(GuiAutomation, TheClassObjectGoesUnderTheClsidTheProgIdNamesWhileTheKeysKeepTheBuiltInOne) {
  // Each start after a stop reads the value again; without one the last CLSID stays.
  struct Case {
    std::optional<std::u16string> registered;
    CLSID expected;
  };
  // The order matters, because the CLSID in use carries over from one round to the next. The third
  // case sets the other CLSID so that the fourth, with no value, can show it staying; after the
  // second case, keeping and resetting would look the same. Text that is no CLSID, such as a
  // ProgID or an empty string, brings back the built-in one.
  const Case cases[] = {
      {u"{01234567-89ab-cdef-0123-456789abcdef}", kOtherClsid},
      {u"ZORIZARERUV.Ndp10Controller.1", kGuiControllerClsid},
      {u"{01234567-89AB-CDEF-0123-456789ABCDEF}", kOtherClsid},
      {std::nullopt, kOtherClsid},
      {u"", kGuiControllerClsid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registered ? std::string(c.registered->begin(), c.registered->end()) : "no value");
    // The result is ignored: in the first round there is nothing to delete.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\ZORIZARERUV.Ndp10Controller");
    if (c.registered) {
      WriteDefault(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\ZORIZARERUV.Ndp10Controller\\CLSID", *c.registered);
    }
    ASSERT_TRUE(plugin::RegisterGuiControllerServer());
    EXPECT_TRUE(IsEqualGUID(c.expected, plugin::GuiControllerClsid()));
    EXPECT_TRUE(ClassRegistered(c.expected));
    // When the other CLSID is expected, the built-in one must not be registered as well; when the
    // built-in one is expected, both sides are true.
    EXPECT_EQ(IsEqualGUID(c.expected, kGuiControllerClsid), ClassRegistered(kGuiControllerClsid));
    ExpectServerKeys();
    plugin::RevokeGuiControllerServer();
    EXPECT_FALSE(ClassRegistered(c.expected));
  }
}

TEST_F(GuiAutomation, AFailedClassRegistrationWritesNoKeyAndTheStopDoesNothing) {
  {
    // The failure is confined to this block, so the later start in this test meets a working call.
    pal::test::ScopedFailure failure("CoRegisterClassObject", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(plugin::RegisterGuiControllerServer());
  }
  EXPECT_EQ("", plugin::GuiControllerRegisteredMarker());
  ExpectNoServerKeys();
  plugin::RevokeGuiControllerServer();
  // The stop did not leave the apartment the start entered.
  EXPECT_FALSE(OutsideAnyApartment());
  // Balances the entry made by the failed start. Tests share this thread, so an apartment left
  // open would make OutsideAnyApartment answer false in later ones.
  CoUninitialize();
  // The next start is a first one.
  EXPECT_TRUE(plugin::RegisterGuiControllerServer());
  ExpectServerKeys();
}

// The class object is registered before the type library, so a failure at the second step has
// something to undo. DllCanUnloadNow answering S_OK shows that COM's reference to the class object
// is gone too.
TEST_F(GuiAutomation, AFailedTypeLibraryRegistrationRevokesTheClassObject) {
  {
    pal::test::ScopedFailure failure("RegisterTypeLib", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(plugin::RegisterGuiControllerServer());
  }
  EXPECT_EQ("", plugin::GuiControllerRegisteredMarker());
  EXPECT_FALSE(ClassRegistered(kGuiControllerClsid));
  EXPECT_FALSE(Exists(kTypeLibKey));
  EXPECT_EQ(S_OK, DllCanUnloadNow());
  // As after a failed class registration, the apartment entered by the start is left to the
  // caller.
  CoUninitialize();
}

// ------------------------------------------------------------------------------ the registrar

TEST_F(GuiAutomation, RegistrationReplacesTheClassKeyWholeAndUnregistrationKeepsForeignKeys) {
  // Left by an earlier installation: beneath the class key (replaced whole) and the ProgID (kept).
  WriteDefault(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}",
               u"");
  // Programmable is a key the registration writes itself, so a stale subkey beneath it disappears
  // only if the old tree is deleted first and not merely written over.
  WriteDefault(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Programmable\\Stale", u"");
  WriteDefault(HKEY_CLASSES_ROOT, "ZORIZARERUV.Ndp10Controller\\Foreign", u"kept");

  EXPECT_EQ(S_OK, DllRegisterServer());
  ExpectServerKeys();
  EXPECT_FALSE(Exists(std::string(kClassKey) + "\\Programmable\\Stale"));

  // The versioned ProgID goes whole. The version-independent one loses only CLSID and CurVer,
  // because a foreign subkey still lives under it.
  EXPECT_EQ(S_OK, DllUnregisterServer());
  EXPECT_FALSE(Exists(kClassKey));
  EXPECT_FALSE(Exists("ZORIZARERUV.Ndp10Controller.1"));
  EXPECT_FALSE(Exists("ZORIZARERUV.Ndp10Controller\\CLSID"));
  EXPECT_FALSE(Exists("ZORIZARERUV.Ndp10Controller\\CurVer"));
  EXPECT_EQ(u"kept", DefaultOf("ZORIZARERUV.Ndp10Controller\\Foreign"));
  EXPECT_FALSE(Exists(kTypeLibKey));
  // Removing the class key must stop there and not take the parent shared by all classes.
  EXPECT_TRUE(Exists("CLSID"));
  // Nothing registered: the type library's registration is missing.
  EXPECT_EQ(TYPE_E_REGISTRYACCESS, DllUnregisterServer());
}

// ------------------------------------------------------------------------------ exports and objects

TEST_F(GuiAutomation, ClassFactoryAndControllerKeepTheLibraryWhileTheyLive) {
  IClassFactory* factory = nullptr;
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
            DllGetClassObject(kOtherClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  EXPECT_EQ(nullptr, factory);
  EXPECT_EQ(E_POINTER, DllGetClassObject(kGuiControllerClsid, IID_IClassFactory, nullptr));
  ASSERT_EQ(S_OK, DllGetClassObject(kGuiControllerClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  // Asked for as IUnknown but held as IClassFactory, which works only because both interfaces of
  // the factory share one address.
  IClassFactory* again = nullptr;
  ASSERT_EQ(S_OK, DllGetClassObject(kGuiControllerClsid, IID_IUnknown, reinterpret_cast<void**>(&again)));
  EXPECT_EQ(factory, again);  // created once, cached
  again->Release();
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());

  // Any non-null outer object will do, since aggregation is refused.
  IUnknown* outer = factory;
  void* object = nullptr;
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IDispatch, &object));
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &object));
  EXPECT_EQ(nullptr, object);
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, plugin::IID_INdpAdminGUIController, &object));
  auto* controller = static_cast<plugin::INdpAdminGUIController*>(object);
  // The module still caches the factory, but a factory without client references does not hold the
  // library: once the controller goes too, DllCanUnloadNow answers S_OK.
  factory->Release();
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // the controller alone

  for (const IID& iid : {IID_IUnknown, IID_IDispatch}) {
    void* same = nullptr;
    ASSERT_EQ(S_OK, controller->QueryInterface(iid, &same));
    EXPECT_EQ(static_cast<void*>(controller), same);
    // Gives back the reference QueryInterface added; the pointer is the same object, so either
    // name would do.
    controller->Release();
  }
  controller->Release();
  EXPECT_EQ(S_OK, DllCanUnloadNow());

  // A server lock counts as an object.
  ASSERT_EQ(S_OK, DllGetClassObject(kGuiControllerClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  // The lock belongs to the module, not to this factory reference, so it outlasts the release. It
  // must be undone through a newly fetched factory, or the check in TearDown fails.
  factory->LockServer(TRUE);
  factory->Release();
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());
  ASSERT_EQ(S_OK, DllGetClassObject(kGuiControllerClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  factory->LockServer(FALSE);
  factory->Release();
}

// ------------------------------------------------------------------------------ member tables

// An object whose one member describes the arguments it received.
class Describer final : public plugin::com::DispatchImpl<IDispatch, Describer> {
 public:
  // The base template finds members in this table, for both GetIDsOfNames and Invoke.
  static const plugin::com::DispatchMember kMembers[];

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are fixed because the tests keep this object on the stack and nothing may delete
  // it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

// Each row gives name, type, whether it is optional, and the default as a number or a text. With
// only "a" passed, the member sees "a", 7, true and "none". A row's position is also the id
// GetIDsOfNames gives the argument, so count is 1 and label is 3.
constexpr plugin::com::DispatchArgument kDescribeArguments[] = {
    {u"text", VT_BSTR, false, 0, nullptr},
    {u"count", VT_I4, true, 7, nullptr},
    {u"flag", VT_BOOL, true, 1, nullptr},
    {u"label", VT_BSTR, true, 0, u"none"},
};

// The functions get their arguments in declared order, already converted and with defaults filled
// in, so they index them without checking count or type.
const plugin::com::DispatchMember Describer::kMembers[] = {
    {u"Describe", 5, DISPATCH_METHOD | DISPATCH_PROPERTYGET, kDescribeArguments,
     [](IDispatch*, const VARIANT* arguments, VARIANT* result) -> HRESULT {
       std::u16string text(arguments[0].bstrVal, SysStringLen(arguments[0].bstrVal));
       text += u'|';
       for (const char c : std::to_string(arguments[1].lVal)) text += static_cast<char16_t>(c);
       text += arguments[2].boolVal == VARIANT_TRUE ? u"|true|" : u"|false|";
       text += arguments[3].bstrVal;
       // The string passes to whoever receives the result; Invoke has to free it when the caller
       // asked for none.
       result->vt = VT_BSTR;
       result->bstrVal = SysAllocString(text.c_str());
       return S_OK;
     }},
    {u"Fail", 6, DISPATCH_METHOD, {}, [](IDispatch*, const VARIANT*, VARIANT*) -> HRESULT { return E_FAIL; }},
};

// One argument as a client writes it.
struct Arg {
  // Copies are shallow and share one BSTR. The test loop frees it once, through the reversed copy,
  // so each case can run only once.
  VARIANT value;
};
Arg Text(const char16_t* text) {
  Arg arg{};
  arg.value.vt = VT_BSTR;
  arg.value.bstrVal = SysAllocString(text);
  return arg;
}
// The value is written through lVal whatever the type. A VT_I2 reader takes the low half, so 4
// stays 4, and -1 tagged VT_UI4 reads as 4294967295, which does not fit the VT_I4 argument.
Arg Number(VARTYPE type, LONG value) {
  Arg arg{};
  arg.value.vt = type;
  arg.value.lVal = value;
  return arg;
}
// Automation's mark for an argument left out in the middle of a call. An optional one then takes
// its default; a required one fails.
Arg Missing() {
  Arg arg{};
  arg.value.vt = VT_ERROR;
  arg.value.scode = DISP_E_PARAMNOTFOUND;
  return arg;
}
// The argument stores only this address, so the variable must outlive the call. VariantClear does
// not touch what a by-reference value points to.
LONG g_referenced = 3;
Arg NumberByReference() {
  Arg arg{};
  arg.value.vt = VT_I4 | VT_BYREF;
  arg.value.byref = &g_referenced;
  return arg;
}

TEST(DispatchTable, InvocationConvertsArgumentsFillsDefaultsAndAnswersWithDispatchCodes) {
  struct Case {
    const char* what;
    std::vector<Arg> arguments;  // in declared order
    HRESULT result;
    std::u16string text;  // the member's answer
    UINT argError;        // index in the reversed arguments
  };
  // No case has this many arguments, so finding it afterwards proves Invoke did not write an
  // index.
  constexpr UINT kUntouched = 99;
  const Case cases[] = {
      {"only the required one", {Text(u"a")}, S_OK, u"a|7|true|none", kUntouched},
      {"all given", {Text(u"a"), Number(VT_I4, -2), Number(VT_BOOL, VARIANT_FALSE), Text(u"b")}, S_OK,
       u"a|-2|false|b", kUntouched},
      {"short, flag from a number, skipped optional",
       {Text(u"a"), Number(VT_I2, 4), Number(VT_I4, 0), Missing()}, S_OK, u"a|4|false|none", kUntouched},
      {"a number by reference", {Text(u"a"), NumberByReference()}, S_OK, u"a|3|true|none", kUntouched},
      {"none", {}, DISP_E_BADPARAMCOUNT, u"", kUntouched},
      {"one too many", {Text(u"a"), Missing(), Missing(), Missing(), Missing()}, DISP_E_BADPARAMCOUNT, u"",
       kUntouched},
      {"required one skipped", {Missing(), Number(VT_I4, 1)}, DISP_E_PARAMNOTOPTIONAL, u"", 1},
      {"number for text", {Number(VT_I4, 1)}, DISP_E_TYPEMISMATCH, u"", 0},
      {"text for number", {Text(u"a"), Text(u"1"), Missing()}, DISP_E_TYPEMISMATCH, u"", 1},
      {"unsigned past the range", {Text(u"a"), Number(VT_UI4, -1)}, DISP_E_OVERFLOW, u"", 0},
  };
  Describer describer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // DISPPARAMS holds arguments last first, and argError counts in that order. For {Missing, 1}
    // the array is {1, Missing}, so the skipped required argument is reported at index 1.
    std::vector<VARIANT> reversed;
    for (auto arg = c.arguments.rbegin(); arg != c.arguments.rend(); ++arg) reversed.push_back(arg->value);
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    UINT argError = kUntouched;
    EXPECT_EQ(c.result, describer.Invoke(5, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argError));
    EXPECT_EQ(c.argError, argError);
    if (SUCCEEDED(c.result)) {
      ASSERT_EQ(VT_BSTR, result.vt);
      EXPECT_EQ(c.text, std::u16string(result.bstrVal));
    } else {
      EXPECT_EQ(VT_EMPTY, result.vt);
    }
    VariantClear(&result);
    for (VARIANT& value : reversed) VariantClear(&value);
  }
}

// An object whose member lets go of the caller's reference, as a console may inside a modal run
// the member opens: the object must last until the member returns.
class SelfReleaser final : public plugin::com::DispatchImpl<IDispatch, SelfReleaser> {
 public:
  static const plugin::com::DispatchMember kMembers[];
  // Static, so that it can still be read after the object is deleted.
  static bool gone;

  ~SelfReleaser() { gone = true; }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++references_; }
  // The count is copied first because the member no longer exists after the delete.
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ULONG references_ = 1;
};
bool SelfReleaser::gone = false;

// Close drops the creator's reference. Invoke must hold one of its own: the count then goes from 2
// to 1 here and to 0 when Invoke lets go. Without it the destructor would run inside the member
// and the answer would be E_UNEXPECTED.
const plugin::com::DispatchMember SelfReleaser::kMembers[] = {
    {u"Close", 1, DISPATCH_METHOD, {}, [](IDispatch* self, const VARIANT*, VARIANT*) -> HRESULT {
       self->Release();
       return SelfReleaser::gone ? E_UNEXPECTED : S_OK;
     }},
};

TEST(DispatchTable, AnObjectLetGoInsideItsOwnMemberLastsUntilTheMemberReturns) {
  SelfReleaser::gone = false;
  auto* const object = new SelfReleaser;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The object is deleted by the end of this call, so the test neither releases nor touches it
  // afterwards.
  EXPECT_EQ(S_OK, object->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
  EXPECT_TRUE(SelfReleaser::gone);
}

TEST(DispatchTable, MembersAreFoundByIdKindAndNameOnly) {
  Describer describer;
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"x");
  DISPPARAMS params{&text, nullptr, 1, 0};
  DISPID named = 0;
  DISPPARAMS withNames{&text, &named, 1, 1};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  struct Call {
    const char* what;
    DISPID id;
    const IID& riid;
    WORD kinds;
    DISPPARAMS* params;
    HRESULT result;
  };
  // All calls pass the same text, so Invoke must leave the caller's arguments as they are; the
  // test clears the text once, after the loop. Asking for a kind the member lacks gives the same
  // code as an unknown id.
  const Call calls[] = {
      {"unknown id", 9, GUID_NULL, DISPATCH_METHOD, &params, DISP_E_MEMBERNOTFOUND},
      {"a put of a method", 5, GUID_NULL, DISPATCH_PROPERTYPUT, &params, DISP_E_MEMBERNOTFOUND},
      {"a get", 5, GUID_NULL, DISPATCH_PROPERTYGET, &params, S_OK},
      {"an interface id", 5, IID_IDispatch, DISPATCH_METHOD, &params, DISP_E_UNKNOWNINTERFACE},
      {"named arguments", 5, GUID_NULL, DISPATCH_METHOD, &withNames, DISP_E_NONAMEDARGS},
      {"no parameters", 5, GUID_NULL, DISPATCH_METHOD, nullptr, E_INVALIDARG},
      {"the member's own failure", 6, GUID_NULL, DISPATCH_METHOD, &none, E_FAIL},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    // Nobody asks for the result: it is cleared (the leak check sees the text freed).
    EXPECT_EQ(call.result,
              describer.Invoke(call.id, call.riid, 0, call.kinds, call.params, nullptr, nullptr, nullptr));
  }
  VariantClear(&text);

  OLECHAR member[] = u"describe";
  OLECHAR count[] = u"COUNT";
  OLECHAR label[] = u"label";
  OLECHAR unknown[] = u"size";
  // The first name is the member and the rest are its arguments, matched without regard to case.
  // One unknown name fails the call, but the ids of the others are still filled in.
  LPOLESTR names[] = {member, count, unknown, label};
  DISPID ids[4] = {};
  EXPECT_EQ(DISP_E_UNKNOWNNAME, describer.GetIDsOfNames(GUID_NULL, names, 4, 0, ids));
  EXPECT_EQ(5, ids[0]);
  EXPECT_EQ(1, ids[1]);
  EXPECT_EQ(DISPID_UNKNOWN, ids[2]);
  EXPECT_EQ(3, ids[3]);
  EXPECT_EQ(S_OK, describer.GetIDsOfNames(GUID_NULL, names, 2, 0, ids));
  // With the member unknown there is no argument list to search, so the second name fails as well,
  // although it names a member. The earlier call left 5 and 1 in ids, so both entries must have
  // been overwritten.
  LPOLESTR wrong[] = {unknown, member};
  EXPECT_EQ(DISP_E_UNKNOWNNAME, describer.GetIDsOfNames(GUID_NULL, wrong, 2, 0, ids));
  EXPECT_EQ(DISPID_UNKNOWN, ids[0]);
  EXPECT_EQ(DISPID_UNKNOWN, ids[1]);
}

}  // namespace
