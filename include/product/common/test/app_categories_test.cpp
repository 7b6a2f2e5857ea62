// Running applications and their categories: an empty list, an application's categories copied
// independently, no assignment between unrelated records, and the records through the root.
#include <product/common/app_categories.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

using AppCategoriesTest = SettingsRowsTest;

// Builds the sample the tests below share: one application with three categories that differ in
// Category1 and have the same Category3. Each category is a local that dies at the end of its
// pass, so the list has to hold its own copy.
cRunningApplicationInfo Application() {
  cRunningApplicationInfo app;
  app.Application1 = u"C:\\Program Files\\Editor\\editor.exe";
  app.Application2 = u"Editor";
  app.Application4 = 4;
  for (const char16_t* name : {u"Office", u"Documents", u"Trusted"}) {
    cAppCategory category;
    category.Category1 = name;
    category.Category3 = u"third";
    app.Categories.Categories.AddCopy(category);
  }
  return app;
}

// The embedded category list is a full record with its own class id and its own reference count,
// which starts at 1 like that of a separate object.
TEST_F(AppCategoriesTest, EmptyRecords) {
  const cRunningApplicationsInfo list;
  EXPECT_TRUE(list.Applications.IsEmpty());
  EXPECT_EQ(list.references, 1u);
  const cRunningApplicationInfo app;
  EXPECT_EQ(app.Application3 | app.Application4 | app.Application5 | app.Application6, 0u);
  EXPECT_EQ(app.Categories.references, 1u);
  EXPECT_EQ(app.Categories.GetSerId(), 0x0D5065D2u);
}

TEST_F(AppCategoriesTest, CategoriesCopiedIndependently) {
  // The copy lives in an inner block so that it is destroyed before the source is read again. Had
  // the two shared a text buffer or the item array, the checks after the block would read released
  // memory.
  const cRunningApplicationInfo source = Application();
  {
    cRunningApplicationInfo copy(source);
    ASSERT_EQ(copy.Categories.Categories.Count(), 3u);
    for (tDWORD i = 0; i < 3; ++i) {
      EXPECT_EQ(copy.Categories.Categories[i].Category1, source.Categories.Categories[i].Category1);
      // Equal text in a different buffer is what proves a deep copy; the comparison of the texts
      // alone would also pass for a shared buffer.
      EXPECT_NE(copy.Categories.Categories[i].Category1.buffer, source.Categories.Categories[i].Category1.buffer);
    }
    EXPECT_EQ(copy.Categories.references, 1u);
    EXPECT_EQ(copy.Application4, 4u);
  }
  ASSERT_EQ(source.Categories.Categories.Count(), 3u);
  EXPECT_EQ(source.Categories.Categories[2].Category1.ToStdString(), u"Trusted");
  EXPECT_EQ(source.Categories.Categories[2].Category3.ToStdString(), u"third");

  // The field copy keeps the embedded list's identity.
  cRunningApplicationInfo target;
  // A count of 2 differs from the source's 1, so an assignment that copied the count along with
  // the fields would be noticed.
  target.Categories.references = 2;
  target = source;
  EXPECT_EQ(target.Categories.references, 2u);
  EXPECT_EQ(target.Categories.Categories.Count(), 3u);

  cRunningApplicationsInfo list;
  // The same application goes in twice and both stay: the list does not merge equal items.
  list.Applications.AddCopy(source);
  list.Applications.AddCopy(source);
  const cRunningApplicationsInfo copied(list);
  ASSERT_EQ(copied.Applications.Count(), 2u);
  // Reads through three levels of the copied list: the second application, its first category,
  // that category's text.
  EXPECT_EQ(copied.Applications[1].Categories.Categories[0].Category1.ToStdString(), u"Office");
}

TEST_F(AppCategoriesTest, UnrelatedSources) {
  const cRunningApplicationsInfo list;
  cAppCategories categories;
  EXPECT_EQ(categories.Assign(&list, false, false), kErrBadType);
  EXPECT_EQ(categories.Assign(&list, true, false), quindle::kErrTypeMismatch);
  // Copied into a local because the application returned here is a temporary, gone at the end of
  // this statement.
  const cAppCategories other = Application().Categories;
  // Strict mode accepts a source of the same class, and the three categories arrive in a list that
  // was empty.
  EXPECT_EQ(categories.Assign(&other, true, false), kOk);
  EXPECT_EQ(categories.Categories.Count(), 3u);
  for (const cSerializable* record : {static_cast<const cSerializable*>(&list),
                                      static_cast<const cSerializable*>(&categories)}) {
    // Both records answer yes to the all-ones id, although they are unrelated to each other.
    EXPECT_TRUE(record->IsBasedOn(0xFFFFFFFFu));
  }
}

TEST_F(AppCategoriesTest, ThroughTheRoot) {
  cRunningApplicationsInfo list;
  list.Applications.AddCopy(Application());
  const cRunningApplicationInfo app = Application();
  // The casts give the braced list one element type, without which the loop would not compile. The
  // last two sources are parts of the application, so an embedded record and a list item must also
  // work as sources of their own.
  for (const cSerializable* source : {static_cast<const cSerializable*>(&list), static_cast<const cSerializable*>(&app),
                                      static_cast<const cSerializable*>(&app.Categories),
                                      static_cast<const cSerializable*>(&app.Categories.Categories[0])}) {
    ExpectRoundTrip(*source);
  }
}

}  // namespace
}  // namespace product::test
