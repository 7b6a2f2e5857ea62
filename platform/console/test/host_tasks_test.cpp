/*
 * Checks a list of product tasks by index and by name, the type kept in a task's parameters, and
 * the errors of a lookup. TypeOf reads the type out of a container, and codeOf turns a thrown
 * error into its number. The log is compared whole, failed lookups included, so adding or moving a
 * call changes the expected list.
 */
#include "host_tasks.h"

#include <mostrel/qnerr.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The type text of a task's parameters, empty when it has none.
std::u16string TypeOf(QNPAR::Params& params) {
  uvo::iface_ptr_t<QNPAR::Value> value;
  // A missing field and one of another type both give the empty text; the type test must come
  // before the cast below.
  if (!params.GetValueNoThrow(QNPlugin::kTaskTypeField, value.put()) || value->GetType() != QNPAR::Value::STRING_T) {
    return {};
  }
  return static_cast<QNPAR::StringValue*>(value.get())->GetValue();
}

TEST(HostProductTasks, TasksAnswerInOrderWithTheirTypeAndUnknownNamesThrow) {
  console::HostProductTasks* const tasks = console::HostProductTasks::Create();
  tasks->AddTask(u"Scan", u"ods");
  tasks->AddTask(u"Device control", u"devctl");
  tasks->AddTask(u"Untyped", nullptr);
  ASSERT_EQ(tasks->GetTaskCount(), 3u);
  EXPECT_EQ(std::u16string(tasks->GetTaskName(1)), u"Device control");
  EXPECT_EQ(tasks->GetTaskName(3), nullptr);

  const struct {
    const char16_t* name;
    const char16_t* type;
  } cases[] = {{u"Scan", u"ods"}, {u"Device control", u"devctl"}, {u"Untyped", u""}};
  for (const auto& c : cases) {
    uvo::iface_ptr_t<QNPAR::Params> params;
    tasks->GetTaskParams(c.name, params.put());
    ASSERT_NE(params.get(), nullptr);
    EXPECT_EQ(TypeOf(*params), c.type);
  }

  const auto codeOf = [&](const char16_t* name) {
    QNPAR::Params* params = nullptr;
    try {
      tasks->GetTaskParams(name, &params);
    } catch (QNERR::Error* error) {
      // The error is thrown as a pointer the catcher has to release, so its number is read first.
      const std::int32_t code = error != nullptr ? error->GetId() : -1;
      if (error != nullptr) error->Release();
      return code;
    }
    if (params != nullptr) params->Release();
    return 0;
  };
  EXPECT_EQ(codeOf(u"Missing"), QNSTD::STDE_NOTFOUND);
  tasks->SetFailure(QNSTD::STDE_UNEXPECTED);
  EXPECT_EQ(codeOf(u"Scan"), QNSTD::STDE_UNEXPECTED);
  EXPECT_EQ(tasks->Calls(), (std::vector<std::string>{"count", "name 1", "name 3", "params Scan", "params Device control",
                                                      "params Untyped", "params Missing", "params Scan"}));
  EXPECT_EQ(tasks->Release(), 0u);
}

}  // namespace
