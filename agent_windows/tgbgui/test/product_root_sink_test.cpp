/*
 * Checks what CZol6RootSink answers to the base GUI, from macro flags, language and help file to
 * text encryption, field locks and scan object views. Tests that need only macros or the crypto
 * helper use a sink on the stack, with the macro texts taken from a table; those that need items
 * create a GUI root over a sink on the heap, which then goes with the root. The connection
 * creator, the profile binding and the product profile source are static on the sink class and
 * outlive a test, so the fixtures whose tests set them reset them in TearDown. What the sink did
 * is read back from recorded item calls, trace lines, helper flags and reference counts.
 */
#include <tgbgui/base_gui_calls.h>
#include <tgbgui/product_root_sink.h>

#include <ornwick/test_api.h>
#include <pal/test_hooks.h>
#include <quindle/crypto_helper.h>
#include <quindle/plugin.h>
#include <quindle/test_hooks.h>
#include <pal/windows.h>
#include <product/common/scan_settings.h>
#include <product/common/profile_records.h>
#include <product/common/settings_catalogue.h>
#include <product/common/task_type_settings.h>

#include "gui_stub_double.h"
#include "macro_table_sink.h"
#include "root_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace {

// The product's own expansion is tested with the macro helpers.
using TableRootSink = tgbgui::test::MacroTableSink<CZol6RootSink>;

class ProductRootSinkTest : public product::test::RootFixture {
 protected:
  hOBJECT module_ = nullptr;
  void TearDown() override {
    // The creator belongs to the class, not to a sink, so one left set would still be there for
    // the next test.
    CZol6RootSink::SetConnectionCreator(nullptr);
    RootFixture::TearDown();
  }
};

// A macro without an expansion counts as zero. The value "2" shows that any number but zero will
// do, not just 1, and the two macros are read independently.
TEST_F(ProductRootSinkTest, TipTestAndGuiControllerAreNonZeroExpansions) {
  struct Case {
    std::map<std::string, std::string> macros;
    bool tip;
    bool controller;
  };
  const Case cases[] = {
      {{}, false, false},
      {{{"%TipTest%", "1"}}, true, false},
      {{{"%TipTest%", "0"}, {"%GuiController%", "2"}}, false, true},
  };
  for (const Case& c : cases) {
    TableRootSink sink;
    sink.macros = c.macros;
    EXPECT_EQ(sink.IsTipTest(), c.tip);
    EXPECT_EQ(sink.IsGuiController(), c.controller);
  }
}

TEST_F(ProductRootSinkTest, LocalizationIsTheMacrosExpansion) {
  TableRootSink sink;
  // The old text shows that the output is overwritten even when the macro expands to nothing.
  std::string out = "old";
  sink.GetLocalization(out, 0, 0);
  EXPECT_EQ(out, "");
  sink.macros = {{"%Localization%", "de-DE"}};
  sink.GetLocalization(out, 0, 0);
  EXPECT_EQ(out, "de-DE");
}

// The product profile the root sink reads its GUI settings from.
class GuiLocalizationTest : public product::test::SettingsCatalogueFixture {
 protected:
  // The tests point product_ at a profile on their own stack, which is gone by now, so the source
  // is taken away before the settings catalogue goes down.
  void TearDown() override {
    CZol6RootSink::SetProductProfileSource(nullptr);
    product_ = nullptr;
    SettingsCatalogueFixture::TearDown();
  }
  // The sink takes a plain function as its source, which cannot capture a test's locals; the
  // profile therefore travels through the static product_.
  static const cProfileEx* Product() { return product_; }
  // A child profile with settings of that class (0: none); the parent's cell takes it over.
  static cProfileEx* AddChild(cProfileEx& parent, const char16_t* name, tDWORD settingsId) {
    cSerializable* object = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(cProfileEx::kSerId, &object), quindle::kOk);
    auto* const child = static_cast<cProfileEx*>(object);
    child->Name = cWString(name);
    // With id 0 the profile keeps no settings object at all, which is a different case from
    // settings of another class.
    if (settingsId != 0) {
      EXPECT_EQ(child->Config.Settings.Create(settingsId), quindle::kOk);
    }
    // After Attach the parent holds the child. The returned pointer is only for filling it in and
    // must not be used once the parent is gone.
    parent.Children.Profiles.Add()->Attach(child);
    return child;
  }

  static inline const cProfileEx* product_ = nullptr;
};

