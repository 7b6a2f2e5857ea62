// The browse, file and path operators over the headless GUI library, and the file digest through
// the host's hasher from tovrin.so.
#include <ui_common/browse_nodes.h>

#include <tovrin/sha256_hasher.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <pal/windows.h>

#include <pal/test_hooks.h>

#include "misc_nodes_fixture.h"
#include "support/temp_directory.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using tgbgui::test::TestNode;

// A target that keeps the texts of a list stored into it (the list lives only during the store).
class ListTarget final : public cNode {
 public:
  // The node under test reads this target with the execute flag set and stores into it with the
  // flag clear, so only the second kind of call counts as a store.
  bool Exec(cNodeValue& value, cNodeContext*, bool execute) override {
    if (execute) return true;
    ++stores;
    const cNodeDataRef* const reference = value.GetDataRef();
    // The store is already counted at this point, so a plain value without a data reference raises
    // `stores` but leaves the names, type and flags as they were.
    if (reference == nullptr) return true;
    typeId = reference->typeId;
    flags = reference->flags;
    // The data is taken to be a vector of wide strings whatever the type id says; a test checks
    // `typeId` separately. Names are appended and never cleared, so they add up over several
    // stores.
    for (const cWString& name : *static_cast<const cVector<cWString>*>(reference->data)) {
      names.push_back(name.ToStdString());
    }
    return true;
  }

  int stores = 0;
  tDWORD typeId = 0;
  tDWORD flags = 0;
  std::vector<std::u16string> names;
};

class BrowseNodesTest : public test::MiscNodesFixture {
 protected:
  // The order matters: the locator entry goes first, then this fixture's own reference, then the
  // library, and the base fixture last.
  void TearDown() override {
    locator_.Remove(tovrin::ISha256Hasher::Iid);
    // Releasing the hasher can run code that lives in the loaded module, so it has to happen
    // before FreeLibrary.
    hasher_.reset();
    // The handle stays null in tests that never call InstallHostHasher.
    if (module_file_ != nullptr) FreeLibrary(module_file_);
    MiscNodesFixture::TearDown();
  }

  // The host's hasher from tovrin.so in the plug-in's locator.
  void InstallHostHasher() {
    // The ASSERT macros used below return from the enclosing function, which is why this helper
    // returns void.
    const std::u16string file = std::filesystem::path(TOVRIN_MODULE_FILE).u16string();
    module_file_ = LoadLibraryW(reinterpret_cast<LPCWSTR>(file.c_str()));
    ASSERT_NE(module_file_, nullptr);
    // The entry point is found by its exported name, and the cast has to match the signature the
    // module gives it.
    auto getFactory = reinterpret_cast<uvo::GetObjectFactoryFn>(GetProcAddress(module_file_, "uvoGetObjectFactory"));
    ASSERT_NE(getFactory, nullptr);
    // The hasher is made in two steps: the module returns a factory object for the class id, and
    // that factory then creates the instance under the hasher's interface id.
    uvo::iface_ptr_t<uvo::IObject> created;
    ASSERT_EQ(getFactory(&locator_, tovrin::kSha256HasherClassId, created.put()), uvo::sOk);
    auto factory = uvo::query_interface_cast<uvo::IObjectFactory>(created.get());
    ASSERT_TRUE(factory);
    ASSERT_EQ(factory->CreateInstance(&locator_, tovrin::ISha256Hasher::Iid, hasher_.put_void()), uvo::sOk);
    locator_.Set(tovrin::ISha256Hasher::Iid, hasher_.get());
  }

