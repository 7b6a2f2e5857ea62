// The console's application-control objects: the ACL analyzer keeps what it is given as JSON an
// administrator's jq reads, the category editor hands out the ids and keeps the bytes it is
// given, and the host hands both out only once its script declares them.
#include "app_control.h"
#include "host.h"
#include "jq.h"
#include "script.h"

#include <component/uvo/rtl/ref.h>

#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace console {
namespace {

using uvo::Ref;

// The value pointers are borrowed for the call: DeniedAcl passes pointers out of temporaries that
// end with the full expression, so no raw pointer from the list may be used after it.
Ref<QNPAR::Params> Container(std::initializer_list<std::pair<const char16_t*, QNPAR::Value*>> values) {
  Ref<QNPAR::Params> params;
  QNPAR_CreateParams(params.put());
  for (const auto& [name, value] : values) params->AddValue(name, value);
  return params;
}
Ref<QNPAR::ParamsValue> Nested(const Ref<QNPAR::Params>& params) {
  Ref<QNPAR::ParamsValue> value;
  QNPAR::CreateValue(params.get(), value.put());
  return value;
}
Ref<QNPAR::ArrayValue> ArrayOf(QNPAR::Value* element) {
  Ref<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  Ref<QNPAR::ArrayValue> array;
  factory->CreateArrayValue(array.put());
  array->SetSize(1);
  array->SetAt(0, element);
  return array;
}

// {"denied": [{"account": {"id": ID}, "permissions": [{"appctrl_data": {"appctrl_data_category_id": 16 bytes}}]}]}
Ref<QNPAR::Params> DeniedAcl(const char16_t* id) {
  // The initializer leaves the other twelve bytes zero; the test below expects all sixteen in the
  // JSON.
  const std::uint8_t bytes[16] = {0x0A, 0x1B, 0x2C, 0x3D};
  Ref<QNPAR::BinaryValue> binary;
  QNPAR::CreateValue(QNPAR::binary_wrapper_t{bytes, sizeof bytes}, binary.put());
  Ref<QNPAR::StringValue> text;
  QNPAR::CreateValue(id, text.put());
  const auto permission = Container({{u"appctrl_data", Nested(Container({{u"appctrl_data_category_id", binary.get()}})).get()}});
  const auto entry = Container({{u"account", Nested(Container({{u"id", text.get()}})).get()},
                                {u"permissions", ArrayOf(Nested(permission).get()).get()}});
  return Container({{u"denied", ArrayOf(Nested(entry).get()).get()}});
}

std::string JqOfText(const std::string& filter, const std::string& json) {
  uvo::test::TempDirectory folder;
  const std::string file = folder.File("acl.json");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before jq opens it. The folder object stays in scope until jq has answered.
  std::ofstream(file) << json;
  return test::Jq(filter, file);
}

// Runs one call with a window and a container and one with nulls, then reads back what was
// recorded for both, whatever they answered.
TEST(AclAnalyzer, KeepsEveryAclAsJsonAndAnswersAsSet) {
  Ref<AclAnalyzer> analyzer;
  analyzer.attach(AclAnalyzer::Create());
  const Ref<QNPAR::Params> acl = DeniedAcl(u"WIN-SID-010100000000000100000000");
  const auto window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  // False is the answer before SetAnswer is called.
  EXPECT_FALSE(analyzer->Analyze(window, acl.get()));
  analyzer->SetAnswer(true);
  EXPECT_TRUE(analyzer->Analyze(nullptr, nullptr));

  // Asserted rather than expected, because entries 0 and 1 are indexed below.
  ASSERT_EQ(analyzer->Analyses().size(), 2u);
  EXPECT_EQ(analyzer->Analyses()[0].window, window);
  const std::string& json = analyzer->Analyses()[0].acl;
  // Nested containers are wrapped as {"type", "value"}, hence a ".value" step after each of them,
  // while arrays and texts are bare and need none. The expected text keeps its quotes because jq
  // prints a string as JSON.
  EXPECT_EQ(JqOfText(".denied[0].value.account.value.id", json), R"("WIN-SID-010100000000000100000000")");
  // The bytes 0A 1B 2C are "Chss" in base64, 3D followed by zeros starts "PQ", and sixteen bytes
  // make 24 characters with two '=' at the end.
  EXPECT_EQ(JqOfText(".denied[0].value.permissions[0].value.appctrl_data.value.appctrl_data_category_id", json),
            R"({"type":"binary","value":"ChssPQAAAAAAAAAAAAAAAA=="})");
  EXPECT_EQ(analyzer->Analyses()[1].acl, "null");

  void* out = nullptr;
  EXPECT_TRUE(analyzer->QueryInterface("QNPlugin::IAclAnalyzer", &out));
  EXPECT_EQ(out, static_cast<QNPlugin::IAclAnalyzer*>(analyzer.get()));
  // A successful query adds a reference for the caller, and the raw pointer does not give it back
  // by itself.
  static_cast<QNPlugin::IAclAnalyzer*>(out)->Release();
  EXPECT_FALSE(analyzer->QueryInterface("QNPlugin::IAppCategories", &out));
  // The pointer still held the analyzer from the query before, so null here shows that a refused
  // query clears it.
  EXPECT_EQ(out, nullptr);
}

TEST(AppCategories, AddingHandsOutTheSetIdAndEditingKeepsTheBytesGiven) {
  Ref<AppCategories> categories;
  categories.attach(AppCategories::Create());
  struct Case {
    bool created;
    std::optional<AppCategories::Id> id;
  };
  // The second case separates the answer from the id: a category reported as created still carries
  // no "uuid" when no id was set. The id's bytes after the first three are zero.
  const Case cases[] = {{true, AppCategories::Id{0xEA, 0xC0, 0x05}}, {true, std::nullopt}, {false, std::nullopt}};
  for (const Case& c : cases) {
    categories->SetAddAnswer(c.created, c.id);
    Ref<QNPAR::Params> added;
    EXPECT_EQ(categories->AddCategory(added.put()), c.created);
    // A container is handed out even when the answer is false, and the lookup below needs it.
    ASSERT_TRUE(added);
    Ref<QNPAR::Value> uuid;
    const bool hasId = added->GetValueNoThrow(u"uuid", uuid.put()) && uuid;
    ASSERT_EQ(hasId, c.id.has_value());
    if (!hasId) continue;
    auto* const binary = static_cast<QNPAR::BinaryValue*>(uuid.get());
    ASSERT_EQ(binary->GetType(), QNPAR::Value::BINARY_T);
    // The comparison below reads sixteen bytes, so a shorter value has to stop the test here.
    ASSERT_EQ(binary->GetSize(), 16u);
    EXPECT_EQ(0, std::memcmp(binary->GetValue(), c.id->data(), 16));
  }

  // Leaves only the two edits for the exact comparison of the log below.
  categories->ClearCalls();
  // The last byte is not zero, so the logged text shows that all sixteen bytes are written, in
  // order, and that 0F keeps its leading zero.
  const std::uint8_t bytes[16] = {0x0A, 0x1B, 0x2C, 0x3D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F};
  Ref<QNPAR::BinaryValue> id;
  QNPAR::CreateValue(QNPAR::binary_wrapper_t{bytes, sizeof bytes}, id.put());
  EXPECT_FALSE(categories->EditCategory(id.get()));
  categories->SetEditAnswer(true);
  EXPECT_TRUE(categories->EditCategory(nullptr));
  EXPECT_EQ(categories->Calls(), (std::vector<std::string>{"edit 0A1B2C3D00000000000000000000000F", "edit null"}));
}

std::string RunScript(const std::string& script, bool* allRan) {
  std::ostringstream transcript;
  {
    // The inner block ends the host before the transcript is taken, so text written while it shuts
    // down would be included too.
    Host host(transcript, CONSOLE_TEST_PLUGIN_FOLDER);
    *allRan = host.Run(ParseScript(script));
  }
  return transcript.str();
}

// Asks for both objects before and after they are declared, then makes one absent again, so the
// same name answers 0, 1 and 0 in one run.
TEST(AppControlObjects, TheHostHandsThemOutOnceDeclared) {
  bool allRan = false;
  const std::string transcript = RunScript(
      "ask PRODUCT_ACL_ANALIZER\n"
      "ask APP_CATEGORIES\n"
      "acl_analyzer true\n"
      "app_categories true false 0A1B2C3D-0000-0000-0000-00000000000F\n"
      "ask PRODUCT_ACL_ANALIZER\n"
      "ask APP_CATEGORIES\n"
      "set_answer APP_CATEGORIES absent\n"
      "ask APP_CATEGORIES\n"
      "app_control_calls\n",
      &allRan);
  EXPECT_TRUE(allRan);
  // Three fragments are searched for instead of comparing the whole transcript, so other output
  // may change freely. Within a fragment the commands must follow each other directly, which ties
  // each answer to its moment in the script.
  for (const char* line : {"> ask PRODUCT_ACL_ANALIZER\n  set.GetInterface(\"PRODUCT_ACL_ANALIZER\") = 0\n"
                           "> ask APP_CATEGORIES\n  set.GetInterface(\"APP_CATEGORIES\") = 0\n",
                           "  set.GetInterface(\"PRODUCT_ACL_ANALIZER\") = 1, ACL analyzer\n",
                           "  set.GetInterface(\"APP_CATEGORIES\") = 1, categories\n"
                           "> set_answer APP_CATEGORIES absent\n"
                           "> ask APP_CATEGORIES\n  set.GetInterface(\"APP_CATEGORIES\") = 0\n"})
    EXPECT_NE(transcript.find(line), std::string::npos) << line << "\nin\n" << transcript;

  // Malformed declarations are refused and change nothing.
  for (const char* script : {"acl_analyzer yes\n", "app_categories true\n", "app_categories true true 0A1B\n",
                             "app_categories true true 0A1B2C3D-0000-0000-0000-00000000000G\n",
                             "app_categories true true 0A1B2C3D-0000-0000-0000-00000000000F0\n"}) {
    // The bad declarations are a word that is no boolean, a missing argument, an id that is too
    // short, one with a digit that is not hexadecimal and one with a digit too many.
    const std::string refused = RunScript(std::string(script) + "ask APP_CATEGORIES\nask PRODUCT_ACL_ANALIZER\n", &allRan);
    EXPECT_FALSE(allRan) << script;
    // Either ask would print "= 1" if it had been given an object.
    EXPECT_EQ(refused.find("= 1"), std::string::npos) << refused;
  }
}

}  // namespace
}  // namespace console