// The profile's text wins only if the product is known, its direct child is named "Gui", that
// child's settings are of the GUI class and the text is not empty. Apart from the first two, each
// row breaks one of these conditions or leaves both texts empty, and the macro's answer, even an
// empty one, has to stand.
TEST_F(GuiLocalizationTest, TheGuiProfilesLocalizationComesBeforeTheMacro) {
  struct Case {
    const char* name;
    bool source;              // the product profile is known
    const char16_t* child;    // the product's one child, null: none
    tDWORD settingsId;        // its settings' class, 0: none
    const char16_t* text;     // the localization in them
    const char* macro;        // "%Localization%"
    const char* expected;
  };
  const Case cases[] = {
      {"the GUI's settings", true, u"Gui", cGuiSettings::kSerId, u"fr-FR", "de-DE", "fr-FR"},
      {"no macro", true, u"Gui", cGuiSettings::kSerId, u"fr-FR", "", "fr-FR"},
      {"empty text", true, u"Gui", cGuiSettings::kSerId, u"", "de-DE", "de-DE"},
      {"empty both", true, u"Gui", cGuiSettings::kSerId, u"", "", ""},
      {"other settings", true, u"Gui", cTaskSettings::kSerId, nullptr, "de-DE", "de-DE"},
      {"no settings", true, u"Gui", 0, nullptr, "de-DE", "de-DE"},
      {"another child", true, u"Hips", cGuiSettings::kSerId, u"fr-FR", "de-DE", "de-DE"},
      {"no child", true, nullptr, 0, nullptr, "de-DE", "de-DE"},
      {"no product profile", false, u"Gui", cGuiSettings::kSerId, u"fr-FR", "de-DE", "de-DE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cProfileEx product;
    product.Name = cWString(u"Product");
    if (c.child != nullptr) {
      cProfileEx* const child = AddChild(product, c.child, c.settingsId);
      // The cast holds because rows with a text use cGuiSettings; the row with another settings
      // class has a null text and never gets here.
      if (c.text != nullptr) static_cast<cGuiSettings*>(child->Config.Settings.Get())->Localization = c.text;
    }
    // A null product_ makes the source answer that no product profile is known, although the
    // profile with its child exists.
    product_ = c.source ? &product : nullptr;
    CZol6RootSink::SetProductProfileSource(&Product);
    TableRootSink sink;
    sink.macros = {{"%Localization%", c.macro}};
    std::string out = "old";
    sink.GetLocalization(out, 0, 0);
    EXPECT_EQ(out, c.expected);
  }
  // A "Gui" profile deeper in the tree is not the product's.
  cProfileEx product;
  // Here "Gui" sits under "Protection" under the product. The sink looks at direct children only,
  // so fr-FR is passed over and the macro answers. The source set in the loop is still in place
  // and reads the new product_.
  cProfileEx* const group = AddChild(product, u"Protection", 0);
  static_cast<cGuiSettings*>(AddChild(*group, u"Gui", cGuiSettings::kSerId)->Config.Settings.Get())->Localization =
      u"fr-FR";
  product_ = &product;
  TableRootSink sink;
  sink.macros = {{"%Localization%", "de-DE"}};
  std::string out;
  sink.GetLocalization(out, 0, 0);
  EXPECT_EQ(out, "de-DE");
}

TEST_F(ProductRootSinkTest, HelpFileByLanguage) {
  const uvo::test::TempDirectory temp;
  // Declared after temp, so the store is closed before the directory that holds its file goes.
  const pal::test::ScopedRegistryStore store(temp.File("registry"));
  // Only "de" gets a manual. The language asked for below is de-AT, so finding this file proves
  // the fallback from the full name to the bare language.
  std::filesystem::create_directories(temp.File("help/de"));
  std::ofstream(temp.File("help/de/manual.chm")) << "x";
  std::string base;
  // Narrows the path character by character, which keeps it intact as long as it is plain ASCII.
  for (const char16_t c : temp.WideFile("help")) base += static_cast<char>(c);

  TableRootSink sink;
  cWString out;
  // Without "%SkinLoc%" the expansion stays.
  sink.macros = {{"%HelpFile%", "C:\\Help\\manual.chm"}};
  // The output goes through a cWString and is used for all three calls, so each check also sees
  // the previous text replaced.
  sink.GetHelpFile(out);
  EXPECT_TRUE(out.Equals("C:\\Help\\manual.chm"));
  // No localization name in the registry: the expansion stays.
  sink.macros = {{"%HelpFile%", base + "%SkinLoc%manual.chm"}, {"%Localization%", "de-AT"}};
  sink.GetHelpFile(out);
  EXPECT_TRUE(out.Equals((base + "%SkinLoc%manual.chm").c_str()));
  // An empty product name: the "%Localization%" language, de-AT falling back to de.
  HKEY key = nullptr;
  // The key is made in the 32-bit registry view, the place where the sink has to find it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\PlovexLab\\protected\\DRUMO5_2\\environment", 0, nullptr,
                            0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Two bytes are the terminating UTF-16 zero alone: the value exists but is empty. Its mere
  // presence changes the answer, for the macros are the same as in the call before.
  ASSERT_EQ(RegSetValueExW(key, u"Localization", 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), 2), ERROR_SUCCESS);
  RegCloseKey(key);
  sink.GetHelpFile(out);
  // "%SkinLoc%" became "\de\", so the expansion brings both separators and the macro text needs
  // none around it.
  EXPECT_TRUE(out.Equals((base + "\\de\\manual.chm").c_str())) << out.ToStdString().size();
}

