/*
 * Checks the containers of named values and the typed values inside them through their public
 * interfaces: name order, lookups, refusals, and where a copy is deep or shared. Tests fill a
 * container from NewParams with small integers, then read it back by name or as one line of text
 * from Describe and DescribeParams, which covers order, types and nested content at once. Calls
 * expected to throw run inside CaughtError, and ErrorCodeOf turns the caught error into the code
 * to compare. No container or value is shared between tests, but within a test the steps build on
 * each other.
 */
#include <mostrel/qnpar.h>

#include "library_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace mostrel::test {
namespace {

using QNPAR::Value;

TEST(MostrelParamsTest, NamesKeepInsertionOrderAndAPutKeepsItsPlace) {
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"b", IntOf(1).get());
  params->AddValue(u"a", IntOf(2).get());
  // ReplaceValue appends when the name is absent, so c lands after b and a; on the next line b
  // exists and keeps place 0 with its new value 4.
  params->ReplaceValue(u"c", IntOf(3).get());
  params->ReplaceValue(u"b", IntOf(4).get());
  EXPECT_EQ(NamesOf(params.get()), (std::vector<std::u16string>{u"b", u"a", u"c"}));
  EXPECT_EQ(IntAt(params.get(), u"b"), 4);
  EXPECT_EQ(params->GetSize(), 3u);

  EXPECT_TRUE(params->DeleteValue(u"b"));
  // Deleting an absent name answers false instead of throwing.
  EXPECT_FALSE(params->DeleteValue(u"b"));
  EXPECT_EQ(NamesOf(params.get()), (std::vector<std::u16string>{u"a", u"c"}));
  EXPECT_EQ(IntAt(params.get(), u"c"), 3);  // lookups still find the moved names
  // A deleted name leaves no trace of its old place: b was first and comes back last.
  params->AddValue(u"b", IntOf(5).get());
  EXPECT_EQ(NamesOf(params.get()), (std::vector<std::u16string>{u"a", u"c", u"b"}));
}

TEST(MostrelParamsTest, LookupsOfPresentAndAbsentNames) {
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"Port", IntOf(80).get());

  // Starts out non-null, so a failed lookup that left the old value behind would show in the check
  // after it.
  Ref<Value> value = IntOf(1);
  EXPECT_FALSE(params->GetValueNoThrow(u"port", value.put()));  // names are case-sensitive
  EXPECT_FALSE(value);
  EXPECT_TRUE(params->GetValueNoThrow(u"Port", value.put()));
  ASSERT_TRUE(value);
  EXPECT_EQ(value->GetType(), Value::INT_T);
  EXPECT_TRUE(params->DoesExist(u"Port"));
  EXPECT_FALSE(params->DoesExist(u"port"));

  // GetValue throws where GetValueNoThrow answers false, and the error carries the name that was
  // asked for.
  const Ref<QNERR::Error> absent = CaughtError([&] { params->GetValue(u"port", value.put()); });
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->GetId(), QNSTD::STDE_NOTFOUND);
  EXPECT_STREQ(absent->GetModuleName(), "QNSTD");
  EXPECT_EQ(std::u16string(absent->GetParam()), u"port");
}

TEST(MostrelParamsTest, RefusedContainerCalls) {
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"x", IntOf(1).get());
  Ref<Value> out;
  // One refused call per row; the lambdas capture the container by reference, so all rows act on
  // the same one and the checks after the loop cover them together.
  struct Case {
    const char* what;
    std::function<void()> call;
    std::int32_t code;
  };
  const Case cases[] = {
      {"add of an existing name", [&] { params->AddValue(u"x", IntOf(2).get()); }, QNSTD::STDE_EXISTS},
      {"add of a null value", [&] { params->AddValue(u"y", nullptr); }, QNSTD::STDE_BADPARAM},
      {"put of a null value", [&] { params->ReplaceValue(u"x", nullptr); }, QNSTD::STDE_BADPARAM},
      {"null name", [&] { params->DoesExist(nullptr); }, QNSTD::STDE_BADPARAM},
      {"null out", [&] { params->GetValueNoThrow(u"x", nullptr); }, QNSTD::STDE_BADPARAM},
      {"typed get of another type",
       [&] {
         // x holds an integer, so the name is found and only the type is wrong.
         Ref<QNPAR::BoolValue> b;
         QNPAR::GetValue(params.get(), u"x", b.put());
       },
       QNSTD::STDE_BADTYPE},
      {"typed get of an absent name",
       [&] {
         Ref<QNPAR::ParamsValue> p;
         QNPAR::GetValue(params.get(), u"[root]", p.put());
       },
       QNSTD::STDE_NOTFOUND},
      {"get from no container", [&] { QNPAR::GetValue(nullptr, u"x", out.put()); }, QNSTD::STDE_BADPARAM},
      {"container value over no container",
       [&] {
         Ref<QNPAR::ParamsValue> p;
         QNPAR::CreateValue(static_cast<QNPAR::Params*>(nullptr), p.put());
       },
       QNSTD::STDE_BADPARAM},
  };
  // Every row fails on this one line, so the row's text is what tells them apart.
  for (const Case& c : cases) EXPECT_EQ(ErrorCodeOf(CaughtError(c.call)), c.code) << c.what;
  EXPECT_EQ(IntAt(params.get(), u"x"), 1);  // refused calls change nothing
  EXPECT_EQ(params->GetSize(), 1u);
}

