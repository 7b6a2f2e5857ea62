// The scripts' mail data: the message with its attachment list, copied field by field.
#include <product/common/mail_records.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

namespace product::test {
namespace {

using MailRecordsTest = SettingsRowsTest;

CAttachedFile Attachment(const char16_t* first, const char16_t* second) {
  CAttachedFile file;
  file.Text1 = first;
  file.Text2 = second;
  return file;
}

TEST_F(MailRecordsTest, AssignmentCopiesTheAttachmentsElementByElement) {
  CSendMailInfo message;
  message.Texts.AddCopy(cWString(u"to@example.org"));
  message.Text1 = u"subject";
  message.Attachments.AddCopy(Attachment(u"report.txt", u"/tmp/report.txt"));
  message.Attachments.AddCopy(Attachment(u"log.txt", u"/tmp/log.txt"));
  message.Text6 = u"last";
  message.Value = 3;
  ExpectRoundTrip(message);
  ExpectRoundTrip(Attachment(u"name", u"path"));

  // A longer target list shrinks; a shorter one grows.
  const std::size_t blocks = LiveBlocks();
  {
    CSendMailInfo longer;
    // Three entries against the source's two: assignment has to drop the surplus one and overwrite
    // the others, so index 1 ends with the text of log.txt.
    for (int i = 0; i < 3; ++i) longer.Attachments.AddCopy(Attachment(u"old", u"old"));
    ASSERT_EQ(longer.Assign(&message, true, false), quindle::kOk);
    ASSERT_EQ(longer.Attachments.Count(), 2u);
    EXPECT_EQ(longer.Attachments[1].Text2.ToStdString(), u"/tmp/log.txt");
    CSendMailInfo empty;
    ASSERT_EQ(empty.Assign(&message, true, false), quindle::kOk);
    EXPECT_TRUE(Equal(empty, message));
    // An attachment is no mail message: a source of another type is refused with an error code.
    EXPECT_EQ(empty.Assign(&longer.Attachments[0], false, false), static_cast<tERROR>(0x8000005Du));
  }
  // Both targets are gone here, so a higher count would mean that the entry dropped by shrinking,
  // or a copied one, kept its memory.
  EXPECT_EQ(LiveBlocks(), blocks);
}

}  // namespace
}  // namespace product::test
