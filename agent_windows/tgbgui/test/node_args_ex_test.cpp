// The strict two-argument operator base and the strict value readers: operator doubles whose body
// reads typed arguments, run over test argument nodes and settings objects made through the root.
#include <tgbgui/node_args_ex.h>

#include <product/common/app_control_groups.h>
#include <product/common/hips_settings.h>
#include <product/common/resource_tree.h>

#include "root_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using tgbgui::test::TestNode;
using Frame = cNodeArgsEx<2>::cExecFrame;

// An operator whose body is the test's.
class OperatorDouble final : public cNodeArgsEx<2> {
 public:
  // The operator takes over the argument nodes, which is why the tests create them with new and
  // never delete them. The body is a function object, so one class serves every case.
  OperatorDouble(cNode** args, std::function<tERROR(const Frame&)> body) : cNodeArgsEx<2>(args), body_(std::move(body)) {}
  tERROR ExecImpl(const Frame& frame) override { return body_(frame); }

 private:
  std::function<tERROR(const Frame&)> body_;
};

class StrictAccessorsTest : public product::test::SettingsCatalogueFixture {
 protected:
  // The objects go back to the root before the base fixture tears down, because destroying them
  // still needs g_QuindleRoot.
  void TearDown() override {
    for (cSerializable* object : made_) g_QuindleRoot->DestroySerializable(object);
    made_.clear();
    SettingsCatalogueFixture::TearDown();
  }

  // A settings object of the class made through the root, kept until the tear-down.
  cSerializable* Make(tDWORD serId) {
    cSerializable* object = nullptr;
    // EXPECT and not ASSERT, since a function that returns a value cannot use the returning form.
    // A failed creation yields null and is not recorded for the tear-down.
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(serId, &object), quindle::kOk);
    if (object != nullptr) made_.push_back(object);
    return object;
  }
  // The value takes a reference of its own; the one from the creation stays with made_ until the
  // tear-down.
  cNodeValue ObjectValue(tDWORD serId) {
    cNodeValue value;
    value.SetObject(Make(serId));
    return value;
  }

  std::vector<cSerializable*> made_;
};

