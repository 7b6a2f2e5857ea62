// The plug-in's locator with a test host-name encoder, published once on a fuzz process's root
// (loaded before the first call).
#pragma once

#include <quindle/exports.h>

#include "support/test_services.h"
#include "test_host_name_encoder.h"

#include <cstdlib>

namespace tgbgui::test {

struct FuzzPluginServices {
  FuzzPluginServices() {
    locator.Set(tovrin::IHostNameEncoder::Iid, static_cast<tovrin::IHostNameEncoder*>(&encoder));
    if (g_QuindleRoot->System()->SetPropPtr(quindle::kPropServiceLocator,
                                            static_cast<uvo::IServiceLocator*>(&locator)) != quindle::kOk)
      std::abort();
  }
  uvo::test::TestLocator locator;
  TestHostNameEncoder encoder;
};

inline FuzzPluginServices& TheFuzzPluginServices() {
  static FuzzPluginServices services;
  return services;
}

}  // namespace tgbgui::test
