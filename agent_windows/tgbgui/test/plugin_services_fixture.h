// A root fixture with the plug-in's locator published on the root: a capturing tracer (also the
// loader's, which `GetTracer` answers) and a test host-name encoder.
#pragma once

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <pal/windows.h>
#include <gui_runtime/loader_tracer.h>
#include <quindle/exports.h>

#include "support/test_services.h"
#include "test_host_name_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tgbgui::test {

// The host's own encoder, made by tovrin.so over the locator and set on it while this lives; the
// module is freed last. A failure on the way is a test failure and leaves the locator as it was.
class HostModuleEncoder {
 public:
  HostModuleEncoder(const char* moduleFile, uvo::test::TestLocator& locator) : locator_(locator) {
    module_ = LoadLibraryW(std::filesystem::path(moduleFile).u16string().c_str());
    if (module_ == nullptr) {
      ADD_FAILURE() << "cannot load " << moduleFile;
      return;
    }
    auto getFactory = reinterpret_cast<uvo::GetObjectFactoryFn>(GetProcAddress(module_, "uvoGetObjectFactory"));
    uvo::iface_ptr_t<uvo::IObject> created;
    if (getFactory == nullptr || getFactory(&locator, tovrin::kHostNameEncoderClassId, created.put()) != uvo::sOk) {
      ADD_FAILURE() << "no encoder class";
      return;
    }
    auto factory = uvo::query_interface_cast<uvo::IObjectFactory>(created.get());
    if (!factory || factory->CreateInstance(&locator, tovrin::IHostNameEncoder::Iid, encoder_.put_void()) != uvo::sOk) {
      ADD_FAILURE() << "no encoder";
      return;
    }
    locator.Set(tovrin::IHostNameEncoder::Iid, encoder_.get());
  }
  ~HostModuleEncoder() {
    if (encoder_) locator_.Remove(tovrin::IHostNameEncoder::Iid);
    encoder_.reset();
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HostModuleEncoder(const HostModuleEncoder&) = delete;
  HostModuleEncoder& operator=(const HostModuleEncoder&) = delete;

  explicit operator bool() const noexcept { return static_cast<bool>(encoder_); }

 private:
  uvo::test::TestLocator& locator_;
  HMODULE module_ = nullptr;
  uvo::iface_ptr_t<tovrin::IHostNameEncoder> encoder_;
};

template <class RootBase>
class PluginServicesFixture : public RootBase {
 protected:
  void SetUp() override {
    RootBase::SetUp();
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    locator_.Set(tovrin::IHostNameEncoder::Iid, static_cast<tovrin::IHostNameEncoder*>(&encoder_));
    ASSERT_EQ(this->RootSystem().SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&locator_)),
              quindle::kOk);
    plugin::InstallLoaderTracer(&tracer_);
  }
  void TearDown() override {
    plugin::InstallLoaderTracer(nullptr);
    this->RootSystem().SetPropPtr(quindle::kPropServiceLocator, nullptr);
    RootBase::TearDown();
  }

  // The texts traced at the level, in order.
  std::vector<std::string> LinesAt(std::uint32_t level) const {
    std::vector<std::string> texts;
    for (const auto& line : tracer_.Lines())
      if (line.level == level) texts.push_back(line.text);
    return texts;
  }

  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  TestHostNameEncoder encoder_;
};

}  // namespace tgbgui::test
