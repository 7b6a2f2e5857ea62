/*
 * Checks how the application and device browse dialogs turn a filter into a server query and read
 * the answers back. Application cases compare the whole filter text, then read records filled by
 * hand into an info structure; device cases map type numbers both ways and inspect the view,
 * fields and filter set on a list whose callbacks do nothing. No query is sent, and the fixture
 * holds the records until the test ends.
 */
#include <plugin/qv_browse_dialogs.h>

#include <mostrel/qnpar.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using plugin::qv::BuildAppFilterText;

// Record() keeps each record in held_ and TearDown() drops that one reference, so a test must not
// release a record itself.
class QvBrowseDialogsTest : public product::test::SettingsCatalogueFixture {
 protected:
  void TearDown() override {
    for (QNSTD::QNBase* object : held_) object->Release();
    SettingsCatalogueFixture::TearDown();
  }

  QNPAR::Params* Record() {
    QNPAR::Params* record = nullptr;
    QNPAR_CreateParams(&record);
    held_.push_back(record);
    return record;
  }
  // ReplaceValue lets a test overwrite a field it filled earlier, even with another type. The
  // references to the value and the factory taken here are dropped before returning.
  static void Put(QNPAR::Params* record, const char16_t* name, QNPAR::Value::Types type,
                  const std::function<void(QNPAR::Value*)>& set) {
    QNPAR::ValuesFactory* factory = nullptr;
    QNPAR_CreateValuesFactory(&factory);
    QNPAR::Value* value = nullptr;
    factory->CreateValue(type, &value);
    set(value);
    record->ReplaceValue(name, value);
    value->Release();
    factory->Release();
  }
  static void PutText(QNPAR::Params* record, const char16_t* name, const char16_t* text) {
    Put(record, name, QNPAR::Value::STRING_T, [&](QNPAR::Value* v) { static_cast<QNPAR::StringValue*>(v)->SetValue(text); });
  }

  std::vector<QNSTD::QNBase*> held_;
};

