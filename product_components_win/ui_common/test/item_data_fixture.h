// The operator fixture with the profile classes registered: tests bind the context item's data by
// name (null: unnamed), run operators over test nodes and read the runtime's trace lines.
#pragma once

#include <ui_common/profile.h>
#include <ui_common/profile_operators.h>

#include <quindle/test_hooks.h>

#include "misc_nodes_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace product::ui::test {

class ItemDataFixture : public MiscNodesFixture {
 protected:
  void SetUp() override {
    MiscNodesFixture::SetUp();
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, g_ProfileClasses), quindle::kOk);
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    for (const auto& [name, named] : bound_) context_.item->BindNamedData(named ? name.c_str() : nullptr, nullptr);
    SetProductProfile(nullptr);
    MiscNodesFixture::TearDown();
  }

  // Binds the object to the context's item under the name (null: unnamed; a null object unbinds).
  void BindData(const char* name, cSerializable* object) {
    context_.item->BindNamedData(name, object);
    bound_.emplace_back(name != nullptr ? name : "", name != nullptr);
  }

  // Runs the operator `create` makes over test nodes answering the values (none: missing); the
  // result starts as the text "before".
  cNodeValue RunOperator(cNode* (*create)(cNode**, tDWORD), tDWORD value,
                         std::initializer_list<std::optional<cNodeValue>> arguments, bool execute = true) {
    cNode* args[2] = {};
    std::size_t index = 0;
    for (const auto& argument : arguments) {
      if (argument && index < 2) args[index] = new tgbgui::test::TestNode(*argument);
      ++index;
    }
    std::unique_ptr<cNode> node(create(args, value));
    for (cNode* left : args) delete left;
    cNodeValue result(u"before");
    node->Exec(result, &context_, execute);
    return result;
  }

  // The runtime's trace lines at a level on an object since the mark.
  void Mark() { mark_ = QuindleTestHooks()->TraceCount(); }
  std::vector<std::string> LinesOn(const void* object, tDWORD level) const {
    std::vector<std::string> lines;
    for (std::size_t i = mark_; i < QuindleTestHooks()->TraceCount(); ++i) {
      hOBJECT traced = nullptr;
      tDWORD tracedLevel = 0;
      const char* const text = QuindleTestHooks()->TraceLine(i, &traced, &tracedLevel);
      if (traced == object && tracedLevel == level && text != nullptr) lines.emplace_back(text);
    }
    return lines;
  }

 private:
  std::vector<std::pair<std::string, bool>> bound_;
  std::size_t mark_ = 0;
};

}  // namespace product::ui::test