TEST_F(ProductRootSinkTest, ProductBindingIsTheRootsDataArea) {
  // CreateRoot needs the base GUI module loaded first.
  ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module_), quindle::kOk);
  // On the heap and not deleted here, because the root takes the sink with it when it is
  // destroyed.
  auto* sink = new CZol6RootSink();
  EXPECT_EQ(sink->GetBinding("product", 0, 0), nullptr);  // no item yet
  CRootItem* root = ornwick::test::CreateRoot(sink);
  EXPECT_EQ(sink->GetBinding("product", 0, 0), root->m_ProductData);
  // Names are matched with their case, and a null name is answered with null as well.
  EXPECT_EQ(sink->GetBinding("Product", 0, 0), nullptr);
  EXPECT_EQ(sink->GetBinding(nullptr, 0, 0), nullptr);
  // The root goes before the module is released, since its code lives in that module.
  root->Destroy();
  EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
}

// A connection sink that reports its destruction.
class Connection : public CItemSink {
 public:
  ~Connection() override { ++destroyed; }
  static inline int made = 0;
  static inline int destroyed = 0;
  // Has the signature of the sink's connection creator. The two counters are shared by the tests
  // in this file, so a test sets the ones it reads back to zero first.
  static CItemSink* Make(tDWORD argument) {
    EXPECT_EQ(argument, 0u);
    ++made;
    return new Connection();
  }
};

