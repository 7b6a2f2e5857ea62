// A root fixture with the plug-in's locator published on the root: a capturing tracer (also the
// loader's, which `GetTracer` answers) and a test host-name encoder.
#pragma once

#include <plugin/quindleloader.h>
#include <quindle/exports.h>

#include "support/test_services.h"
#include "test_host_name_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tgbgui::test {

template <class RootBase>
class PluginServicesFixture : public RootBase {
 protected:
  void SetUp() override {
    RootBase::SetUp();
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    locator_.Set(tovrin::IHostNameEncoder::Iid, static_cast<tovrin::IHostNameEncoder*>(&encoder_));
    ASSERT_EQ(this->RootSystem().SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&locator_)),
              quindle::kOk);
    TheQuindleLoader().SetTracerForTests(&tracer_);
  }
  void TearDown() override {
    TheQuindleLoader().SetTracerForTests(nullptr);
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
