// The loaded root with the settings catalogue, the plug-in's locator answering a capturing tracer
// and a test host-name encoder, and small helpers to run a node over test argument nodes.
#pragma once

#include <tgbgui/node.h>

#include <plugin/quindleloader.h>
#include <quindle/exports.h>

#include "root_fixture.h"
#include "support/test_services.h"
#include "test_host_name_encoder.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace product::ui::test {

using tgbgui::test::TestNode;

class ScriptNodeFixture : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    locator_.Set(tovrin::IHostNameEncoder::Iid, static_cast<tovrin::IHostNameEncoder*>(&encoder_));
    ASSERT_EQ(RootSystem().SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&locator_)),
              quindle::kOk);
    TheQuindleLoader().SetTracerForTests(&tracer_);
  }
  void TearDown() override {
    TheQuindleLoader().SetTracerForTests(nullptr);
    RootSystem().SetPropPtr(quindle::kPropServiceLocator, nullptr);
    SettingsCatalogueFixture::TearDown();
  }

  // N argument nodes answering the values (an empty pointer: a missing argument). The node takes
  // them over; the pointers stay readable while it lives.
  template <std::size_t N>
  struct Args {
    std::array<cNode*, N> nodes{};
    std::array<TestNode*, N> tests{};
  };
  template <std::size_t N>
  static Args<N> MakeArgs(const std::array<const cNodeValue*, N>& values) {
    Args<N> args;
    for (std::size_t i = 0; i < N; ++i) {
      if (values[i] == nullptr) continue;
      args.tests[i] = new TestNode(*values[i]);
      args.nodes[i] = args.tests[i];
    }
    return args;
  }

  std::vector<std::string> LinesAt(std::uint32_t level) const {
    std::vector<std::string> texts;
    for (const auto& line : tracer_.Lines())
      if (line.level == level) texts.push_back(line.text);
    return texts;
  }

  static cNodeValue Text(const char* text) { return cNodeValue(text); }
  static cNodeValue Text(const char16_t* text) { return cNodeValue(text); }
  static cNodeValue Number(std::int64_t number) {
    cNodeValue value;
    value.SetInt64(number);
    return value;
  }
  static cNodeValue Object(cSerializable* object) {
    cNodeValue value;
    value.SetObject(object);
    return value;
  }

  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  tgbgui::test::TestHostNameEncoder encoder_;
};

}  // namespace product::ui::test