TEST_F(ProductRootSinkTest, OneConnectionSinkLivingWithTheRootSink) {
  Connection::made = 0;
  Connection::destroyed = 0;
  {
    CZol6RootSink sink;
    // Without a creator there is no connection sink, and the call says so with null.
    EXPECT_EQ(sink.GetQuorConnectionSink(), nullptr);  // no creator
  }
  CZol6RootSink::SetConnectionCreator(&Connection::Make);
  {
    CZol6RootSink sink;
    CItemSink* first = sink.GetQuorConnectionSink();
    ASSERT_NE(first, nullptr);
    // The second call gives the same sink and the creator ran once: it is made at the first
    // request and then kept.
    EXPECT_EQ(sink.GetQuorConnectionSink(), first);
    EXPECT_EQ(Connection::made, 1);
    EXPECT_EQ(Connection::destroyed, 0);
  }
  // Leaving the block destroyed the root sink, and its connection sink with it, exactly once.
  EXPECT_EQ(Connection::destroyed, 1);
}

// The GUI stub's crypto helper, with the string class it works on registered.
class ProductRootSinkCrypto : public product::test::SettingsCatalogueFixture {
 protected:
  // The stub is uninstalled first, so that nothing reaches the crypto object through it while that
  // object is closed; the root system that made the object goes last. Whatever is in stub_.crypto
  // at this point gets closed, so a test that puts in an object of its own has to clear the
  // pointer before it ends.
  void TearDown() override {
    plugin::InstallGuiStub(nullptr);
    if (stub_.crypto != nullptr) QlSystemOf(stub_.crypto)->CloseObject();
    SettingsCatalogueFixture::TearDown();
  }
  // With false the stub is installed without a helper, which is a different case from having no
  // stub at all.
  void InstallHelper(bool withHelper) {
    if (withHelper) {
      ASSERT_EQ(root_->CreateObjectQuick(&stub_.crypto, quindle::kIidCryptoHelper, quindle::kPidCryptoHelper, 0),
                quindle::kOk);
    }
    plugin::InstallGuiStub(&stub_);
  }
  static bool Traced(const char* line, tDWORD level) {
    const QlTestHooks& hooks = *QuindleTestHooks();
    for (std::size_t i = 0; i < hooks.TraceCount(); ++i) {
      tDWORD traced = 0;
      // Text and level both have to match, at any place in the trace so far.
      if (std::string(hooks.TraceLine(i, nullptr, &traced)) == line && traced == level) return true;
    }
    return false;
  }

  tgbgui::test::GuiStubDouble stub_;
};

TEST_F(ProductRootSinkCrypto, WithoutTheHelperNothingChangesAndTheFailureIsTraced) {
  // The first round has no GUI stub, the second a stub without a helper. Both have to fail in the
  // same way: false, the text untouched and the same trace line.
  for (const bool stubInstalled : {false, true}) {
    if (stubInstalled) InstallHelper(false);
    CZol6RootSink sink;
    cWString text("secret");
    for (const bool encrypt : {true, false}) {
      EXPECT_FALSE(sink.CryptText(text, encrypt));
      EXPECT_TRUE(text.Equals("secret"));
    }
    EXPECT_FALSE(sink.IsSameCryptText(text, text));
    EXPECT_TRUE(Traced("gui\tGUI::CryptoHelper not created.", 300));
  }
}

TEST_F(ProductRootSinkCrypto, EncryptedTextsDecryptAndCompare) {
  InstallHelper(true);
  CZol6RootSink sink;
  // The umlaut takes the text outside ASCII, so the round trip also covers the conversion of
  // characters.
  const cWString plain("p\u00e4ssword");
  cWString text(plain);
  ASSERT_TRUE(sink.CryptTextEx(text, true, 0));
  EXPECT_FALSE(text.Equals(plain));
  const cWString stored(text);
  EXPECT_TRUE(sink.IsSameCryptText(stored, plain));
  // Differs from the stored text only in the case of its first letter: the comparison minds case.
  EXPECT_FALSE(sink.IsSameCryptText(stored, cWString("P\u00e4ssword")));
  EXPECT_TRUE(stored.Equals(text));  // the comparison converts a copy
  // A plain text does not decrypt: no match, and a failed decryption leaves the text.
  EXPECT_FALSE(sink.IsSameCryptText(plain, plain));
  cWString notProtected(plain);
  EXPECT_FALSE(sink.CryptText(notProtected, false));
  EXPECT_TRUE(notProtected.Equals(plain));
  ASSERT_TRUE(sink.CryptText(text, false));
  EXPECT_TRUE(text.Equals(plain));
}