TEST(MostrelParamsTest, GetNamesFreesWhatTheArrayHeld) {
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"one", IntOf(1).get());
  QNSTD::WstrArray names;
  QNSTD_AllocArrayWSTR(3, names);
  // Only one of the three slots is filled. GetNames has to release this string and resize the
  // array to one name; the checks below see the new content, while a leaked string would show only
  // under a leak checker.
  names.items[0] = QNSTD_AllocWSTR(u"stale");
  params->GetNames(names);
  ASSERT_EQ(names.count, 1u);
  EXPECT_EQ(std::u16string(names.items[0]), u"one");
  QNSTD_FreeArrayWSTR(names);

  EXPECT_TRUE(NamesOf(NewParams().get()).empty());
}

// One value of every type, set away from its default.
std::vector<Ref<Value>> OneOfEach() {
  Ref<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  std::vector<Ref<Value>> values;
  // Counts on the type numbers being consecutive: the value at index i has type i + 1, from the
  // string at 0 to the array at 10.
  for (std::int32_t type = Value::STRING_T; type <= Value::ARRAY_T; ++type) {
    Ref<Value> value;
    factory->CreateValue(static_cast<Value::Types>(type), value.put());
    values.push_back(value);
  }
  // These casts are not checked at run time, so each index must match its type; a type added in
  // the middle of the enumeration shifts every index after it.
  static_cast<QNPAR::StringValue*>(values[0].get())->SetValue(u"text");
  static_cast<QNPAR::BoolValue*>(values[1].get())->SetValue(true);
  static_cast<QNPAR::IntValue*>(values[2].get())->SetValue(-7);
  // 2^40 needs more than 32 bits; cut down to 32 it would read 0.
  static_cast<QNPAR::LongValue*>(values[3].get())->SetValue(INT64_C(1) << 40);
  static_cast<QNPAR::DateTimeValue*>(values[4].get())->SetValue(-1);
  static_cast<QNPAR::DateValue*>(values[5].get())->SetValue("2024-02-29");
  // The length is passed because the second byte is zero, where a C string would end after one
  // byte.
  static_cast<QNPAR::BinaryValue*>(values[6].get())->SetValue("\x01\x00\x02", 3);
  static_cast<QNPAR::FloatValue*>(values[7].get())->SetValue(0.5f);
  static_cast<QNPAR::DoubleValue*>(values[8].get())->SetValue(2.25);
  // GetValue gives the container that the value holds, so adding to it changes the value itself.
  static_cast<QNPAR::ParamsValue*>(values[9].get())->GetValue()->AddValue(u"inner", IntOf(9).get());
  auto* array = static_cast<QNPAR::ArrayValue*>(values[10].get());
  // Element 0 stays null on purpose, so that cloning and describing also meet an empty slot.
  array->SetSize(2);
  array->SetAt(1, IntOf(11).get());
  return values;
}

