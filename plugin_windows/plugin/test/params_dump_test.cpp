// The trace dump of parameter containers.
#include <plugin/params_dump.h>

#include "library_test_support.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using mostrel::test::IntOf;
using mostrel::test::NewParams;
using mostrel::test::Ref;
using mostrel::test::Wrap;
using uvo::trace::TraceStream;

// A value of a type the library does not know.
class StrangeValue : public QNPAR::Value {
 public:
  // The one instance is a local of the test, so the count is a constant 1: it can't fall to 0, and
  // balanced or unbalanced calls change nothing.
  unsigned long AddRef() override { return 1; }
  unsigned long Release() override { return 1; }
  void DeletingDestructor(std::uint32_t) override {}
  // 12 stands for a type outside the library's own, and the cast lets it through. The dump then
  // has to end the line with "unknown Params Value type".
  Types GetType() const override { return static_cast<Types>(12); }
  void Clone(Value** out) const override { *out = nullptr; }
};

// A container value without a container, as another library's value may be.
class EmptyContainerValue : public QNPAR::ParamsValue {
 public:
  unsigned long AddRef() override { return 1; }
  unsigned long Release() override { return 1; }
  void DeletingDestructor(std::uint32_t) override {}
  // The type promises a container while GetValue answers null, so a dump that trusts the type
  // alone would follow a null pointer. The expected text is " (PARAMS_T) <null> ", with a space at
  // its end.
  Types GetType() const override { return PARAMS_T; }
  void Clone(Value** out) const override { *out = nullptr; }
  void SetValue(QNPAR::Params*) override {}
  QNPAR::Params* GetValue() const override { return nullptr; }
};

class ParamsDumpTest : public ::testing::Test {
 protected:
  // The test framework builds the fixture's members before it calls SetUp, so this call doesn't
  // cover the making of factory_.
  void SetUp() override { QNPAR_Initialize(); }
  void TearDown() override { QNPAR_Deinitialize(); }

  // Runs the writer on a fresh stream at info level and returns the text of the first captured
  // line. A dump with several line breaks still comes back as one string, because it is a single
  // trace record.
  std::string Dump(const std::function<void(TraceStream&)>& write) {
    // SingleValues calls Dump once per case on the same tracer, and only lines[0] is read, so
    // older lines have to go first.
    tracer_.Clear();
    uvo::BufferHolder holder;
    EXPECT_NE(holder.Init(&tracer_, uvo::trace::LevelInfo), nullptr);
    TraceStream stream(holder);
    write(stream);
    // The stream is still in scope when the lines are read, so the record has to be committed here
    // by hand.
    stream.Commit();
    const auto lines = tracer_.Lines();
    return lines.empty() ? std::string("<no line>") : lines[0].text;
  }
  template <class T>
  Ref<T> Made(QNPAR::Value::Types type) {
    // The caller must pass the type that belongs to T: the cast below is unchecked, and a wrong
    // pair would call methods of an unrelated class.
    Ref<QNPAR::Value> value;
    factory_->CreateValue(type, value.put());
    return Ref<T>(static_cast<T*>(value.get()));
  }
  // Runs as the initializer of factory_, before SetUp, and therefore brings its own pair of
  // initialize and deinitialize calls around the creation.
  static Ref<QNPAR::ValuesFactory> Factory() {
    QNPAR_Initialize();
    Ref<QNPAR::ValuesFactory> factory;
    QNPAR_CreateValuesFactory(factory.put());
    QNPAR_Deinitialize();
    return factory;
  }

  uvo::test::CapturingTracer tracer_;
  Ref<QNPAR::ValuesFactory> factory_ = Factory();
};

TEST_F(ParamsDumpTest, NestedContainerAsATree) {
  Ref<QNPAR::Params> scan = NewParams();
  // ID goes in before TYPE_NAME, and the expected tree lists them in that same order.
  scan->AddValue(u"ID", IntOf(2).get());
  Ref<QNPAR::StringValue> type;
  QNPAR::CreateValue(u"ods", type.put());
  scan->AddValue(u"TYPE_NAME", type.get());
  Ref<QNPAR::Params> root = NewParams();
  root->AddValue(u"Virus Scan", Wrap(scan.get()).get());
  EXPECT_EQ(Dump([&](TraceStream& s) { plugin::ParamsDumpToText(s, root.get()); }),
            "\n"
            "+--- (PARAMS_T)\n"
            "    +---Virus Scan (PARAMS_T)\n"
            "        +---ID = (INT_T)2\n"
            "        +---TYPE_NAME = (STRING_T)\"ods\"\n");
}