// The selector is a bit mask over trust groups: 5 has bits 0 and 2 set and yields groups 0 and 2,
// while bit 4 (16) yields group -1. All five bits (31) add no clause, and 0 asks for group 1000,
// so choosing nothing is not the same as choosing everything.
TEST_F(QvBrowseDialogsTest, AppFilterTextFromNameVendorPeriodAndTrustGroups) {
  struct Case {
    const char* what;
    tDWORD selector;
    const char16_t* name;
    const char16_t* vendor;
    tDWORD period;
    tDWORD from;
    tDWORD to;
    std::u16string expected;
  };
  // 1612094400 is noon UTC on 31 January 2021 and 1640995140 is 23:59 UTC on 31 December 2021; the
  // upper bound written is the day after, so these cases carry over a month and a year end. Quotes
  // inside a name are doubled.
  const Case cases[] = {
      {"nothing narrows", 31, u"", u"", 5, 0, 0, u""},
      {"no group chosen", 0, u"", u"", 5, 0, 0, u"(&(TRUSTED_GROUP=1000))"},
      {"untrusted group only", 16, u"", u"", 5, 0, 0, u"(|(TRUSTED_GROUP=-1))"},
      {"two groups", 5, u"", u"", 5, 0, 0, u"(|(TRUSTED_GROUP=0)(TRUSTED_GROUP=2))"},
      {"quoted name and vendor", 31, u"a\"b.exe", u"V\"", 5, 0, 0,
       u"(&(FILE_NONEMPTY_NAME=\"a\"\"b.exe\")(ORGANIZATION_NAME=\"V\"\"\"))"},
      {"end of January", 31, u"", u"", 1, 1582848000, 1612094400,
       u"(&(FIRST_START_TIME >= T\"2020-2-28\")(FIRST_START_TIME <= T\"2021-2-1\"))"},
      {"end of the year with groups", 2, u"x", u"", 3, 1582848000, 1640995140,
       u"(&(FILE_NONEMPTY_NAME=\"x\")(FIRST_START_TIME >= T\"2020-2-28\")(FIRST_START_TIME <= T\"2022-1-1\")"
       u"(|(TRUSTED_GROUP=1)))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cQvFilter filter;
    filter.Filter1 = c.selector;
    filter.Filter5 = c.name;
    filter.Filter7 = c.vendor;
    filter.Period = c.period;
    filter.From = c.from;
    filter.To = c.to;
    EXPECT_EQ(BuildAppFilterText(filter), c.expected);
  }
}

TEST_F(QvBrowseDialogsTest, ExecutablesOnlyAcceptsNamesEndingInExe) {
  const struct {
    const char16_t* name;
    bool accepted;
  } cases[] = {{u"tool.exe", true}, {u"TOOL.EXE", true}, {u"tool.exe.txt", false}, {u"exe", false}, {u".exe", true}};
  for (const auto& c : cases) {
    QNPAR::Params* record = Record();
    PutText(record, u"FILE_NONEMPTY_NAME", c.name);
    cQvAppInfo info;
    EXPECT_EQ(plugin::qv::ReadAppRecord(record, info, true), c.accepted) << std::string(c.name, c.name + 3);
    EXPECT_TRUE(plugin::qv::ReadAppRecord(record, info, false));
  }
}

TEST_F(QvBrowseDialogsTest, AppRecordFieldsAndWhatMissingValuesGive) {
  QNPAR::Params* record = Record();
  PutText(record, u"FILE_NONEMPTY_NAME", u"a.exe");
  PutText(record, u"PRODUCT_NAME", u"Product");
  PutText(record, u"ORGANIZATION_NAME", u"Vendor");
  PutText(record, u"FILE_VERSIONRAW", u"1.2");
  // A number sits where text is expected: the reader has to leave the field empty instead of
  // converting the 3.
  Put(record, u"PRODUCT_VERSIONRAW", QNPAR::Value::INT_T, [](QNPAR::Value* v) { static_cast<QNPAR::IntValue*>(v)->SetValue(3); });
  Put(record, u"TRUSTED_GROUP", QNPAR::Value::INT_T, [](QNPAR::Value* v) { static_cast<QNPAR::IntValue*>(v)->SetValue(2); });
  // Takes more than 32 bits, so an identifier cut to 32 on the way would come out as 0x23456789.
  Put(record, u"FILE_HIPS_ID", QNPAR::Value::LONG_T,
      [](QNPAR::Value* v) { static_cast<QNPAR::LongValue*>(v)->SetValue(0x123456789LL); });
  Put(record, u"FIRST_START_TIME", QNPAR::Value::DATE_TIME_T,
      [](QNPAR::Value* v) { static_cast<QNPAR::DateTimeValue*>(v)->SetValue(1612094400); });
  cQvAppInfo info;
  ASSERT_TRUE(plugin::qv::ReadAppRecord(record, info, false));
  EXPECT_EQ(info.FileName.ToStdString(), u"a.exe");
  EXPECT_EQ(info.TrustGroup, 2);
  EXPECT_EQ(info.FirstStartTime, 1612094400u);
  EXPECT_EQ(info.Module.ProductName.ToStdString(), u"Product");
  EXPECT_EQ(info.Module.Organization.ToStdString(), u"Vendor");
  EXPECT_EQ(info.Module.FileVersion.ToStdString(), u"1.2");
  EXPECT_TRUE(info.Module.ProductVersion.IsEmpty()) << "not a text value";
  EXPECT_EQ(info.Module.FileId, 0x123456789u);

  // A start time of another type, or none, and no identifier give 0.
  PutText(record, u"FIRST_START_TIME", u"2021-01-31");
  record->DeleteValue(u"FILE_HIPS_ID");
  ASSERT_TRUE(plugin::qv::ReadAppRecord(record, info, false));
  EXPECT_EQ(info.FirstStartTime, 0u);
  EXPECT_EQ(info.Module.FileId, 0u);
  // The 5 marks the field, so the 0 below shows that reading resets a missing start time instead
  // of keeping what was there before.
  info.FirstStartTime = 5;
  record->DeleteValue(u"FIRST_START_TIME");
  ASSERT_TRUE(plugin::qv::ReadAppRecord(record, info, false));
  EXPECT_EQ(info.FirstStartTime, 0u);
}

// The two numberings are not a fixed offset apart: server 10 is product 9, but server 11 is
// product 14 and 12 is product 10. Each pair is checked both ways, so changing one function
// without the other fails here.
TEST_F(QvBrowseDialogsTest, DeviceTypesBetweenServerAndProduct) {
  const struct {
    std::int32_t server;
    tDWORD product;
  } pairs[] = {{1, 0}, {2, 1}, {10, 9}, {11, 14}, {12, 10}, {13, 11}, {14, 13}, {15, 15}, {16, 16}};
  for (const auto& p : pairs) {
    EXPECT_EQ(plugin::qv::ProductDeviceType(p.server), p.product) << p.server;
    EXPECT_EQ(plugin::qv::ServerDeviceType(p.product), p.server) << p.product;
  }
  for (const std::int32_t server : {0, 17, -1}) EXPECT_EQ(plugin::qv::ProductDeviceType(server), 255u) << server;
  // These hold in one direction. 1001 and 1002 give server types 2 and 1, which map back to
  // products 1 and 0; a number without a server type, such as 12, gives 255.
  const struct {
    tDWORD selector;
    std::int32_t server;
  } selectors[] = {{12, 255}, {1001, 2}, {1002, 1}, {999, 255}, {17, 255}};
  for (const auto& s : selectors) EXPECT_EQ(plugin::qv::ServerDeviceType(s.selector), s.server) << s.selector;
}

// A list that only holds the query's set-up.
class QueryOnly final : public CQvVirtualListHelper {
 public:
  void OnQueryBegin() override {}
  void OnQueryRecord(QNPAR::Params*) override {}
  void OnQueryEnd() override {}
  tERROR ApplyList() override { return 0; }
  void CheckAll(bool) override {}
};

// A host moves the query to DCHostDevicesList and adds a field and a condition. byModel swaps
// dev_id for dev_vidpid in the field list, and mask compares the name with dev_vidpid instead of
// dev_name; a mask without a name asks for devices whose dev_vidpid is not empty. Selector 1000
// adds no type condition.
TEST_F(QvBrowseDialogsTest, DeviceQueryFromTheFilter) {
  struct Case {
    const char* what;
    tDWORD selector;
    const char16_t* name;
    const char16_t* host;
    bool byModel;
    bool mask;
    std::u16string view;
    std::vector<std::u16string> fields;
    std::u16string filter;
  };
  const Case cases[] = {
      {"all types by id", 1000, u"", u"", false, false, u"DCDevicesList", {u"dev_type", u"dev_name", u"dev_id"}, u""},
      {"product type 14", 14, u"", u"", true, false, u"DCDevicesList", {u"dev_type", u"dev_name", u"dev_vidpid"},
       u"(&(dev_type=11))"},
      {"selector 1001 by name", 1001, u"Disk\"1", u"", false, false, u"DCDevicesList",
       {u"dev_type", u"dev_name", u"dev_id"}, u"(&(dev_type=2)(dev_name=\"Disk\"\"1\"))"},
      {"mask without a name", 1002, u"", u"", true, true, u"DCDevicesList", {u"dev_type", u"dev_name", u"dev_vidpid"},
       u"(&(dev_type=1)(dev_vidpid<>\"\"))"},
      {"mask with a name on a host", 1000, u"USB*", u"host\"a", true, true, u"DCHostDevicesList",
       {u"dev_type", u"dev_name", u"dev_vidpid", u"dev_host_displayname"},
       u"(&(dev_vidpid=\"USB*\")(dev_host_displayname=\"host\"\"a\"))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueryOnly list;
    list.m_Filter.Filter1 = c.selector;
    list.m_Filter.Filter5 = c.name;
    list.m_Filter.Filter6 = c.host;
    plugin::qv::SetDeviceQuery(list, c.byModel, c.mask);
    EXPECT_EQ(list.m_strViewName, c.view);
    EXPECT_EQ(list.m_vecFields, c.fields);
    EXPECT_EQ(list.m_strFilterText, c.filter);
  }
}

TEST_F(QvBrowseDialogsTest, AppDialogStartsWithAllGroupsAndExecutablesNamed) {
  const CQvAppRulesDlgSink any(false);
  const CQvAppRulesDlgSink executables(true);
  EXPECT_EQ(any.m_Filter.Filter1, 31u);
  EXPECT_TRUE(any.m_Filter.Filter5.IsEmpty());
  EXPECT_EQ(executables.m_Filter.Filter5.ToStdString(), u"*.exe");
  EXPECT_EQ(executables.m_strViewName, u"ACExeFilesSrvViewName");
  ASSERT_EQ(executables.m_vecFields.size(), 10u);
  EXPECT_EQ(executables.m_vecFields.front(), u"FILE_ID");
  EXPECT_EQ(executables.m_vecFields.back(), u"FIRST_START_TIME");
}

}  // namespace
