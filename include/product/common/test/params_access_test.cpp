// Typed reads out of parameter containers: each accessor's null answers, and the references
// handed out.
#include <product/common/params_access.h>

#include "library_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mostrel::test::IntOf;
using mostrel::test::NewParams;
using mostrel::test::Ref;
using mostrel::test::Wrap;

class ParamsAccessTest : public ::testing::Test {
 protected:
  // The same deep_ object hangs under "inner" and in slot 0 of "list", so the tests can compare
  // pointers to see that an accessor returns the stored container itself.
  void SetUp() override {
    QNPAR_Initialize();
    // root: "text" string, "number" int, "inner" container with "deep" container, "list" array
    // of a container and an int.
    Ref<QNPAR::StringValue> text;
    QNPAR::CreateValue(u"hello", text.put());
    root_->AddValue(u"text", text.get());
    root_->AddValue(u"number", IntOf(3).get());
    inner_->AddValue(u"deep", Wrap(deep_.get()).get());
    inner_->AddValue(u"word", text.get());
    root_->AddValue(u"inner", Wrap(inner_.get()).get());
    Ref<QNPAR::Value> list;
    factory_->CreateValue(QNPAR::Value::ARRAY_T, list.put());
    // The factory hands out a plain Value; the cast down holds because ARRAY_T was the type asked
    // for.
    list_ = Ref<QNPAR::ArrayValue>(static_cast<QNPAR::ArrayValue*>(list.get()));
    // The size is set first so that slots 0 and 1 exist when they are written.
    list_->SetSize(2);
    list_->SetAt(0, Wrap(deep_.get()).get());
    list_->SetAt(1, IntOf(4).get());
    root_->AddValue(u"list", list_.get());
  }
  void TearDown() override { QNPAR_Deinitialize(); }

  static Ref<QNPAR::ValuesFactory> Factory() {
    Ref<QNPAR::ValuesFactory> factory;
    QNPAR_CreateValuesFactory(factory.put());
    return factory;
  }

  Ref<QNPAR::ValuesFactory> factory_ = Factory();
  Ref<QNPAR::Params> root_ = NewParams();
  Ref<QNPAR::Params> inner_ = NewParams();
  Ref<QNPAR::Params> deep_ = NewParams();
  Ref<QNPAR::ArrayValue> list_;
};

TEST_F(ParamsAccessTest, ValuesOfTheRightTypeOnly) {
  EXPECT_EQ(std::u16string(plugin::ParamsGetStringValue(root_.get(), u"text")), u"hello");
  EXPECT_EQ(plugin::ParamsGetParamsValue(root_.get(), u"inner"), inner_.get());
  EXPECT_EQ(plugin::ArrayGetParamsValue(list_.get(), 0), deep_.get());
  struct Case {
    const QNPAR::Params* params;
    const char16_t* name;
  };
  // In order: an int where a string is asked for, an absent name, no container, no name, and a
  // container where a string is asked for. Both string accessors must answer null to each.
  for (const Case& c : {Case{root_.get(), u"number"}, Case{root_.get(), u"absent"}, Case{nullptr, u"text"},
                        Case{root_.get(), nullptr}, Case{root_.get(), u"inner"}}) {
    EXPECT_EQ(plugin::ParamsGetStringValue(c.params, c.name), nullptr);
    EXPECT_EQ(plugin::ParamsGetStringEntry(c.params, c.name), nullptr);
  }
  EXPECT_EQ(plugin::ParamsGetParamsValue(root_.get(), u"text"), nullptr);
  EXPECT_EQ(plugin::ParamsGetArrayEntry(root_.get(), u"inner"), nullptr);
  // Slot 1 holds an int, so it fails on type, while index 2 is one past the end of the two slots.
  EXPECT_EQ(plugin::ArrayGetParamsValue(list_.get(), 1), nullptr);
  EXPECT_EQ(plugin::ArrayGetParamsValue(list_.get(), 2), nullptr);
  EXPECT_EQ(plugin::ArrayGetParamsValue(nullptr, 0), nullptr);

  Ref<QNPAR::ArrayValue> list;
  // The two Entry accessors return a pointer that comes with a reference, which attach takes over.
  // The container results above are compared as bare pointers and not released.
  list.attach(plugin::ParamsGetArrayEntry(root_.get(), u"list"));
  EXPECT_EQ(list.get(), list_.get());
  Ref<QNPAR::StringValue> entry;
  entry.attach(plugin::ParamsGetStringEntry(root_.get(), u"text"));
  ASSERT_NE(entry.get(), nullptr);
  EXPECT_EQ(std::u16string(entry->GetValue()), u"hello");
}

TEST_F(ParamsAccessTest, ByPath) {
  const char16_t* const deep[] = {u"inner", u"deep"};
  // Each name but the last must lead to a container in which the next is looked up: root, then
  // "inner", then "deep".
  EXPECT_EQ(plugin::ParamsGetByPath(root_.get(), 2, deep), deep_.get());
  // With no names to follow, the starting container itself is the answer and the list of names may
  // be null.
  EXPECT_EQ(plugin::ParamsGetByPath(root_.get(), 0, nullptr), root_.get());
  const char16_t* const throughString[] = {u"text", u"deep"};
  const char16_t* const missing[] = {u"inner", u"absent"};
  // The first path fails at its first step, because "text" is a string, and the second fails at
  // its last.
  for (const char16_t* const* names : {throughString, missing}) {
    EXPECT_EQ(plugin::ParamsGetByPath(root_.get(), 2, names), nullptr);
  }
  EXPECT_EQ(plugin::ParamsGetByPath(nullptr, 2, deep), nullptr);
}

TEST_F(ParamsAccessTest, RefGivesUpTheCallersReference) {
  // The caller's extra reference on the root is taken over; the inner container comes with one.
  root_->AddRef();
  // AddRef returns the new count, so subtracting one gives the count before the call, and the
  // Release after it restores that count.
  const unsigned long before = inner_->AddRef() - 1;
  inner_->Release();
  Ref<QNPAR::Params> inner;
  inner.attach(plugin::ParamsGetParamsRef(root_.get(), u"inner"));
  ASSERT_EQ(inner.get(), inner_.get());
  EXPECT_EQ(inner_->AddRef() - 1, before + 1);
  inner_->Release();
  // The extra reference had raised the root's count to 2, and the call used it up, leaving the
  // fixture's own.
  EXPECT_EQ(root_->AddRef() - 1, 1u);
  root_->Release();
}

}  // namespace
