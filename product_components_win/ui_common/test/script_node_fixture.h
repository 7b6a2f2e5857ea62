// The loaded root with the settings catalogue and the plug-in's services, and small helpers to run
// a node over test argument nodes.
#pragma once

#include <tgbgui/node.h>

#include "plugin_services_fixture.h"
#include "root_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace product::ui::test {

using tgbgui::test::TestNode;

class ScriptNodeFixture : public tgbgui::test::PluginServicesFixture<product::test::SettingsCatalogueFixture> {
 protected:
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

};

}  // namespace product::ui::test