// A crypto helper that records the flags it is called with and answers as set.
class RecordingHelper final : public IQuindleCryptoHelper {
 public:
  // Leaves the text as it is and only notes the flags, so a test sees which mode the sink asked
  // for, apart from any real encryption.
  tERROR Crypt(cSerializable* text, tDWORD flags) override {
    EXPECT_TRUE(text != nullptr && text->IsBasedOn(cSerString::kSerId));
    flags_.push_back(flags);
    return answer;
  }
#define RECORDING_HELPER_SLOT(n) \
  tERROR Unused##n() override { return quindle::kErrNotImplemented; }
  // Gives the interface's remaining slots a body that answers "not implemented", without which the
  // class would stay abstract.
  QL_CRYPTO_HELPER_UNUSED_SLOTS(RECORDING_HELPER_SLOT)
#undef RECORDING_HELPER_SLOT

  hOBJECT Object() { return reinterpret_cast<hOBJECT>(static_cast<IQuindleCryptoHelper*>(this)); }
  // Hands out the recorded flags and leaves the list empty, so that each case compares only its
  // own calls.
  std::vector<tDWORD> TakeFlags() { return std::exchange(flags_, {}); }

  tERROR answer = quindle::kOk;

 private:
  std::vector<tDWORD> flags_;
};

TEST_F(ProductRootSinkCrypto, EncryptionIsModeEightDecryptionNineAndOnlyErrorsFail) {
  RecordingHelper helper;
  InstallHelper(false);
  // The helper lives on this test's stack, so it is put into the stub directly and not created
  // through the root system.
  stub_.crypto = helper.Object();
  CZol6RootSink sink;
  cWString text("secret");
  struct Case {
    tERROR answer;
    bool expected;
  };
  // kFalse is a success code that is not kOk. It has to count as success, so the sink must test
  // for an error and not compare with kOk.
  for (const Case& c : {Case{quindle::kOk, true}, Case{quindle::kFalse, true}, Case{quindle::kErrInvalidArgument, false}}) {
    helper.answer = c.answer;
    EXPECT_EQ(sink.CryptText(text, true), c.expected) << c.answer;
    EXPECT_EQ(sink.CryptText(text, false), c.expected) << c.answer;
    EXPECT_FALSE(sink.IsSameCryptText(text, cWString("other"))) << c.answer;
    // 8 comes from the encryption, the first 9 from the decryption and the second 9 from the
    // comparison, which decrypts its copy before comparing.
    EXPECT_EQ(helper.TakeFlags(), (std::vector<tDWORD>{8, 9, 9})) << c.answer;
  }
  // Cleared so that TearDown does not close an object that lives on this stack.
  stub_.crypto = nullptr;
}

// ornwick.so loaded, the catalogue registered and a GUI root over a product root sink.
class ProductRootSinkInRoot : public product::test::SettingsCatalogueFixture {
 protected:
  // The item calls are cleared last, so that a test finds only those made by its own root.
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module_), quindle::kOk);
    ornwick::test::ClearItemCalls();
  }
  void TearDown() override {
    CZol6RootSink::SetProfileBinding(nullptr);
    CZol6RootSink::SetConnectionCreator(nullptr);
    // The order matters from here on: the root goes first, since its items may still be bound to
    // the objects; then the live items are counted, the objects destroyed and the module released,
    // which holds the items' code.
    if (gui_ != nullptr) gui_->Destroy();
    ornwick::test::ClearItemCalls();
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    // These are the objects handed out by Make; a test does not destroy them itself.
    for (cSerializable* object : objects_) root_->DestroySerializable(object);
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    SettingsCatalogueFixture::TearDown();
  }
  void MakeRoot(tDWORD flags = 0) {
    // The root takes the sink over. sink_ is only a way to reach it and is no longer valid once
    // gui_ has been destroyed.
    sink_ = new CZol6RootSink();
    gui_ = ornwick::test::CreateRoot(sink_, true, flags);
    ASSERT_NE(gui_, nullptr);
  }
  template <class T>
  T* Make() {
    cSerializable* object = nullptr;
    EXPECT_EQ(root_->CreateSerializable(T::kSerId, &object), quindle::kOk);
    objects_.push_back(object);
    return static_cast<T*>(object);
  }

  hOBJECT module_ = nullptr;
  CRootItem* gui_ = nullptr;
  CZol6RootSink* sink_ = nullptr;
  std::vector<cSerializable*> objects_;
};

