// What the sample's tests share: the generator's sections over the catalogue, and a policy that the
// defaults provider makes over the sample through the console host.
#pragma once

#include "sample_product.h"
#include "sample_sections.h"

#include "console_host_run.h"
#include "root_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plugin::sample::test {

// The sections the generator makes from the classes as the root knows them.
class SampleSectionsFixture : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(RegisterSampleDescriptors(*g_QuindleRoot), quindle::kOk);
    sections_ = SampleSections(*g_QuindleRoot);
  }

  std::vector<DescribedSection> sections_;
};

// The field path an item whose properties start with `field(PATH)` is bound to: PATH.
inline std::string Bound(const DescribedItem& item) {
  return item.props.substr(6, item.props.find(')') - 6);
}

// The section that a button's `editor(SECTION)` names; empty when it names none.
inline std::string EditorNamed(const DescribedItem& button) {
  const std::size_t at = button.props.find("editor(");
  if (at == std::string::npos) return {};
  const std::size_t start = at + 7;
  return button.props.substr(start, button.props.find(')', start) - start);
}

// A new policy with the product's defaults, as the console's defaults provider makes it over the
// sample, stored to `file`.
inline void MakeSamplePolicy(const uvo::test::TempDirectory& temp, const std::string& file) {
  plugin::test::RunConsoleHost(temp,
                               "init\nquery QNPlugin::IDefaultsProvider d\nset_interfaces d\napply_policy d 2\n"
                               "storage_save POLICY_SETTINGS " +
                                   file + "\nrelease d\ndeinit\n");
}

}  // namespace plugin::sample::test