  // Runs a node made over test nodes answering `values` (null: no argument); the result starts as
  // the text "before".
  struct Run {
    cNodeValue result{"before"};
    // One entry for each argument that was not null, in argument order. A null argument takes no
    // entry, so with {null, target} the target's stores are at index 0, not 1.
    std::vector<std::vector<cNodeValue>> stored;
  };
  // Builds the node with `make`, runs it once and copies out what its arguments received. A null
  // `context` stands for the fixture's own context, whose item the browses are expected to use.
  template <class Make>
  Run RunNode(Make make, std::vector<const cNodeValue*> values, bool execute = true, cNodeContext* context = nullptr) {
    std::vector<TestNode*> nodes;
    // Unused slots stay null, which is how a node sees a missing argument. There are three slots,
    // so `values` may hold at most three entries.
    cNode* args[3] = {};
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] == nullptr) continue;
      nodes.push_back(new TestNode(*values[i]));
      args[i] = nodes.back();
    }
    Run run;
    {
      // The inner scope ends the node's life before the result is returned. The stores are copied
      // inside it, while the node that was given the arguments still exists.
      std::unique_ptr<cNode> node(make(args));
      node->Exec(run.result, context != nullptr ? context : &context_, execute);
      for (TestNode* argument : nodes) run.stored.push_back(argument->Stored());
    }
    return run;
  }

  static std::string TextOf(const cNodeValue& value) {
    std::string text;
    value.ToString(text);
    return text;
  }

  HMODULE module_file_ = nullptr;
  // Held here as well as in the locator, so a test can remove the entry and later put the same
  // hasher back.
  uvo::iface_ptr_t<tovrin::ISha256Hasher> hasher_;
};

using Maker = cNode* (*)(cNode** args);

// Wraps a constructor in a plain function, so that nodes of different classes fit in one table of
// Maker pointers.
template <class Node>
cNode* Make(cNode** args) {
  return new Node(args);
}
// A Maker receives only the arguments, so the mode is fixed at compile time as a template
// parameter.
template <tDWORD Mode>
cNode* MakeBrowse(cNode** args) {
  return new cNodeBrowseObject(args, Mode);
}
template <bool UserOnly>
cNode* MakePrincipal(cNode** args) {
  return new cNodeBrowsePrincipal(args, UserOnly);
}

// ---- file dialogs ----

TEST_F(BrowseNodesTest, FileDialogsWriteTheConfirmedPathAndAnswerOneOrZero) {
  struct Case {
    const char* name;
    Maker make;
    bool confirm;
    bool save;
    bool top;
  };
  const Case cases[] = {
      {"browsefileopen", &MakeBrowse<cNodeBrowseObject::kModeFileOpen>, false, false, false},
      {"browsefileopen", &MakeBrowse<cNodeBrowseObject::kModeFileOpen>, true, false, false},
      {"browsefilesave", &MakeBrowse<cNodeBrowseObject::kModeFileSave>, false, true, false},
      {"browsefilesave", &MakeBrowse<cNodeBrowseObject::kModeFileSave>, true, true, false},
      {"browsefilesave_top", &Make<cNodeBrowseFileTop>, false, true, true},
      {"browsefilesave_top", &Make<cNodeBrowseFileTop>, true, true, true},
  };
  // The target's current text is also the path the dialog is expected to start from.
  const cNodeValue target("C:\\old.txt");
  const cNodeValue title("Save as");
  const cNodeValue filter("*.txt|*.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.confirm);
    // Empties the record of earlier cases, so the single browse expected below belongs to this
    // case.
    ornwick::test::ClearItemCalls();
    ornwick::test::SetFileBrowse(c.confirm, "C:\\new.txt");
    const Run run = RunNode(c.make, {&target, &title, &filter});
    EXPECT_EQ(run.result.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(run.result.ToInt64(), c.confirm ? 1 : 0);
    if (c.confirm) {
      // Asserted rather than expected, because the next line indexes into the list.
      ASSERT_EQ(run.stored[0].size(), 1u);
      EXPECT_EQ(TextOf(run.stored[0][0]), "C:\\new.txt");
    } else {
      EXPECT_TRUE(run.stored[0].empty()) << "a cancel leaves the target";
    }
    const auto browses = ornwick::test::FileBrowses();
    ASSERT_EQ(browses.size(), 1u);
    EXPECT_EQ(browses[0].item, gui_->m_pTopItem);
    EXPECT_EQ(browses[0].title, "Save as");
    EXPECT_EQ(browses[0].filter, "*.txt|*.txt");
    EXPECT_EQ(browses[0].path, u"C:\\old.txt");
    EXPECT_EQ(browses[0].save, c.save);
    EXPECT_EQ(browses[0].top, c.top);
  }
}

TEST_F(BrowseNodesTest, BrowsesRunOnlyWithTheExecuteFlagAnItemAndATarget) {
  // Both dialogs are set to confirm, so one opened by mistake would answer 1 instead of leaving
  // "before" or giving 0.
  ornwick::test::SetFileBrowse(true, "C:\\new.txt");
  ornwick::test::SetObjectBrowse(true, "chosen");
  const cNodeValue text("x");
  cNodeContext noItem;
  // Only the root is filled in, which shows that a root without a current item is not enough to
  // start a browse.
  noItem.rootItem = gui_;
  struct Operator {
    const char* name;
    Maker make;
  };
  const Operator operators[] = {
      {"browsefileopen", &MakeBrowse<cNodeBrowseObject::kModeFileOpen>},
      {"browsefilesave_top", &Make<cNodeBrowseFileTop>},
      {"browseobject", &MakeBrowse<cNodeBrowseObject::kModeObject>},
  };
  for (const auto& [name, make] : operators) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TextOf(RunNode(make, {&text, &text, &text}, false).result), "before");
    EXPECT_EQ(TextOf(RunNode(make, {&text, &text, &text}, true, &noItem).result), "before");
    // With an item but no target: 0, and no dialog.
    const Run run = RunNode(make, {nullptr, &text, &text});
    EXPECT_EQ(run.result.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(run.result.ToInt64(), 0);
  }
  // The save dialog on top needs its title and filter.
  const Run top = RunNode(&Make<cNodeBrowseFileTop>, {&text, nullptr, &text});
  EXPECT_EQ(top.result.ToInt64(), 0);
  // Nothing is cleared during this test, so the empty records cover all ten runs: three for each
  // of the three operators and the one without a title.
  EXPECT_TRUE(ornwick::test::FileBrowses().empty());
  EXPECT_TRUE(ornwick::test::ObjectBrowses().empty());
}