// What the profile binding saw, and how many item calls were made before it.
struct ProfileBindingCall {
  tDWORD flag;
  CRootItem* root;
  tDWORD word;
  // The length of the item call list at that moment, which lets a test prove the order of two
  // things recorded in different places.
  std::size_t itemCallsBefore;
};
// Global because the binding is a plain function without a context; the test that uses it empties
// it at the start of each round.
std::vector<ProfileBindingCall> g_profileBindings;
void RecordProfileBinding(tDWORD flag, CRootItem* root, tDWORD word) {
  g_profileBindings.push_back({flag, root, word, ornwick::test::ItemCalls().size()});
}

TEST_F(ProductRootSinkInRoot, CreationBindsTheGlobalsThenTheProfile) {
  for (const bool withBinding : {false, true}) {
    g_profileBindings.clear();
    ornwick::test::ClearItemCalls();
    CZol6RootSink::SetProfileBinding(withBinding ? &RecordProfileBinding : nullptr);
    MakeRoot();
    // The globals' texts live on the root heap; the fixture sees them freed with the sink.
    sink_->Field1 = "globals";
    EXPECT_EQ(sink_->Item(), gui_);
    const std::vector<ornwick::test::ItemCall> calls = ornwick::test::ItemCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "BindData");
    EXPECT_EQ(calls[0].item, gui_);
    // The sink is itself the globals record: what gets bound is the address of its cGuiGlobals
    // part, which need not equal the sink's own address, hence the cast.
    EXPECT_EQ(calls[0].pointer, static_cast<cGuiGlobals*>(sink_));
    EXPECT_EQ(calls[0].first, 0u);
    EXPECT_EQ(calls[0].second, 0u);
    if (withBinding) {
      ASSERT_EQ(g_profileBindings.size(), 1u);
      EXPECT_EQ(g_profileBindings[0].flag, 1u);
      EXPECT_EQ(g_profileBindings[0].root, gui_);
      EXPECT_EQ(g_profileBindings[0].word, 0u);
      // One item call, the BindData above, was already recorded when the profile binding ran.
      EXPECT_EQ(g_profileBindings[0].itemCallsBefore, 1u);  // after the globals are bound
    } else {
      EXPECT_TRUE(g_profileBindings.empty());
    }
    // gui_ is set to null before the root goes, so that TearDown does not destroy it a second time
    // and the next round can make a new one.
    std::exchange(gui_, nullptr)->Destroy();
  }
}

TEST_F(ProductRootSinkInRoot, DestructionTakesTheConnectionAndDetaches) {
  Connection::destroyed = 0;
  CZol6RootSink::SetConnectionCreator(&Connection::Make);
  MakeRoot();
  ASSERT_NE(sink_->GetQuorConnectionSink(), nullptr);
  // Gives the globals a text to free, so the sink's end is also tested with a field in use.
  sink_->Field2 = "globals";
  std::exchange(gui_, nullptr)->Destroy();
  EXPECT_EQ(Connection::destroyed, 1);
}

