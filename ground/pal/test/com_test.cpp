/*
 * These tests pin down the COM subset through its public calls: GUID text, ProgID lookup,
 * apartments, class objects, VARIANT, BSTR and type library registration. Stub objects on the
 * test's stack stand in for servers and expose their reference counts, so ownership is checked by
 * comparing a count before and after a call. Out parameters are often preset to a nonsense value,
 * which shows that a refused call clears them. Class object tests enter an apartment through a
 * scope object, because registration and lookup are refused without one. Registry tests open a
 * scoped store first and then read back the keys that the calls wrote.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr CLSID kClass{0x386FD6A6u, 0xB2ABu, 0x4624u, {0x84, 0xD2, 0x5B, 0xDA, 0x8F, 0xE8, 0x1E, 0x99}};
// Besides naming a second class, this value presets CLSID results so that a refusal must overwrite
// it, and it doubles as an interface id that the class object does not know.
constexpr CLSID kOtherClass{0x01234567u, 0x89ABu, 0xCDEFu, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// A class object on the test's stack whose references the test reads.
class Factory final : public IClassFactory {
 public:
  // A successful query adds a reference that the caller must release. A refused one nulls the
  // result and leaves the count alone, which the E_NOINTERFACE lookup relies on.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Nothing is deleted at zero, because the object lives on the stack. The count is only a record
  // for the test to read.
  ULONG Release() override { return --references; }
  HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT LockServer(BOOL) override { return S_OK; }

  // It starts at 1 for the test's own reference, so a final 1 means that everything taken was
  // given back. It is atomic because one test looks the object up and releases it on a second
  // thread.
  std::atomic<ULONG> references{1};
};

// Enters an apartment for one scope.
class Apartment {
 public:
  // The result is kept because it decides the destructor's work. S_OK and S_FALSE both count as an
  // entry, while RPC_E_CHANGED_MODE does not.
  explicit Apartment(DWORD model = COINIT_APARTMENTTHREADED) : result_(CoInitializeEx(nullptr, model)) {}
  ~Apartment() {
    // Only a successful entry is balanced. Leaving after a refused one would take away an entry
    // that belongs to an enclosing scope.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  // A copy would leave the apartment a second time for a single entry.
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

std::u16string TextOf(REFGUID guid) {
  // The braced form has 38 characters, made of 32 digits, 4 hyphens and 2 braces, and the
  // terminator makes 39. StringFromGUID2 counts the terminator in its result too.
  OLECHAR text[39];
  EXPECT_EQ(39, StringFromGUID2(guid, text, 39));
  return text;
}

// ---------------------------------------------------------------------------
// GUID text
// ---------------------------------------------------------------------------

TEST(GuidText, ParsesTheBracedFormInEitherCaseAndRefusesTheRest) {
  struct Case {
    const char16_t* text;
    HRESULT result;
    CLSID clsid;
  };
  // Each refused text breaks the form in one way: no braces, no closing brace, a trailing
  // character, a misplaced hyphen, a letter that is no hex digit, or a digit too few. The
  // misplaced hyphen keeps the length at 38, so a length check alone would let it pass. A null
  // text is no error and yields CLSID_NULL.
  const Case cases[] = {
      {u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}", S_OK, kClass},
      {u"{386fd6a6-b2ab-4624-84d2-5bda8fe81e99}", S_OK, kClass},
      {u"{01234567-89AB-CDEF-0123-456789ABCDEF}", S_OK, kOtherClass},
      {u"386FD6A6-B2AB-4624-84D2-5BDA8FE81E99", CO_E_CLASSSTRING, CLSID_NULL},
      {u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99", CO_E_CLASSSTRING, CLSID_NULL},
      {u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}x", CO_E_CLASSSTRING, CLSID_NULL},
      {u"{386FD6A6-B2AB-4624-84D25BDA8FE81E99-}", CO_E_CLASSSTRING, CLSID_NULL},
      {u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E9G}", CO_E_CLASSSTRING, CLSID_NULL},
      {u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E9}", CO_E_CLASSSTRING, CLSID_NULL},
      {u"ZORIZARERUV.Ndp10Controller", CO_E_CLASSSTRING, CLSID_NULL},
      {u"", CO_E_CLASSSTRING, CLSID_NULL},
      {nullptr, S_OK, CLSID_NULL},
  };
  for (const Case& c : cases) {
    // The trace narrows the UTF-16 text to char, which loses nothing for these ASCII rows. Null is
    // handled apart, because measuring its length would read through it.
    SCOPED_TRACE(c.text != nullptr ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text))
                                   : std::string("null"));
    // The preset is not CLSID_NULL, so the refused rows show that the result is really written on
    // failure.
    CLSID parsed = kOtherClass;
    EXPECT_EQ(c.result, CLSIDFromString(c.text, &parsed));
    EXPECT_TRUE(IsEqualGUID(c.clsid, parsed));
  }
  EXPECT_EQ(E_INVALIDARG, CLSIDFromString(u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}", nullptr));
}

// A ProgID names its class through HKEY_CLASSES_ROOT\<ProgID>\CLSID, as automation clients look it up.
TEST(GuidText, AProgIdNamesTheClassItsKeyHolds) {
  pal::test::ScopedRegistryStore store;
  // Stores a text as the default value of the CLSID key below the ProgID. An ASSERT that fails in
  // here leaves only the lambda, so the test itself would go on to the lookups.
  const auto put = [](const char* progId, const std::u16string& text, DWORD type) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(progId) + "\\CLSID").c_str(), 0, nullptr,
                                             0, KEY_WRITE, nullptr, &key, nullptr));
    // The size is in bytes and includes the terminator: 38 characters give (38 + 1) * 2 = 78.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                            static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))));
    RegCloseKey(key);
  };
  put("Good.Class", u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}", REG_SZ);
  put("Bad.Class", u"not a class", REG_SZ);
  // The value begins with a well-formed class id but runs to 38 + 64 = 102 characters. It must be
  // refused as a whole, not cut to the part that fits.
  put("Long.Class", u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}" + std::u16string(64, u' '), REG_SZ);
  put("Expand.Class", u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}", REG_EXPAND_SZ);
  {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, "Number.Class\\CLSID", 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr));
    // A value of the wrong type: its four bytes are a number, so they must not be read as text.
    const DWORD number = 1;
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number));
    RegCloseKey(key);
  }
  const struct {
    const char16_t* progId;
    HRESULT result;
    CLSID clsid;
  } cases[] = {
      {u"Good.Class", S_OK, kClass},
      {u"good.class", S_OK, kClass},
      {u"Bad.Class", CO_E_CLASSSTRING, CLSID_NULL},
      {u"Long.Class", CO_E_CLASSSTRING, CLSID_NULL},
      {u"Expand.Class", S_OK, kClass},
      {u"Number.Class", CO_E_CLASSSTRING, CLSID_NULL},
      {u"Missing.Class", CO_E_CLASSSTRING, CLSID_NULL},
      {u"", CO_E_CLASSSTRING, CLSID_NULL},
  };
  // The second row asks in lower case for a key made with capitals, so the lookup has to ignore
  // case. A missing key gives the same error as a malformed value.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.progId, c.progId + std::char_traits<char16_t>::length(c.progId)));
    CLSID found = kOtherClass;
    EXPECT_EQ(c.result, CLSIDFromProgID(c.progId, &found));
    EXPECT_TRUE(IsEqualGUID(c.clsid, found));
  }
  CLSID found{};
  EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(nullptr, &found));
  EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(u"Good.Class", nullptr));
}

TEST(GuidText, WritesCapitalsWithItsTerminatorWhenItFits) {
  EXPECT_EQ(u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}", TextOf(kClass));
  EXPECT_EQ(u"{00000000-0000-0000-0000-000000000000}", TextOf(GUID_NULL));
  CLSID back{};
  // Writing a GUID and parsing the text again must give the same GUID, which ties the two
  // conversions together.
  ASSERT_EQ(S_OK, CLSIDFromString(TextOf(kOtherClass).c_str(), &back));
  EXPECT_TRUE(IsEqualGUID(kOtherClass, back));

  // One character too small: the 38 visible characters would fit, but not the terminator. The call
  // returns 0, and the marker in the first element shows that no partial text was written.
  OLECHAR small[38] = {u'?'};
  EXPECT_EQ(0, StringFromGUID2(kClass, small, 38));
  EXPECT_EQ(u'?', small[0]);
}

// ---------------------------------------------------------------------------
// Apartments and class objects
// ---------------------------------------------------------------------------

TEST(ComApartment, IsCountedPerThreadAndKeepsItsModel) {
  {
    Apartment first;
    ASSERT_EQ(S_OK, first.result());
    // A second entry of the same model succeeds with S_FALSE and still counts, so it needs a
    // CoUninitialize of its own.
    Apartment second;
    EXPECT_EQ(S_FALSE, second.result());
    // The refused entry adds nothing to the count, and its destructor leaves nothing. At the end
    // of the block the two successful entries bring the count from 2 back to 0.
    Apartment other(COINIT_MULTITHREADED);
    EXPECT_EQ(RPC_E_CHANGED_MODE, other.result());
    // Another thread has an apartment of its own.
    HRESULT there = E_FAIL;
    // The join comes before the result is read, so a plain HRESULT is enough to carry it between
    // the threads.
    std::thread([&] {
      Apartment own(COINIT_MULTITHREADED);
      there = own.result();
    }).join();
    EXPECT_EQ(S_OK, there);
  }
  // Without an apartment it does nothing; the next one starts afresh, of either model.
  CoUninitialize();
  // S_OK here shows two things: the block left no entry behind, which would give
  // RPC_E_CHANGED_MODE, and the surplus CoUninitialize did not upset the count.
  Apartment again(COINIT_MULTITHREADED);
  EXPECT_EQ(S_OK, again.result());
}

TEST(ComClassObjects, NeedAnApartment) {
  Factory factory;
  // The cookie and the pointer below start with nonzero values, so the test can see that the
  // refused calls clear them.
  DWORD cookie = 7;
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoRegisterClassObject(kClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                                       &cookie));
  EXPECT_EQ(0u, cookie);
  void* found = &factory;
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoGetClassObject(kClass, CLSCTX_ALL, nullptr, IID_IClassFactory, &found));
  EXPECT_EQ(nullptr, found);
  EXPECT_EQ(1u, factory.references);
}

TEST(ComClassObjects, AreFoundByClassAndContextFromAnyThreadUntilRevoked) {
  Apartment apartment;
  Factory factory;
  Factory other;
  DWORD cookie = 0;
  DWORD otherCookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));
  // The two classes get different contexts on purpose, one local server and one in-process, so
  // that the requests below can miss by context alone.
  ASSERT_EQ(S_OK, CoRegisterClassObject(kOtherClass, &other, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &otherCookie));
  EXPECT_NE(0u, cookie);
  EXPECT_NE(cookie, otherCookie);
  // The registration holds a reference of its own: 1 for the test and 1 for the table.
  EXPECT_EQ(2u, factory.references);

  void* found = nullptr;
  ASSERT_EQ(S_OK, CoGetClassObject(kClass, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &found));
  EXPECT_EQ(static_cast<IClassFactory*>(&factory), found);
  // The lookup hands out a further reference, 2 + 1 = 3, which the release below gives back.
  EXPECT_EQ(3u, factory.references);
  static_cast<IClassFactory*>(found)->Release();

  // The ids are held by reference, so they must outlive the loop. They are namespace constants,
  // interface ids and the local declared just before the table.
  struct Request {
    const CLSID& clsid;
    DWORD context;
    const IID& iid;
    HRESULT result;
  };
  const IID kNoSuchInterface = kOtherClass;
  // A request matches when its context shares a bit with the registered one. The in-process class
  // is missed by CLSCTX_LOCAL_SERVER but found by CLSCTX_SERVER, which includes in-process
  // servers. A class that is found but lacks the interface gives E_NOINTERFACE, not the
  // unregistered error.
  const Request requests[] = {
      {kClass, CLSCTX_INPROC_SERVER, IID_IClassFactory, REGDB_E_CLASSNOTREG},
      {kClass, CLSCTX_ALL, kNoSuchInterface, E_NOINTERFACE},
      {kOtherClass, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {kOtherClass, CLSCTX_SERVER, IID_IUnknown, S_OK},
  };
  for (const Request& request : requests) {
    // Preset to a non-null address, so that a failed lookup is seen to null it.
    void* out = &found;
    EXPECT_EQ(request.result, CoGetClassObject(request.clsid, request.context, nullptr, request.iid, &out));
    if (SUCCEEDED(request.result)) {
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(nullptr, out);
    }
  }

  // Another thread (in its own apartment) finds it but may not revoke it.
  HRESULT foundThere = E_FAIL;
  HRESULT revokedThere = E_FAIL;
  std::thread([&] {
    Apartment own;
    void* out = nullptr;
    foundThere = CoGetClassObject(kClass, CLSCTX_LOCAL_SERVER, nullptr, IID_IUnknown, &out);
    if (out != nullptr) static_cast<IUnknown*>(out)->Release();
    // The cookie is valid, but only the registering thread may use it. The refusal leaves the
    // registration in place, which is why the same cookie still works after the join.
    revokedThere = CoRevokeClassObject(cookie);
  }).join();
  EXPECT_EQ(S_OK, foundThere);
  EXPECT_EQ(RPC_E_WRONG_THREAD, revokedThere);

  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
  // Revoking drops the table's reference, 2 - 1 = 1. This also shows that the other thread
  // returned what it took.
  EXPECT_EQ(1u, factory.references);
  EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(cookie));
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoGetClassObject(kClass, CLSCTX_ALL, nullptr, IID_IUnknown, &found));
  EXPECT_EQ(S_OK, CoRevokeClassObject(otherCookie));
  EXPECT_EQ(1u, other.references);
}

TEST(ComClassObjects, TheLastUninitializeOfTheirApartmentRevokesThem) {
  // Declared outside the apartment scopes, because the table keeps a pointer to it until the outer
  // scope ends.
  Factory factory;
  DWORD cookie = 0;
  {
    Apartment outer;
    {
      Apartment inner;
      // The class is registered inside the nested entry, yet it belongs to the whole apartment.
      // Leaving the inner scope takes the entry count from 2 to 1 and must not revoke it.
      ASSERT_EQ(S_OK, CoRegisterClassObject(kClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    }
    EXPECT_EQ(2u, factory.references);
  }
  // The outer scope took the count to 0, and the registration's reference went with it.
  EXPECT_EQ(1u, factory.references);
  // A new apartment on the same thread does not bring the old cookie back.
  Apartment next;
  EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(cookie));
}

TEST(ComClassObjects, AnInjectedRegistrationFailureTakesNoReference) {
  Apartment apartment;
  Factory factory;
  // While this object lives, the named call fails with the given Win32 code. The caller sees it
  // wrapped as an HRESULT, so 5 becomes 0x80070005.
  pal::test::ScopedFailure failure("CoRegisterClassObject", ERROR_ACCESS_DENIED);
  DWORD cookie = 0;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
            CoRegisterClassObject(kClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));
  EXPECT_EQ(0u, cookie);
  // A reference taken before the failure and not returned would show here as 2.
  EXPECT_EQ(1u, factory.references);
}

// ---------------------------------------------------------------------------
// VARIANT
// ---------------------------------------------------------------------------

// A dispatch object whose references the test reads.
class Dispatch final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  // A plain counter is enough here, since the object is used on one thread only. As with the class
  // object, 1 is the test's own reference.
  ULONG references = 1;
};

TEST(Variant, ClearFreesWhatItHoldsAndLeavesItEmpty) {
  Dispatch dispatch;
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(VT_EMPTY, value.vt);
  EXPECT_EQ(S_OK, VariantClear(&value));

  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(u"text");  // the leak check sees it freed
  EXPECT_EQ(S_OK, VariantClear(&value));
  EXPECT_EQ(VT_EMPTY, value.vt);

  // A VARIANT owns the reference it carries, so one is added for it by hand. The count goes from 1
  // to 2, and clearing brings it back to 1.
  dispatch.AddRef();
  value.vt = VT_DISPATCH;
  value.pdispVal = &dispatch;
  EXPECT_EQ(S_OK, VariantClear(&value));
  EXPECT_EQ(1u, dispatch.references);
  EXPECT_EQ(VT_EMPTY, value.vt);

  // A VT_DISPATCH with a null pointer is valid, so clearing must check the pointer before
  // releasing it.
  value.vt = VT_DISPATCH;
  value.pdispVal = nullptr;
  EXPECT_EQ(S_OK, VariantClear(&value));

  // Plain types own nothing. Setting all the bits of lVal means that an attempt to free or release
  // the payload would act on a wild pointer.
  for (const VARTYPE plain : {VT_I4, VT_BOOL}) {
    value.vt = plain;
    value.lVal = -1;
    EXPECT_EQ(S_OK, VariantClear(&value));
    EXPECT_EQ(VT_EMPTY, value.vt);
  }

  // A by-reference VARIANT is refused here, and its type stays as it was. The payload still holds
  // the -1 from the loop above, so it must not be freed as a string.
  value.vt = static_cast<VARTYPE>(VT_BSTR | VT_BYREF);
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&value));
  EXPECT_EQ(VT_BSTR | VT_BYREF, value.vt);
  EXPECT_EQ(E_INVALIDARG, VariantClear(nullptr));
}

TEST(Variant, SysAllocStringCopiesUpToTheTerminator) {
  // The literal holds four characters, but the copy stops at the embedded null and has a length of
  // 2.
  BSTR copy = SysAllocString(u"ab\0c");
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(2u, SysStringLen(copy));
  // Building a string from the bare pointer reads up to a null, so this also checks that the copy
  // is terminated.
  EXPECT_EQ(std::u16string(u"ab"), std::u16string(copy));
  SysFreeString(copy);
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
}

// ---------------------------------------------------------------------------
// Type libraries
// ---------------------------------------------------------------------------

constexpr GUID kLibrary{0x5B2F66E6u, 0xDF29u, 0x46A4u, {0xB7, 0x4E, 0xA9, 0x54, 0x4D, 0x49, 0x7D, 0x22}};

// A type library reduced to what registration asks for: its attributes and its description. The
// counts it returns are constants, because its lifetime is that of the test's stack frame.
class Library final : public ITypeLib {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // The attributes come from new and are deleted in ReleaseTLibAttr, so each successful call must
  // be paired with that one. The minor version 0xA shows that the key name is written in hex, as
  // 1.a rather than 1.10.
  HRESULT GetLibAttr(TLIBATTR** out) override {
    *out = new TLIBATTR{kLibrary, lcid, SYS_WIN64, 1, 0xA, 0};
    return S_OK;
  }
  HRESULT GetDocumentation(INT index, BSTR*, BSTR* doc, DWORD*, BSTR*) override {
    // Index -1 asks about the library itself rather than one of its types.
    EXPECT_EQ(-1, index);
    *doc = SysAllocString(u"admingui 1.0 Type Library");
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

  // The test changes this between registrations to put a second locale under the same version. The
  // key name is the hex value without padding, so 0x409 becomes 409.
  LCID lcid = 0x409;
};

// Reads a key's default value as text. The two markers in angle brackets keep a missing key apart
// from a key without a value, so a failed comparison tells which it was.
std::u16string DefaultOf(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<missing>";
  char16_t text[256] = {};
  // One character less than the buffer is offered: 512 - 2 = 510 bytes. The last element stays
  // zero, so the text ends even if the stored value has no terminator.
  DWORD size = sizeof text - sizeof(char16_t);
  const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::u16string(text) : u"<no value>";
}

bool Exists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(TypeLibrary, RegistrationWritesItsKeysAndUnregistrationRemovesThemLocaleByLocale) {
  pal::test::ScopedRegistryStore store;
  const std::string version = "TypeLib\\{5B2F66E6-DF29-46A4-B74E-A9544D497D22}\\1.a";
  Library library;
  // With no help folder given, the folder of the library file is written instead, as the HELPDIR
  // check shows.
  ASSERT_EQ(S_OK, RegisterTypeLib(&library, u"C:\\Program Files\\plugin.so", nullptr));
  EXPECT_EQ(u"admingui 1.0 Type Library", DefaultOf(version));
  EXPECT_EQ(u"0", DefaultOf(version + "\\FLAGS"));
  EXPECT_EQ(u"C:\\Program Files", DefaultOf(version + "\\HELPDIR"));
  EXPECT_EQ(u"C:\\Program Files\\plugin.so", DefaultOf(version + "\\409\\win64"));

  library.lcid = 0;
  // The second registration uses the neutral locale, whose key is named 0. HELPDIR belongs to the
  // version and not to the locale, so the new value replaces the old one.
  ASSERT_EQ(S_OK, RegisterTypeLib(&library, u"/opt/neutral.so", u"/opt/help"));
  EXPECT_EQ(u"/opt/help", DefaultOf(version + "\\HELPDIR"));

  // Only the named locale goes while another is still registered. Removing the last one takes the
  // library's whole key with it but leaves the shared TypeLib key.
  EXPECT_EQ(S_OK, UnRegisterTypeLib(kLibrary, 1, 0xA, 0x409, SYS_WIN64));
  EXPECT_FALSE(Exists(version + "\\409"));
  EXPECT_EQ(u"/opt/neutral.so", DefaultOf(version + "\\0\\win64"));
  EXPECT_EQ(S_OK, UnRegisterTypeLib(kLibrary, 1, 0xA, 0, SYS_WIN64));
  EXPECT_FALSE(Exists("TypeLib\\{5B2F66E6-DF29-46A4-B74E-A9544D497D22}"));
  EXPECT_TRUE(Exists("TypeLib"));

  // Nothing is left to remove, so repeating the call is an error and not a quiet success.
  EXPECT_EQ(TYPE_E_REGISTRYACCESS, UnRegisterTypeLib(kLibrary, 1, 0xA, 0, SYS_WIN64));
  EXPECT_EQ(E_INVALIDARG, RegisterTypeLib(nullptr, u"x", nullptr));
  EXPECT_EQ(E_INVALIDARG, RegisterTypeLib(&library, nullptr, nullptr));
  {
    pal::test::ScopedFailure failure("RegisterTypeLib", ERROR_ACCESS_DENIED);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), RegisterTypeLib(&library, u"x", nullptr));
  }
  // Neither the refused arguments nor the injected failure left a key behind.
  EXPECT_FALSE(Exists("TypeLib\\{5B2F66E6-DF29-46A4-B74E-A9544D497D22}"));
}

}  // namespace