// "first" has a sibling after it, so the line of its child "a" starts with a bar. "list" is the
// last member, so its elements are indented with blanks only.
TEST_F(ParamsDumpTest, BarsOnlyDownContinuingBranches) {
  Ref<QNPAR::Params> first = NewParams();
  first->AddValue(u"a", IntOf(1).get());
  Ref<QNPAR::Params> root = NewParams();
  root->AddValue(u"first", Wrap(first.get()).get());
  Ref<QNPAR::ArrayValue> list = Made<QNPAR::ArrayValue>(QNPAR::Value::ARRAY_T);
  // The size is set first, so that the indexes 0 and 1 exist when SetAt fills them. The dump uses
  // these indexes as the elements' names.
  list->SetSize(2);
  list->SetAt(0, IntOf(-1).get());
  // An empty container still gets its own line, with nothing below it.
  list->SetAt(1, Wrap(NewParams().get()).get());
  root->AddValue(u"list", list.get());
  EXPECT_EQ(Dump([&](TraceStream& s) { plugin::ParamsDumpToText(s, root.get()); }),
            "\n"
            "+--- (PARAMS_T)\n"
            "    +---first (PARAMS_T)\n"
            "    |   +---a = (INT_T)1\n"
            "    +---list (ARRAY_T)\n"
            "        +---0 = (INT_T)-1\n"
            "        +---1 (PARAMS_T)\n");
}

TEST_F(ParamsDumpTest, SingleValues) {
  const StrangeValue strange;
  Ref<QNPAR::DateTimeValue> before1970 = Made<QNPAR::DateTimeValue>(QNPAR::Value::DATE_TIME_T);
  // A time before 1970 has no date form in the dump: it prints <null> and the raw number in
  // brackets.
  before1970->SetValue(-1);
  Ref<QNPAR::DateTimeValue> known = Made<QNPAR::DateTimeValue>(QNPAR::Value::DATE_TIME_T);
  // One day (86400) plus 3661 seconds, which is 1 hour, 1 minute and 1 second, gives 02-01-1970
  // 01:01:01. The day stands before the month.
  known->SetValue(86400 + 3661);
  Ref<QNPAR::BinaryValue> binary = Made<QNPAR::BinaryValue>(QNPAR::Value::BINARY_T);
  binary->SetValue("abc", 3);
  Ref<QNPAR::BoolValue> flag = Made<QNPAR::BoolValue>(QNPAR::Value::BOOL_T);
  flag->SetValue(true);
  Ref<QNPAR::DoubleValue> number = Made<QNPAR::DoubleValue>(QNPAR::Value::DOUBLE_T);
  number->SetValue(1.5);
  const EmptyContainerValue empty;
  Ref<QNPAR::IntValue> negative;
  // In hex the 32-bit pattern of -1 appears, ffffffff, with no sign and no prefix.
  QNPAR::CreateValue(-1, negative.put());
  struct Case {
    const QNPAR::Value* value;
    bool hex;
    std::string expected;  // after "|   +---n"
  };
  const Case cases[] = {
      {nullptr, false, " = <null>\n"},
      {&empty, false, " (PARAMS_T) <null> \n"},
      {before1970.get(), false, " = (DATE_TIME_T)<null> (-1)\n"},
      {known.get(), false, " = (DATE_TIME_T)02-01-1970 01:01:01\n"},
      {&strange, false, " unknown Params Value type\n"},
      {binary.get(), false, " = BINARY_T (size = 3): ...\n"},
      {flag.get(), false, " = (BOOL_T)true\n"},
      {number.get(), false, " = (DOUBLE_T)1.500000\n"},
      {negative.get(), true, " = (INT_T)ffffffff\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Dump([&](TraceStream& s) {
                // The number base is state of the stream, set before the dump; the integer is
                // expected to follow it.
                if (c.hex) s << uvo::trace::hex;
                // The first argument is the indentation inherited from the parents, put unchanged
                // before the node's own "+---".
                plugin::ParamsDumpNode(u"|   ", u"n", c.value, false, s);
              }),
              "|   +---n" + c.expected);
  }
}

}  // namespace
