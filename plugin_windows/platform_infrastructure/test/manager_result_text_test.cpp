// The application core's result texts, alone and in the metainfo error's description.

#include <platform_infrastructure/manager_result_text.h>
#include <platform_infrastructure/serializable_object_error.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Cuts each UTF-16 unit to one char, which is exact only for ASCII text such as the texts compared
// here.
std::string Narrow(const uvo::types::u16string_t& text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(static_cast<char>(c));
  return narrow;
}

// The string starts with "replaced" to show that GetDescription discards earlier content: if it
// appended instead, that word would lead the result and the comparisons would fail.
std::string Described(std::uint32_t serializationId, std::uint32_t code) {
  const marlet::helpers::SerializableObjectError error(serializationId, static_cast<uvo::result_t>(code));
  uvo::types::u16string_t text(u"replaced");
  return Narrow(error.GetDescription(text));
}

// The opposite check to Described: the "> " put in first must survive, which shows that
// WriteResultDescription appends.
std::string ResultDescription(std::uint32_t code) {
  uvo::types::u16string_t text(u"> ");
  marlet::helpers::WriteResultDescription(text, static_cast<uvo::result_t>(code));
  return Narrow(text);
}

TEST(ManagerResultText, DescriptionOfTheMetainfoError) {
  EXPECT_EQ(Described(0xD501C8D9, 0xA6430001),
            "\"Can't get metainfo\" {serid:0xd501c8d9}: failed, Settings not found (0xa6430001)");
  // The record id keeps its leading zeros.
  EXPECT_EQ(Described(0x2A, 0xA6410005), "\"Can't get metainfo\" {serid:0x0000002a}: failed, Unknown task (0xa6410005)");
}

// The leading word follows the sign of the code: 0xA641000A has bit 31 set, is negative as a
// result_t and reads "failed", while 0x26410001 reads "succeeded". Within the service manager's
// codes bit 31 also selects the text, as 0x26440001 and 0xA6440001 have different ones.
TEST(ManagerResultText, ResultDescriptionByFacility) {
  struct Case {
    // Unsigned, so that literals with bit 31 set fit without a narrowing error in the braces;
    // ResultDescription casts them.
    std::uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0x26410001, "> succeeded, Request accepted (0x26410001)"},
      {0xA641000A, "> failed, Task configuration error (0xa641000a)"},
      // The facility ignores bit 31: a success code of the task manager without a text of its own.
      {0x26410002, "> succeeded, Unknown TaskManager result code (0x26410002)"},
      {0xA6420002, "> failed, Unknown schedule time (0xa6420002)"},
      {0xA6420003, "> failed, Unknown TaskScheduler result code (0xa6420003)"},
      {0xA6430003, "> failed, Settings deserialization failed (0xa6430003)"},
      {0xA6430004, "> failed, Unknown SettingsManager result code (0xa6430004)"},
      {0x26440001, "> succeeded, Service is not alive (but may be under construction or destruction) (0x26440001)"},
      {0xA6440017, "> failed, Service is not alive (but may be under construction or destruction) (0xa6440017)"},
      {0xA6440001, "> failed, There are more then one service that provide the interface requested (0xa6440001)"},
      {0xA6440035,
       "> failed, Update validator returned an error in IUpdateDelegate::VerifyUpdate or in "
       "IStorageUpdateDelegate::VerifyUpdate (0xa6440035)"},
      // Service-manager codes without a text leave two blanks between the comma and the parenthesis.
      {0xA644000F, "> failed,  (0xa644000f)"},
      {0xA644002F, "> failed,  (0xa644002f)"},
      {0xA6440036, "> failed,  (0xa6440036)"},
      {0x26440002, "> succeeded,  (0x26440002)"},
      // Framework codes: the number, with the framework's text when it has one.
      {0x80000046, "> failed, 0x80000046 (Invalid argument) (0x80000046)"},
      {0x80020226, "> failed, 0x80020226 (0x80020226)"},
  };
  // The code is streamed in hex so that a failure names its row.
  for (const Case& c : cases) EXPECT_EQ(ResultDescription(c.code), c.text) << std::hex << c.code;
}

// Checks the lookup beneath the rows with two blanks above: a code without a text gives a view
// whose pointer is null.
TEST(ManagerResultText, ServiceManagerLookupGivesNullViewsWithoutText) {
  EXPECT_EQ(marlet::GetServiceManagerResultText(static_cast<uvo::result_t>(0xA6440003u)), "Can't find service specified");
  for (std::uint32_t code : {0xA644000Fu, 0xA644002Fu, 0xA6440036u, 0x26440002u, 0xA6440000u, 0x26440000u}) {
    // Testing data() is stricter than testing for emptiness, since an empty view of a literal has
    // a non-null pointer.
    EXPECT_EQ(marlet::GetServiceManagerResultText(static_cast<uvo::result_t>(code)).data(), nullptr) << std::hex << code;
  }
}

}  // namespace
