#include <tgbgui/product_root_sink.h>

#include <ornwick/test_api.h>
#include <pal/test_hooks.h>
#include <quindle/crypto_helper.h>
#include <quindle/plugin.h>
#include <quindle/test_hooks.h>
#include <pal/windows.h>

#include "gui_stub_double.h"
#include "macro_table_sink.h"
#include "root_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// The product's own expansion is tested with the macro helpers.
using TableRootSink = tgbgui::test::MacroTableSink<CZol6RootSink>;

class ProductRootSinkTest : public product::test::RootFixture {
 protected:
  hOBJECT module_ = nullptr;
  void TearDown() override {
    CZol6RootSink::SetConnectionCreator(nullptr);
    RootFixture::TearDown();
  }
};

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
  std::string out = "old";
  sink.GetLocalization(out, 0, 0);
  EXPECT_EQ(out, "");
  sink.macros = {{"%Localization%", "de-DE"}};
  sink.GetLocalization(out, 0, 0);
  EXPECT_EQ(out, "de-DE");
}

TEST_F(ProductRootSinkTest, HelpFileByLanguage) {
  const uvo::test::TempDirectory temp;
  const pal::test::ScopedRegistryStore store(temp.File("registry"));
  std::filesystem::create_directories(temp.File("help/de"));
  std::ofstream(temp.File("help/de/manual.chm")) << "x";
  std::string base;
  for (const char16_t c : temp.WideFile("help")) base += static_cast<char>(c);

  TableRootSink sink;
  cWString out;
  // Without "%SkinLoc%" the expansion stays.
  sink.macros = {{"%HelpFile%", "C:\\Help\\manual.chm"}};
  sink.GetHelpFile(out);
  EXPECT_TRUE(out.Equals("C:\\Help\\manual.chm"));
  // No localization name in the registry: the expansion stays.
  sink.macros = {{"%HelpFile%", base + "%SkinLoc%manual.chm"}, {"%Localization%", "de-AT"}};
  sink.GetHelpFile(out);
  EXPECT_TRUE(out.Equals((base + "%SkinLoc%manual.chm").c_str()));
  // An empty product name: the "%Localization%" language, de-AT falling back to de.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\PlovexLab\\protected\\DRUMO5_2\\environment", 0, nullptr,
                            0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Localization", 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), 2), ERROR_SUCCESS);
  RegCloseKey(key);
  sink.GetHelpFile(out);
  EXPECT_TRUE(out.Equals((base + "\\de\\manual.chm").c_str())) << out.ToStdString().size();
}

TEST_F(ProductRootSinkTest, ProductBindingIsTheRootsDataArea) {
  ASSERT_EQ(root_->LoadPlugin(&module_, "ornwick.qlm", 11, quindle::kCodePageNarrow), quindle::kOk);
  auto* sink = new CZol6RootSink();
  EXPECT_EQ(sink->GetBinding("product", 0, 0), nullptr);  // no item yet
  CRootItem* root = ornwick::test::CreateRoot(sink);
  EXPECT_EQ(sink->GetBinding("product", 0, 0), root->m_ProductData);
  EXPECT_EQ(sink->GetBinding("Product", 0, 0), nullptr);
  EXPECT_EQ(sink->GetBinding(nullptr, 0, 0), nullptr);
  root->Destroy();
  EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
}

// A connection sink that reports its destruction.
class Connection : public CItemSink {
 public:
  ~Connection() override { ++destroyed; }
  static inline int made = 0;
  static inline int destroyed = 0;
  static CItemSink* Make(tDWORD argument) {
    EXPECT_EQ(argument, 0u);
    ++made;
    return new Connection();
  }
};

TEST_F(ProductRootSinkTest, OneConnectionSinkLivingWithTheRootSink) {
  {
    CZol6RootSink sink;
    EXPECT_EQ(sink.GetQuorConnectionSink(), nullptr);  // no creator
  }
  CZol6RootSink::SetConnectionCreator(&Connection::Make);
  {
    CZol6RootSink sink;
    CItemSink* first = sink.GetQuorConnectionSink();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(sink.GetQuorConnectionSink(), first);
    EXPECT_EQ(Connection::made, 1);
    EXPECT_EQ(Connection::destroyed, 0);
  }
  EXPECT_EQ(Connection::destroyed, 1);
}

// The GUI stub's crypto helper, with the string class it works on registered.
class ProductRootSinkCrypto : public product::test::SettingsCatalogueFixture {
 protected:
  void TearDown() override {
    plugin::InstallGuiStub(nullptr);
    if (stub_.crypto != nullptr) QlSystemOf(stub_.crypto)->CloseObject();
    SettingsCatalogueFixture::TearDown();
  }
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
      if (std::string(hooks.TraceLine(i, nullptr, &traced)) == line && traced == level) return true;
    }
    return false;
  }

  tgbgui::test::GuiStubDouble stub_;
};

TEST_F(ProductRootSinkCrypto, WithoutTheHelperNothingChangesAndTheFailureIsTraced) {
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
  const cWString plain("p\u00e4ssword");
  cWString text(plain);
  ASSERT_TRUE(sink.CryptTextEx(text, true, 0));
  EXPECT_FALSE(text.Equals(plain));
  const cWString stored(text);
  EXPECT_TRUE(sink.IsSameCryptText(stored, plain));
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

}  // namespace