TEST(MostrelValuesTest, FactoryMakesEveryTypeAndClonesAreDeepCopies) {
  const std::vector<Ref<Value>> values = OneOfEach();
  ASSERT_EQ(values.size(), 11u);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Value* value = values[i].get();
    EXPECT_EQ(value->GetType(), static_cast<std::int32_t>(i) + 1);
    Ref<Value> copy;
    value->Clone(copy.put());
    ASSERT_TRUE(copy);
    // A clone that handed back the same object would pass the text comparison below, so identity
    // is checked first.
    EXPECT_NE(copy.get(), value);
    EXPECT_EQ(Describe(copy.get()), Describe(value));
  }
  EXPECT_EQ(Describe(values[9].get()), "p{inner=i:9;}");
  EXPECT_EQ(Describe(values[10].get()), "a[null;i:11;]");

  // Changing a copy of a container or an array leaves the original alone.
  Ref<Value> params_copy;
  values[9]->Clone(params_copy.put());
  static_cast<QNPAR::ParamsValue*>(params_copy.get())->GetValue()->ReplaceValue(u"inner", IntOf(0).get());
  Ref<Value> array_copy;
  values[10]->Clone(array_copy.put());
  // Element 1 is changed in place through the copy's own pointer. Had Clone copied only the
  // pointers, the original would now read a[null;i:0;].
  static_cast<QNPAR::IntValue*>(static_cast<QNPAR::ArrayValue*>(array_copy.get())->GetAtNoAddRef(1))->SetValue(0);
  EXPECT_EQ(Describe(values[9].get()), "p{inner=i:9;}");
  EXPECT_EQ(Describe(values[10].get()), "a[null;i:11;]");
}

TEST(MostrelValuesTest, FactoryRefusesTypesOutsideTheRange) {
  Ref<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  // 0 and 12 lie just outside the valid types 1 to 11.
  for (const std::int32_t type : {0, 12, -1}) {
    Ref<Value> value;
    EXPECT_EQ(ErrorCodeOf(CaughtError([&] { factory->CreateValue(static_cast<Value::Types>(type), value.put()); })),
              QNSTD::STDE_BADTYPE);
    EXPECT_FALSE(value);
  }
  Ref<QNPAR::ParamsValue> params_value;
  factory->CreateParamsValue(params_value.put());
  // A container value fresh from the factory already holds an empty container, which is why
  // OneOfEach can add to it at once.
  ASSERT_NE(params_value->GetValue(), nullptr);
  EXPECT_EQ(params_value->GetValue()->GetSize(), 0u);
}

TEST(MostrelValuesTest, CreateValueOverloadsSetTheirArgument) {
  Ref<QNPAR::BoolValue> flag;
  QNPAR::CreateValue(true, flag.put());
  EXPECT_TRUE(flag->GetValue());
  Ref<QNPAR::StringValue> text;
  // Null text becomes an empty string, not an error.
  QNPAR::CreateValue(static_cast<const char16_t*>(nullptr), text.put());
  EXPECT_EQ(std::u16string(text->GetValue()), u"");

  const unsigned char bytes[] = {0, 255, 7};
  Ref<QNPAR::BinaryValue> binary;
  QNPAR::CreateValue(QNPAR::binary_wrapper_t{bytes, sizeof(bytes)}, binary.put());
  ASSERT_EQ(binary->GetSize(), 3u);
  EXPECT_NE(binary->GetValue(), bytes);  // copied
  EXPECT_EQ(std::memcmp(binary->GetValue(), bytes, 3), 0);
  // Null bytes are accepted only with size 0, which empties the value; null with size 2 is refused
  // below.
  binary->SetValue(nullptr, 0);
  EXPECT_EQ(binary->GetValue(), nullptr);
  EXPECT_EQ(binary->GetSize(), 0u);
  EXPECT_EQ(ErrorCodeOf(CaughtError([&] { binary->SetValue(nullptr, 2); })), QNSTD::STDE_BADPARAM);

  // A container value holds the container itself, not a copy.
  const Ref<QNPAR::Params> params = NewParams();
  Ref<QNPAR::ParamsValue> wrapped;
  QNPAR::CreateValue(params.get(), wrapped.put());
  EXPECT_EQ(wrapped->GetValue(), params.get());
  const Ref<QNPAR::Params> outer = NewParams();
  outer->AddValue(u"[root]", wrapped.get());
  Ref<QNPAR::ParamsValue> found;
  // The same container comes back through the value and the outer container, so neither wrapping
  // nor adding has cloned it.
  QNPAR::GetValue(outer.get(), u"[root]", found.put());
  EXPECT_EQ(found->GetValue(), params.get());
}