// ---- object browse ----

TEST_F(BrowseNodesTest, ObjectBrowsesUseFlagsTwoUnlessGivenAndTheItemsBoundObject) {
  struct Case {
    const char* name;
    Maker make;
    // Null leaves out the third argument, and the browse is then expected to get flags of 2.
    const cNodeValue* flags;
    tDWORD expected;
  };
  // Flags given as text are read as hexadecimal: 0x204 is 2 * 256 + 4 = 516.
  const cNodeValue hex("0x204");
  const cNodeValue number(std::int64_t{7});
  const Case cases[] = {
      {"browseobject", &MakeBrowse<cNodeBrowseObject::kModeObject>, nullptr, 2},
      {"browseobject", &MakeBrowse<cNodeBrowseObject::kModeObject>, &hex, 516},
      {"browseanyapp", &MakeBrowse<cNodeBrowseObject::kModeAnyApplication>, nullptr, 2},
      {"browseanyapp", &MakeBrowse<cNodeBrowseObject::kModeAnyApplication>, &hex, 516},
      {"browseobject", &MakeBrowse<cNodeBrowseObject::kModeObject>, &number, 7},
  };
  const cNodeValue target("old");
  const cNodeValue section("BrowseForFile");
  cSerializable bound;
  ornwick::test::SetItemData(gui_->m_pTopItem, &bound);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.expected);
    ornwick::test::ClearItemCalls();
    // Set after the clear, so the item has its bound object when the node looks it up.
    ornwick::test::SetItemData(gui_->m_pTopItem, &bound);
    ornwick::test::SetObjectBrowse(true, "C:\\apps\\tool.exe");
    const Run run = RunNode(c.make, {&target, &section, c.flags});
    EXPECT_EQ(run.result.ToInt64(), 1);
    ASSERT_EQ(run.stored[0].size(), 1u);
    EXPECT_EQ(TextOf(run.stored[0][0]), "C:\\apps\\tool.exe");
    const auto browses = ornwick::test::ObjectBrowses();
    ASSERT_EQ(browses.size(), 1u);
    EXPECT_EQ(browses[0].section, "BrowseForFile");
    EXPECT_EQ(browses[0].browseFlags, c.expected);
    EXPECT_EQ(browses[0].item, gui_->m_pTopItem);
    EXPECT_EQ(browses[0].name, u"old");
    const std::vector<ornwick::test::ItemCall> calls = ornwick::test::ItemCalls();
    // Picks the first data lookup among the recorded item calls, since the run may make other
    // calls on the item too.
    const auto lookup = std::find_if(calls.begin(), calls.end(), [](const auto& call) { return call.op == "GetItemData"; });
    ASSERT_NE(lookup, calls.end());
    EXPECT_EQ(lookup->first, 0xFFFFFFFFu);
    // The lookup has to yield the very object bound above, compared by address.
    EXPECT_EQ(lookup->pointer, &bound);
  }

  // Cancelled: 0 and the target stays; without a section argument nothing is asked.
  ornwick::test::SetObjectBrowse(false, "ignored");
  const Run cancelled = RunNode(&MakeBrowse<cNodeBrowseObject::kModeObject>, {&target, &section});
  EXPECT_EQ(cancelled.result.ToInt64(), 0);
  EXPECT_TRUE(cancelled.stored[0].empty());
  // The cancelled run also opened a browse, so the record is emptied before checking that the next
  // run opens none.
  ornwick::test::ClearItemCalls();
  const Run noSection = RunNode(&MakeBrowse<cNodeBrowseObject::kModeObject>, {&target});
  EXPECT_EQ(noSection.result.ToInt64(), 0);
  EXPECT_TRUE(ornwick::test::ObjectBrowses().empty());
}