// What an operator double's body reads, and what the script then sees.
TEST_F(StrictAccessorsTest, OperatorsAnswerTheirArgumentsOrAnEmptyResult) {
  cSerializable* const application = Make(cApplication::kSerId);
  cNodeValue applicationValue;
  applicationValue.SetObject(application);
  const cNodeValue resourceValue = ObjectValue(cResource::kSerId);
  cNodeValue big;
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1, the result the wide case expects.
  big.SetInt64(4294967297);
  const cNodeValue digits("12");
  const cNodeValue seven(7u);

  struct Case {
    const char* what;
    const cNodeValue* first;   // null: no argument node
    const cNodeValue* second;  // null: no argument node
    std::function<tERROR(const Frame&)> body;
    bool execute;
    std::string expected;  // the result as text; "<empty>" for an empty result
    tERROR answer;
  };
  // Writes 99 before the read that may fail, which shows whether a failure discards a result
  // already written. The inner lambda copies the reader because it outlives this call.
  const auto writeThen = [](std::function<void(const Frame&)> read) {
    return [read](const Frame& frame) {
      frame.result->SetUInt32(99);
      read(frame);
      return quindle::kOk;
    };
  };
  // Reads one argument as an integer and answers it. When the read throws, the result has not been
  // touched.
  const auto readInt = [](std::size_t index) {
    return [index](const Frame& frame) {
      frame.result->SetUInt32(frame.GetIntArgText(index));
      return quindle::kOk;
    };
  };
  // A refused argument throws inside the body and Run turns that into kErrInvalidArgument, for a
  // missing node, a wrong kind, a wrong class or an index past 1 alike. With the execute flag set
  // the failure also empties the result, so 99 disappears; with the flag clear 99 stays. An
  // integer argument has to be of integer kind, so the text "12" is refused although it could be
  // parsed, while a 64-bit integer is cut to its low word.
  const Case cases[] = {
      {"second argument missing", &seven, nullptr, readInt(1), true, "<empty>", quindle::kErrInvalidArgument},
      {"integer as digits text", &digits, &seven, readInt(0), true, "<empty>", quindle::kErrInvalidArgument},
      {"wider than 32 bits", &big, &seven, readInt(0), true, "1", quindle::kOk},
      {"index 1 passes", &seven, &seven, readInt(1), true, "7", quindle::kOk},
      {"index 2", &seven, &seven, readInt(2), true, "<empty>", quindle::kErrInvalidArgument},
      {"a resource for an application", &applicationValue, &resourceValue,
       [](const Frame& frame) {
         frame.result->SetObject(frame.GetSerializableArg<cApplication>(1));
         return quindle::kOk;
       },
       true, "<empty>", quindle::kErrInvalidArgument},
      {"an integer for an object", &seven, &seven,
       [](const Frame& frame) {
         frame.result->SetObject(frame.GetSerializableArg<cApplication>(0));
         return quindle::kOk;
       },
       true, "<empty>", quindle::kErrInvalidArgument},
      {"written, then failed, flag set", &seven, nullptr, writeThen([](const Frame& f) { f.GetIntArgText(1); }), true,
       "<empty>", quindle::kErrInvalidArgument},
      {"written, then failed, flag clear", &seven, nullptr, writeThen([](const Frame& f) { f.GetIntArgText(1); }),
       false, "99", quindle::kErrInvalidArgument},
      {"null pointer check", &seven, &seven, writeThen([](const Frame&) { Frame::CheckPointer(nullptr); }), true,
       "<empty>", quindle::kErrInvalidArgument},
      {"the body's own answer", &seven, &seven, [](const Frame&) { return quindle::kErrNotFound; }, true, "<empty>",
       quindle::kErrNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh nodes for each case, because the operator made below takes them over and destroys them
    // with itself. A null entry stands for an argument that is absent.
    cNode* args[2] = {c.first != nullptr ? new TestNode(*c.first) : nullptr,
                      c.second != nullptr ? new TestNode(*c.second) : nullptr};
    OperatorDouble node(args, c.body);
    cNodeValue result;
    // Run hands out the error code itself; Exec further down hides it and answers true, so both
    // entries are checked with the same nodes.
    EXPECT_EQ(node.Run(result, nullptr, c.execute), c.answer);
    // The marker keeps an empty result apart from a result whose text happens to be empty.
    std::string text = "<empty>";
    if (result.GetKind() != cNodeValue::kEmpty) result.ToString(text);
    EXPECT_EQ(text, c.expected);
    // No error reaches the script: Exec returns as the other operators do.
    cNodeValue again;
    EXPECT_TRUE(node.Exec(again, nullptr, c.execute));
  }
  // The object accessor hands out the object, holding no reference of its own.
  cNode* args[2] = {new TestNode(applicationValue), nullptr};
  OperatorDouble node(args, [](const Frame& frame) {
    frame.result->SetObject(frame.GetSerializableArg<cApplication>(0));
    return quindle::kOk;
  });
  cNodeValue result;
  EXPECT_EQ(node.Run(result, nullptr, true), quindle::kOk);
  // Comparing pointers shows that the very object came through, not a copy.
  EXPECT_EQ(result.GetObject(0xFFFFFFFFu), application);
}

// The body asks for argument 0 twice and the node must run twice, so a cached value would fail.
// The operator itself runs with the flag clear, yet its arguments are still run for reading and
// receive no store.
TEST_F(StrictAccessorsTest, ArgumentsAreReadEachTimeAndNeverAssignedTo) {
  auto* first = new TestNode(cNodeValue(5u));
  cNode* args[2] = {first, nullptr};
  OperatorDouble node(args, [](const Frame& frame) {
    frame.result->SetUInt32(frame.GetIntArgText(0) + frame.GetIntArgText(0));
    return quindle::kOk;
  });
  cNodeValue result(1u);
  node.Run(result, nullptr, false);
  // The pointer is still valid here, as the operator owns the node until the end of the test.
  EXPECT_EQ(first->Runs(), 2);
  EXPECT_EQ(first->ReadingRuns(), 2);
  EXPECT_TRUE(first->Stored().empty());
}

// Just the refusals of the strict readers become an error code. A runtime_error raised by an
// argument node is none of them and leaves Exec as it is, so a caller has to be ready for it.
TEST_F(StrictAccessorsTest, OtherExceptionsPassOn) {
  auto* first = new TestNode(cNodeValue(5u));
  first->Throw(std::runtime_error("agent gone"));
  cNode* args[2] = {first, nullptr};
  OperatorDouble node(args, [](const Frame& frame) { return static_cast<tERROR>(frame.GetIntArgText(0)); });
  cNodeValue result;
  EXPECT_THROW(node.Exec(result, nullptr, true), std::runtime_error);
}

TEST_F(StrictAccessorsTest, StrictReadersOfValues) {
  cNodeValue split;
  // The value is 2^32 + 5 = 4294967301; reading 32 bits keeps the low word and gives 5.
  split.SetInt64((std::int64_t{1} << 32) | 5);
  const cNodeValue object = ObjectValue(cApplication::kSerId);
  struct Case {
    const char* what;
    cNodeValue value;
    std::int32_t number;
  };
  // ToInt32 is lenient, unlike the argument reader above: text is parsed, and what has no number
  // gives 0 without an exception.
  const Case cases[] = {{"hexadecimal text", cNodeValue("0x10"), 16},
                        {"text that is no number", cNodeValue("abc"), 0},
                        {"an object", object, 0},
                        {"low word 5, high word 1", split, 5},
                        {"empty", cNodeValue(), 0}};
  for (const Case& c : cases) EXPECT_EQ(c.value.ToInt32(), c.number) << c.what;

  // Objects by class: the HIPS settings, and refusals with the same text.
  const cNodeValue hips = ObjectValue(cHipsSettings::kSerId);
  // The class id is written out as a number, so a change of the id in cHipsSettings would be
  // noticed here.
  EXPECT_EQ(hips.GetRequiredObject(0xBF8D5000u), hips.GetObject(0xFFFFFFFFu));
  cNodeValue noObject;
  // The value is of object kind but holds none, which must be refused like a value of another
  // kind.
  noObject.SetObject(nullptr);
  const cNodeValue resource = ObjectValue(cResource::kSerId);
  struct Refused {
    const cNodeValue* value;
    tDWORD serId;
  };
  // The id of any class is no class an operator can require, even of a value holding an object.
  const Refused refused[] = {{&resource, cApplication::kSerId},
                             {&noObject, cApplication::kSerId},
                             {&split, cApplication::kSerId},
                             {&hips, quindle::kAnyClass}};
  for (const Refused& request : refused) {
    // Written as try and catch because the message is compared too. All four causes, a wrong
    // class, no object, an integer and the id of any class, give the same text.
    try {
      request.value->GetRequiredObject(request.serId);
      ADD_FAILURE() << "accepted " << std::hex << request.serId;
    } catch (const std::invalid_argument& failure) {
      EXPECT_STREQ(failure.what(), "pointer is null");
    }
  }

  // With two arguments the valid indexes are 0 and 1, so 2 is the first one refused.
  EXPECT_NO_THROW(CheckArgumentIndex(1));
  EXPECT_THROW(CheckArgumentIndex(2), std::out_of_range);
  int somewhere = 0;
  EXPECT_NO_THROW(CheckNotNull(&somewhere));
  EXPECT_THROW(CheckNotNull(nullptr), std::invalid_argument);
}

}  // namespace