TEST_F(ProductRootSinkInRoot, FieldLocksComeFromTheFirstPolicyUpTheBindingChain) {
  MakeRoot();
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "page", "group page\n  edit field\n"));
  CItemBase* const page = ornwick::test::Build(gui_, "page");
  ASSERT_NE(page, nullptr);
  CItemBase* const field = ornwick::test::FindItem(page, "field");
  ASSERT_NE(field, nullptr);
  // Not bound to a field at all.
  EXPECT_FALSE(sink_->IsFieldLocked(field));

  auto* policy = Make<cPolicySettings>();
  // Field 5 is only locked and field 6 only mandatory, so an answer tells which of the two sets
  // was read. 127 is the last index with a bit. Bit 2 is set in both sets because 130 cut to seven
  // bits is 2: an index that wrapped around would be reported as locked.
  policy->LockedFields.Set(5, true);
  policy->MandatoriedFields.Set(6, true);
  policy->LockedFields.Set(127, true);
  policy->LockedFields.Set(2, true);  // 130 would share its bit without the limit
  policy->MandatoriedFields.Set(2, true);
  auto* scan = Make<cScanObject>();

  struct Case {
    const char* what;
    bool policyOnTop;    // the policy is the parent binding's holder, under a binding of another object
    tDWORD index;
    tDWORD rootFlags;
    bool expected;
  };
  // Root flag 0x4 selects the locked fields, and without it the mandatory ones count. The row with
  // 0x4 | 0x1 shows that a further flag does not change that choice.
  const Case cases[] = {
      {"locked field, locks shown", false, 5, 0x4, true},
      {"locked field, mandatory shown", false, 5, 0, false},
      {"mandatory field, mandatory shown", false, 6, 0, true},
      {"mandatory field, locks shown", false, 6, 0x4 | 0x1, false},
      {"last field with a bit", false, 127, 0x4, true},
      {"no bit past 127", false, 130, 0x4, false},
      {"no bit past 127, mandatory", false, 130, 0, false},
      {"policy up the chain", true, 5, 0x4, true},
      {"policy up the chain, mandatory", true, 6, 0, true},
  };
  for (const Case& c : cases) {
    gui_->m_nFlags = c.rootFlags;
    if (c.policyOnTop) {
      // Builds the chain from the top down: the policy's binding, then one without an object, then
      // the field's own binding to a scan object. The walk has to pass the two that hold no
      // policy. It also has to use the index of the policy's binding: in the row with index 6 the
      // field's own binding says 5, which is not mandatory.
      CFieldBinding* const top = ornwick::test::BindField(field, policy, c.index);
      CFieldBinding* const middle = ornwick::test::BindField(field, nullptr, 0, top);
      ornwick::test::BindField(field, scan, 5, middle);
    } else {
      ornwick::test::BindField(field, policy, c.index);
    }
    EXPECT_EQ(sink_->IsFieldLocked(field), c.expected) << c.what;
    // Looking up a binding's object may take a reference; a count back at 1 shows that the walk
    // kept none, on the policy or on the objects it passed.
    EXPECT_EQ(policy->references, 1u) << c.what << ": the object is given back";
    EXPECT_EQ(scan->references, 1u) << c.what;
  }

  // The page that holds the field tells whether it edits a policy; the root's bit stays set once a
  // policy's page opened on the thread and decides only where no page says.
  struct PageSink : CItemSink {
    std::int32_t policyPage = 0;
    void* GetBinding(const char* name, tDWORD, tDWORD) override {
      if (name == nullptr || std::string_view(name) != "IsPolicyPage") return nullptr;
      // The binding points at the member itself, so setting policyPage between two cases is enough
      // to change what the page answers.
      return m_pItem->GetRoot()->CreateBinding(&policyPage, quindle::kTypeBool32, 0);
    }
  } pageSink;
  // pageSink lives on this stack while the page lasts until TearDown, so it is taken off again
  // after the loop.
  page->SetSink(&pageSink, false);
  const struct {
    const char* what;
    std::int32_t policyPage;
    tDWORD index;
    tDWORD rootFlags;
    bool expected;
  } pageCases[] = {
      {"locked field on a local page, root shows locks", 0, 5, 0x4, false},
      {"mandatory field on a local page, root shows locks", 0, 6, 0x4, true},
      {"locked field on a policy page, root shows mandatory", 1, 5, 0, true},
      {"mandatory field on a policy page, root shows mandatory", 1, 6, 0, false},
  };
  // The root flag is set against the page's answer in all four rows, so a sink that still went by
  // the flag would get each of them wrong. Page 0 with flag 0x4, for example, reads the mandatory
  // set: 5 is not in it, 6 is.
  for (const auto& c : pageCases) {
    gui_->m_nFlags = c.rootFlags;
    pageSink.policyPage = c.policyPage;
    ornwick::test::BindField(field, policy, c.index);
    EXPECT_EQ(sink_->IsFieldLocked(field), c.expected) << c.what;
    EXPECT_EQ(policy->references, 1u) << c.what;
  }
  page->SetSink(nullptr, false);

  // A chain without a policy object.
  gui_->m_nFlags = 0x4;
  // The inner call runs first and gives the parent, a binding without an object. Bit 5 is set in
  // the policy made above, but this chain does not lead to it, so the field is not locked.
  ornwick::test::BindField(field, scan, 5, ornwick::test::BindField(field, nullptr, 5));
  EXPECT_FALSE(sink_->IsFieldLocked(field));
  EXPECT_EQ(scan->references, 1u);
}

