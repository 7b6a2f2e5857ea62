// What the sample's tests share: the generator's sections over the catalogue, and a policy that the
// defaults provider makes over the sample through the console host.
#pragma once

#include "sample_product.h"
#include "sample_sections.h"

#include "console_host_run.h"
#include "root_fixture.h"
#include "support/temp_directory.h"

#include <product/common/general_settings.h>

#include <quindle/type_ids.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace plugin::sample::test {

// The sections the generator makes from the classes as the root knows them, and the sample's
// profiles with their task types and settings classes.
class SampleSectionsFixture : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(RegisterSampleDescriptors(*g_QuindleRoot), quindle::kOk);
    sections_ = SampleSections(*g_QuindleRoot);
    settingsOf_.emplace_back("Product", "Product", cBLSettings::kSerId);
    std::size_t count = 0;
    const SampleProfile* const profiles = SampleProfiles(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::u16string name(profiles[i].name);
      const std::u16string type(profiles[i].type);
      settingsOf_.emplace_back(std::string(name.begin(), name.end()), std::string(type.begin(), type.end()),
                               profiles[i].settingsId);
    }
  }

  const cSerDescriptor* Find(tDWORD serId) const {
    const cSerDescriptor* descriptor = nullptr;
    return g_QuindleRoot->FindDescriptor(&descriptor, serId, nullptr) >= 0 ? descriptor : nullptr;
  }

  // The type of the field at the dotted path from an object of class `serId`; 0 when none.
  tDWORD FieldType(tDWORD serId, const std::string& dotted) const {
    std::istringstream parts(dotted);
    tDWORD type = serId;
    for (std::string part; std::getline(parts, part, '.');) {
      tDWORD found = 0;
      quindle::VisitFields(
          Find(type), [this](tDWORD id) { return Find(id); },
          [&](const cSerDescField& field, tDWORD) {
            if (field.name == nullptr || part != field.name) return false;
            found = field.type;
            return true;
          });
      if (found == 0) return 0;
      type = found;
    }
    return type;
  }

  tDWORD SettingsClass(const std::string& profile) const {
    for (const auto& [name, type, serId] : settingsOf_) {
      if (name == profile) return serId;
    }
    return 0;
  }

  const DescribedItem* Section(const std::string& name) const {
    for (const auto& [section, item] : sections_) {
      if (section == name) return &item;
    }
    return nullptr;
  }

  std::vector<DescribedSection> sections_;
  std::vector<std::tuple<std::string, std::string, tDWORD>> settingsOf_;  // profile, type, class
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
