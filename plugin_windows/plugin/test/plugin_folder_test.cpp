// The plug-in's folder as the build lays it out: the application core started from it over the
// framework's root locator with the shipped configuration.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>

#include <quorlink/interfaces.h>
#include <tovrin/host_name_encoder.h>

#include "module_fixture.h"
#include "support/framework_root.h"
#include "support/module_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using marlet::test::Wide;
using uvo::iface_ptr_t;

// The path is a macro set by the build, so the test runs on the folder just laid out.
const std::string kFolder = PLUGIN_FOLDER;

// Looks the module up without loading it or taking a reference, and gives null when it isn't
// loaded. The result must not be called once the module is gone.
uvo::CanUnloadModuleFn CanUnload(const std::string& file) {
  HMODULE module = GetModuleHandleW(Wide(file).c_str());
  return module == nullptr ? nullptr
                           : reinterpret_cast<uvo::CanUnloadModuleFn>(GetProcAddress(module, "uvoCanUnloadModule"));
}

TEST(PluginFolderTest, ShippedConfigurationServesTheProductsServicesAndLeavesNothingAlive) {
  // Taken before anything starts, so the last check compares with this count and not with zero.
  const std::int32_t liveBefore = uvo::detail::ModuleLockCount();
  // Declared outside the block because it is called once more after the root is gone.
  uvo::CanUnloadModuleFn tovrinCanUnload = nullptr;
  {
    // Declared before the core's library, so it is destroyed after it.
    uvo::test::FrameworkRoot root;
    ASSERT_TRUE(root.get());
    marlet::test::LoadedMarlet marlet(kFolder + "/marlet_legacy.so");
    iface_ptr_t<marlet::IApplicationCoreEntry> entry = marlet.Entry(root.get());
    ASSERT_TRUE(entry);
    // The plug-in joins its folder and the names with a backslash.
    const marlet::ApplicationCoreStartup startup = marlet::test::PluginStartup(Wide(kFolder), u"/data");
    iface_ptr_t<uvo::IObject> instance;
    ASSERT_EQ(entry->Start(root.get(), startup, instance.put()), uvo::sOk)
        << testing::PrintToString(root.Tracer().Texts());
    // The entry is dropped right after the start: the services have to be served without it, and
    // it would otherwise count as a live object of the module.
    entry.reset();
    for (uvo::iid_t iid : {uvo::iid_t{0x0ECFFEE2}, uvo::iid_t{0xDD7DC414}, uvo::iid_t{0xF1BB40CA},
                           uvo::iid_t{tovrin::IHostNameEncoder::Iid}, quor_service::IQuorClientFactory::Iid,
                           quor_service::security::IQuorCertificateReceiver::Iid,
                           quor_service::security::IQuorCertificateValidator::Iid,
                           quor_service::security::IQuorCertificateDecoder::Iid}) {
      // Released at the end of each round, so no service is still held when the unload checks
      // come.
      iface_ptr_t<uvo::IObject> service;
      EXPECT_EQ(root.get()->GetInterface(iid, 0, service.put_void()), uvo::sOk) << std::hex << iid;
      EXPECT_TRUE(service) << std::hex << iid;
    }
    {
      iface_ptr_t<tovrin::IHostNameEncoder> encoder;
      ASSERT_EQ(root.get()->GetInterface(tovrin::IHostNameEncoder::Iid, 0, encoder.put_void()), uvo::sOk);
      const std::uint32_t mode = tovrin::kEncodeUrl;
      uvo::types::string_t encoded;
      // The bytes C3 BC are "ü" in UTF-8. The literal is split there because the "c" of "cher"
      // would otherwise be read as another hex digit of the escape.
      EXPECT_EQ(encoder->EncodeHostName(uvo::types::string_t("b\xC3\xBC" "cher.example"), uvo::types::string_t("*"),
                                        &mode, encoded),
                uvo::sOk);
      // Only the label with the non-ASCII letter changes to its "xn--" form; "example" stays as it
      // is.
      EXPECT_EQ(encoded.view(), "xn--bcher-kva.example");
    }
    // Looked up while the core still runs, as the lookup works only on a loaded module.
    tovrinCanUnload = CanUnload(kFolder + "/tovrin.so");
    ASSERT_NE(tovrinCanUnload, nullptr) << "the services module is loaded by the core";
    // The last reference to the core held here. From this point 0 means a module may go, and 1
    // that something in it is still in use.
    instance.reset();
    EXPECT_EQ(marlet.canUnload(), 0);
    for (const char* module : {"/pallimor.so", "/selvane.so", "/quorlink.so"})
      EXPECT_FALSE(uvo::test::ModuleLibrary::IsLoaded((kFolder + module).c_str())) << module << " still has objects";
    EXPECT_EQ(tovrinCanUnload(), 1) << "the shared pool stays registered";
    root.Shutdown();
  }
  // The same function answered 1 inside the block; the root has been shut down and destroyed
  // since.
  EXPECT_EQ(tovrinCanUnload(), 0) << "the root's release took the shared pool";
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore);
}

}  // namespace