// ---- "calculateFileHashSha256" ----

TEST_F(BrowseNodesTest, FileDigestIsWrittenInUpperCaseHexadecimal) {
  InstallHostHasher();
  uvo::test::TempDirectory folder;
  const std::filesystem::path empty = folder.File("empty.bin");
  const std::filesystem::path abc = folder.File("abc.txt");
  std::ofstream(empty, std::ios::binary).close();
  // The temporary stream is closed at the end of the statement, so the three bytes are on disk
  // before the file is hashed.
  std::ofstream(abc, std::ios::binary) << "abc";

  struct Case {
    std::filesystem::path path;
    const char* digest;
  };
  const Case cases[] = {
      {empty, "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {abc, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The digest is checked twice, once from the function itself and once through the operator
    // that stores it in its second argument.
    EXPECT_EQ(FileSha256Hex(c.path.u16string()), c.digest);
    const cNodeValue path(c.path.string().c_str());
    const cNodeValue target("old");
    // The execute flag is not consulted.
    const Run run = RunNode(&Make<cNodeCalculateFileHashSha256>, {&path, &target}, false);
    EXPECT_EQ(run.result.ToInt64(), 1);
    ASSERT_EQ(run.stored[1].size(), 1u);
    EXPECT_EQ(run.stored[1][0].GetKind(), cNodeValue::kText);
    EXPECT_EQ(TextOf(run.stored[1][0]), c.digest);
  }
  // Successful runs leave no line at level 300, the level at which the failure test looks for its
  // trace lines.
  EXPECT_TRUE(LinesAt(300).empty());
}

TEST_F(BrowseNodesTest, DigestFailuresAreTracedAndLeaveTargetAndResult) {
  InstallHostHasher();
  uvo::test::TempDirectory folder;
  std::ofstream(folder.File("data.bin"), std::ios::binary) << "data";
  const cNodeValue present(folder.File("data.bin").c_str());
  const cNodeValue missing(folder.File("missing.bin").c_str());
  const cNodeValue target("old");

  struct Case {
    const char* what;
    const cNodeValue* path;
    const cNodeValue* target;
    bool withHasher;
  };
  const Case cases[] = {
      {"missing file", &missing, &target, true},
      {"no path argument", nullptr, &target, true},
      {"no target argument", &present, nullptr, true},
      {"no hasher", &present, &target, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case must leave exactly one line, so those of the previous case are dropped first.
    tracer_.Clear();
    // The locator is set up again for every case, so no case depends on the one before it.
    if (c.withHasher) {
      locator_.Set(tovrin::ISha256Hasher::Iid, hasher_.get());
    } else {
      locator_.Remove(tovrin::ISha256Hasher::Iid);
    }
    const Run run = RunNode(&Make<cNodeCalculateFileHashSha256>, {c.path, c.target});
    // A failed digest keeps the earlier result, unlike the browse operators, which answer 0 when
    // the target is missing.
    EXPECT_EQ(TextOf(run.result), "before");
    if (c.target != nullptr) {
      // Without a path argument the target is the only recorded argument, so its stores move from
      // index 1 to index 0.
      EXPECT_TRUE(run.stored[c.path != nullptr ? 1 : 0].empty());
    }
    const std::vector<std::string> failures = LinesAt(300);
    ASSERT_EQ(failures.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(failures[0].rfind("ui\t", 0), 0u) << failures[0];
  }
  // Called directly, the function throws; the operator turns the same failure into a trace line.
  EXPECT_THROW(FileSha256Hex(folder.WideFile("missing.bin")), uvo::CheckResultFailedException);
  // A file the system refuses to open (as a file another process holds without sharing would be)
  // fails with the Windows error's code.
  {
    // CreateFileW fails with this error only while `refused` is in scope.
    pal::test::ScopedFailure refused("CreateFileW", ERROR_SHARING_VIOLATION);
    try {
      FileSha256Hex(folder.WideFile("data.bin"));
      // Without this line the test would pass silently if nothing were thrown. The exception is
      // caught by hand because its result code is checked too.
      ADD_FAILURE() << "no exception";
    } catch (const uvo::CheckResultFailedException& failure) {
      EXPECT_EQ(failure.ResultCode(), uvo::ResultFromWin32Error(ERROR_SHARING_VIOLATION));
    }
  }
}

// ---- principals ----

TEST_F(BrowseNodesTest, PrincipalListHoldsThePickedNamesInOrder) {
  ornwick::test::SetPrincipalsBrowse(true, {{"alice", "User"}, {"staff", "Group"}, {"bob", "User"}});
  auto* target = new ListTarget;
  cNode* args[1] = {target};
  // One node serves all the runs, which is what shows whether names from an earlier run are
  // carried over.
  cNodeBrowsePrincipals node(args);
  cNodeValue result("before");
  ASSERT_TRUE(node.Exec(result, &context_, true));
  EXPECT_EQ(result.ToInt64(), 1);
  EXPECT_EQ(target->names, (std::vector<std::u16string>{u"alice", u"staff", u"bob"}));
  EXPECT_EQ(target->typeId, 56u);
  EXPECT_EQ(target->flags, 0x20u);

  // The record is emptied before each run; a cancel answers 0 and stores nothing.
  ornwick::test::SetPrincipalsBrowse(false, {});
  ASSERT_TRUE(node.Exec(result, &context_, true));
  EXPECT_EQ(result.ToInt64(), 0);
  // Still the one store from the first run, so the cancel did not even store an empty list.
  EXPECT_EQ(target->stores, 1);
  ornwick::test::SetPrincipalsBrowse(true, {{"carol", "User"}});
  ASSERT_TRUE(node.Exec(result, &context_, true));
  EXPECT_EQ(target->names.back(), u"carol");
  // The target appends, so three names and then one make four. Had the node kept its first picks,
  // the second store would have brought four names and the total would be seven.
  EXPECT_EQ(target->names.size(), 4u);

  // Without the execute flag or an item nothing is asked.
  cNodeContext noItem;
  cNodeValue untouched("before");
  node.Exec(untouched, &context_, false);
  node.Exec(untouched, &noItem, true);
  EXPECT_EQ(TextOf(untouched), "before");
  const auto browses = ornwick::test::PrincipalBrowses();
  // Two confirmed browses and one cancelled; the two runs without the flag or the item add none.
  ASSERT_EQ(browses.size(), 3u);
  EXPECT_TRUE(browses[0].several);
  EXPECT_EQ(browses[0].owner, gui_->m_pTopItem);
}

TEST_F(BrowseNodesTest, SinglePrincipalBrowseAsksItsKindAndWritesNameAndSecondText) {
  struct Case {
    const char* name;
    Maker make;
    tDWORD kind;
  };
  const Case cases[] = {{"browseprincipal", &MakePrincipal<false>, 3}, {"browseuseronly", &MakePrincipal<true>, 1}};
  const cNodeValue first("old");
  const cNodeValue second("old second");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ornwick::test::ClearItemCalls();
    ornwick::test::SetPrincipalBrowse(true, {"DOMAIN\\alice", "Alice A."});
    const Run run = RunNode(c.make, {&first, &second});
    EXPECT_EQ(run.result.ToInt64(), 1);
    ASSERT_EQ(run.stored[0].size(), 1u);
    EXPECT_EQ(TextOf(run.stored[0][0]), "DOMAIN\\alice");
    ASSERT_EQ(run.stored[1].size(), 1u);
    EXPECT_EQ(TextOf(run.stored[1][0]), "Alice A.");
    const auto browses = ornwick::test::PrincipalBrowses();
    ASSERT_EQ(browses.size(), 1u);
    EXPECT_EQ(browses[0].kind, c.kind);
    EXPECT_FALSE(browses[0].several);

    ornwick::test::SetPrincipalBrowse(false, {});
    // The second argument is left out here, and the browse still runs and answers 0 on cancel.
    const Run cancelled = RunNode(c.make, {&first});
    EXPECT_EQ(cancelled.result.ToInt64(), 0);
    EXPECT_TRUE(cancelled.stored[0].empty());
  }
}

TEST_F(BrowseNodesTest, PrincipalNamesResolveToTheRootsNonEmptyDisplayForm) {
  ornwick::test::SetObjectInfo(gui_, "S-1-5-32-544", "BUILTIN\\Administrators");
  // A known name with an empty display form counts as unresolved, just like an unknown name.
  ornwick::test::SetObjectInfo(gui_, "blank", "");
  struct Case {
    const char16_t* name;
    bool resolved;
    const char16_t* output;
  };
  const Case cases[] = {
      {u"S-1-5-32-544", true, u"BUILTIN\\Administrators"},
      {u"blank", false, u"kept"},
      {u"unknown", false, u"kept"},
  };
  for (const Case& c : cases) {
    // The starting text shows that a failed lookup leaves the output alone.
    cWString output(u"kept");
    EXPECT_EQ(ResolvePrincipalName(gui_, cWString(c.name), output), c.resolved);
    EXPECT_EQ(output.ToStdString(), c.output);
  }
  cWString output(u"kept");
  EXPECT_FALSE(ResolvePrincipalName(nullptr, cWString(u"S-1-5-32-544"), output));
  // Each name is asked for once, and the call with a null root adds no request.
  EXPECT_EQ(ornwick::test::ObjectInfoRequests(gui_), (std::vector<std::string>{"S-1-5-32-544", "blank", "unknown"}));
}

// ---- "pathLastChild" ----

TEST_F(BrowseNodesTest, PathLastChildKeepsWhatFollowsTheLastBackslash) {
  struct Case {
    const char* path;
    const char* last;
  };
  // Only the backslash separates: "a/b/c" comes back whole, as does a text without any backslash,
  // while a trailing backslash leaves an empty text.
  const Case cases[] = {
      {"dir\\sub\\file.txt", "file.txt"}, {"x", "x"}, {"a\\", ""}, {"a/b/c", "a/b/c"}, {"", ""}, {"\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const cNodeValue path(c.path);
    const Run run = RunNode(&Make<cNodePathLastChild>, {&path});
    EXPECT_EQ(run.result.GetKind(), cNodeValue::kText);
    EXPECT_EQ(TextOf(run.result), c.last);
  }
  const cNodeValue path("a\\b");
  // This operator does heed the execute flag, unlike the file digest, and it also keeps the
  // earlier result when its argument is missing.
  EXPECT_EQ(TextOf(RunNode(&Make<cNodePathLastChild>, {&path}, false).result), "before");
  EXPECT_EQ(TextOf(RunNode(&Make<cNodePathLastChild>, {nullptr}).result), "before");
}

}  // namespace
}  // namespace product::ui
