/*
 * Prepares the root with the catalogue and test descriptors for each upgrade test, and picks trace
 * lines by prefix.
 */
#include "upgrade_fixture.h"

#include <product/common/serializable.h>
#include <product/common/settings_catalogue.h>

#include <quindle/test_hooks.h>

#include <gtest/gtest.h>

#include <cstring>

namespace upgrade::test {

void UpgradeTest::SetUp() {
  RootFixture::SetUp();
  ASSERT_EQ(product::RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
  ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, UpgradeTestRows()), quindle::kOk);
  TParamContext::SetDeserializer(TestDeserialize);
  QuindleTestHooks()->Reset();
  // Counted after the registrations, so the blocks they allocate belong to the baseline and do not
  // look like leaks of the test.
  blocksAtStart_ = LiveBlocks();
}

void UpgradeTest::TearDown() {
  // The deserializer is set on the class, so it would otherwise outlast this test.
  TParamContext::SetDeserializer(nullptr);
  RootFixture::TearDown();
}

std::vector<std::string> UpgradeTest::TraceLines(const char* prefix) {
  std::vector<std::string> lines;
  const std::size_t count = QuindleTestHooks()->TraceCount();
  for (std::size_t i = 0; i < count; ++i) {
    const char* const line = QuindleTestHooks()->TraceLine(i, nullptr, nullptr);
    if (line != nullptr && std::strncmp(line, prefix, std::strlen(prefix)) == 0) lines.emplace_back(line);
  }
  return lines;
}

}  // namespace upgrade::test
