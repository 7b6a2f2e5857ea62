// The loaded runtime with the settings catalogue, the upgrade's test rows and the test
// deserialization, and the trace lines a test wrote.
#pragma once

#include <tgb/upg_param_context.h>
#include <tgb/upg_profile_context.h>
#include <tgb/upg_rule.h>

#include <product/common/profile_records.h>

#include "root_fixture.h"
#include "upgrade_rows.h"
#include "upgrade_support.h"

#include <mostrel/qnpar.h>

#include <string>
#include <utility>
#include <vector>

namespace upgrade::test {

class UpgradeTest : public product::test::RootFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The trace lines written since SetUp that start with the prefix.
  static std::vector<std::string> TraceLines(const char* prefix);
};

}  // namespace upgrade::test