TEST(MostrelValuesTest, ArrayElementsBySizeAndIndex) {
  Ref<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  Ref<QNPAR::ArrayValue> array;
  factory->CreateArrayValue(array.put());
  EXPECT_EQ(array->GetSize(), 0u);
  array->SetSize(4);
  ASSERT_EQ(array->GetSize(), 4u);
  // Growing the array leaves the new elements null until they are set.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(array->GetAtNoAddRef(i), nullptr);

  const Ref<Value> three = IntOf(3);
  array->SetAt(3, three.get());
  Ref<Value> element;
  array->GetAt(3, element.put());
  EXPECT_EQ(element.get(), three.get());
  array->SetAt(3, nullptr);
  EXPECT_EQ(array->GetAtNoAddRef(3), nullptr);

  // 4 is the first index past the end, and SIZE_MAX would slip through a check that computes index
  // + 1, since that wraps to 0.
  for (const std::size_t index : {std::size_t{4}, std::size_t{100}, SIZE_MAX}) {
    EXPECT_EQ(ErrorCodeOf(CaughtError([&] { array->SetAt(index, three.get()); })), QNSTD::STDE_RANGE);
    EXPECT_EQ(ErrorCodeOf(CaughtError([&] { array->GetAt(index, element.put()); })), QNSTD::STDE_RANGE);
    EXPECT_EQ(ErrorCodeOf(CaughtError([&] { array->GetAtNoAddRef(index); })), QNSTD::STDE_RANGE);
  }
  // Set before shrinking, so that index 1 is refused because of the new size and not because it
  // was empty.
  array->SetAt(1, three.get());
  array->SetSize(1);  // drops the elements past the end
  EXPECT_EQ(ErrorCodeOf(CaughtError([&] { array->GetAtNoAddRef(1); })), QNSTD::STDE_RANGE);
}

TEST(MostrelParamsTest, DuplicateCopiesNestedContainersDeeply) {
  const Ref<QNPAR::Params> inner = NewParams();
  inner->AddValue(u"port", IntOf(80).get());
  const Ref<QNPAR::ParamsValue> net = Wrap(inner.get());
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"z", IntOf(1).get());
  params->AddValue(u"net", net.get());

  Ref<QNPAR::Params> copy;
  params->Duplicate(copy.put());
  EXPECT_EQ(NamesOf(copy.get()), (std::vector<std::u16string>{u"z", u"net"}));
  Ref<QNPAR::ParamsValue> copied_net;
  QNPAR::GetValue(copy.get(), u"net", copied_net.put());
  EXPECT_NE(copied_net->GetValue(), inner.get());
  // Changes the copy and then reads both sides: 80 in the original and 8080 in the copy show that
  // the nested container was duplicated too.
  copied_net->GetValue()->ReplaceValue(u"port", IntOf(8080).get());
  EXPECT_EQ(IntAt(inner.get(), u"port"), 80);
  EXPECT_EQ(IntAt(copied_net->GetValue(), u"port"), 8080);
}

TEST(MostrelParamsTest, CopyAllReplacesInPlaceAndAppendsDeepCopies) {
  const Ref<QNPAR::Params> inner = NewParams();
  inner->AddValue(u"port", IntOf(80).get());
  const Ref<QNPAR::ParamsValue> net = Wrap(inner.get());
  const Ref<QNPAR::Params> source = NewParams();
  source->AddValue(u"c", IntOf(3).get());
  source->AddValue(u"a", IntOf(4).get());
  source->AddValue(u"net", net.get());

  const Ref<QNPAR::Params> target = NewParams();
  target->AddValue(u"a", IntOf(1).get());
  target->AddValue(u"b", IntOf(2).get());
  // a exists and takes 4 in its place, b is not in the source and stays 2, then c and net are
  // appended in the source's order.
  target->CopyAll(source.get());
  EXPECT_EQ(DescribeParams(target.get()), "p{a=i:4;b=i:2;c=i:3;net=p{port=i:80;};}");
  EXPECT_EQ(DescribeParams(source.get()), "p{c=i:3;a=i:4;net=p{port=i:80;};}");

  // Nothing is shared with the source.
  Ref<Value> copied_a;
  target->GetValue(u"a", copied_a.put());
  Ref<Value> source_a;
  source->GetValue(u"a", source_a.put());
  // Equal values look the same in the text, so only comparing pointers shows that the integer was
  // copied and not shared.
  EXPECT_NE(copied_a.get(), source_a.get());
  // Changes the source's nested container after the copy; the target must still show port 80.
  inner->ReplaceValue(u"port", IntOf(8080).get());
  EXPECT_EQ(DescribeParams(target.get()), "p{a=i:4;b=i:2;c=i:3;net=p{port=i:80;};}");

  target->CopyAll(target.get());  // a container may copy itself
  EXPECT_EQ(DescribeParams(target.get()), "p{a=i:4;b=i:2;c=i:3;net=p{port=i:80;};}");
  target->CopyAll(NewParams().get());
  EXPECT_EQ(target->GetSize(), 4u);
  EXPECT_EQ(ErrorCodeOf(CaughtError([&] { target->CopyAll(nullptr); })), QNSTD::STDE_BADPARAM);
}

}  // namespace
}  // namespace mostrel::test