TEST_F(ProductRootSinkInRoot, ScanObjectViewsTakeTheIconAndNameOfTheirType) {
  // A sink without an item has no root to evaluate expressions in, so it refuses both a null view
  // and a filled one.
  CZol6RootSink detached;
  EXPECT_FALSE(detached.FillScanObjectView(nullptr));
  CScanObjectView unrooted{1, nullptr, ""};
  EXPECT_FALSE(detached.FillScanObjectView(&unrooted));

  MakeRoot();
  // Type 3 has no name: its expression refuses.
  const auto typeOf = [](cSerializable* data) -> long {
    // Anything but a scan object gives -1, hence the name "icon-1", which no icon has. The
    // expected icons and names therefore show that the sink evaluates its expressions over a scan
    // object carrying the view's type.
    return data != nullptr && data->IsBasedOn(cScanObject::kSerId) ? static_cast<long>(static_cast<cScanObject*>(data)->Type)
                                                                   : -1;
  };
  ornwick::test::SetExpression(gui_, "s_ScanObjectIcon(ObjectType)", [&](cSerializable* data, std::string& text) {
    text = "icon" + std::to_string(typeOf(data));
    return true;
  });
  ornwick::test::SetExpression(gui_, "s_ScanObjectName(ObjectType)", [&](cSerializable* data, std::string& text) {
    if (typeOf(data) == 3) return false;
    text = "Objects of type " + std::to_string(typeOf(data));
    return true;
  });
  int folder = 0;
  int drive = 0;
  // Only the addresses matter: they serve as two distinct icon handles. There is none for "icon2".
  ornwick::test::SetIcon(gui_, "icon1", &folder);
  ornwick::test::SetIcon(gui_, "icon3", &drive);
  struct Case {
    tDWORD type;
    void* icon;
    const char* name;
  };
  const Case cases[] = {
      {1, &folder, "Objects of type 1"},
      {2, nullptr, "Objects of type 2"},  // no such icon
      {3, &drive, ""},
  };
  for (const Case& c : cases) {
    // Starts with an icon and a name from before, so that type 2 has to lose the icon and type 3
    // the name; neither may keep an old value when nothing is found. The call still answers true
    // in both cases.
    CScanObjectView view{c.type, &folder, "stale"};
    EXPECT_TRUE(sink_->FillScanObjectView(&view)) << c.type;
    EXPECT_EQ(view.objectType, c.type);
    EXPECT_EQ(view.icon, c.icon) << c.type;
    EXPECT_EQ(view.displayName, c.name) << c.type;
  }
}

}  // namespace
