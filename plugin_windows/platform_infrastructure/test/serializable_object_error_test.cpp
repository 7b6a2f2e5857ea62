// The application-core helpers' metainfo error: its text, code and copies.

#include <platform_infrastructure/serializable_object_error.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace {

std::string Narrow(const uvo::types::u16string_t& text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(static_cast<char>(c));
  return narrow;
}

std::string DescriptionOf(const uvo::Exception& exception) {
  uvo::types::u16string_t text(u"replaced");
  return Narrow(exception.GetDescription(text));
}

TEST(SerializableObjectError, TextCodeAndLocation) {
  const marlet::helpers::SerializableObjectError plain(0xD501C8D9);
  EXPECT_STREQ(plain.what(), "SerializableObjectError");
  EXPECT_EQ(plain.ResultCode(), uvo::eUnspecified);
  EXPECT_EQ(plain.SerializationId(), 0xD501C8D9u);
  EXPECT_STREQ(plain.File(), "marlet/helpers/common/get_struct_descriptor");
  EXPECT_EQ(plain.Line(), 40);
  EXPECT_EQ(DescriptionOf(plain),
            "\"Can't get metainfo\" {serid:0xd501c8d9}: failed, 0x8000004b (Unspecified error) (0x8000004b)");

  // The failing lookup's code replaces the default; a code without a text of its own shows only its number.
  const marlet::helpers::SerializableObjectError lookup(0x2A, uvo::eNotFound);
  EXPECT_EQ(lookup.ResultCode(), uvo::eNotFound);
  EXPECT_EQ(DescriptionOf(lookup),
            "\"Can't get metainfo\" {serid:0x0000002a}: failed, 0x8000004c (Not found) (0x8000004c)");
  const marlet::helpers::SerializableObjectError facility2(1, uvo::MakeResult(0x80020226));
  EXPECT_EQ(DescriptionOf(facility2), "\"Can't get metainfo\" {serid:0x00000001}: failed, 0x80020226 (0x80020226)");
  const marlet::helpers::SerializableObjectError success(1, uvo::sFalse);
  EXPECT_EQ(DescriptionOf(success), "\"Can't get metainfo\" {serid:0x00000001}: succeeded, 0x00000001 (False) (0x00000001)");
}

TEST(SerializableObjectError, CloneAndRethrowKeepTheClassAndId) {
  const marlet::helpers::SerializableObjectError error(0x1234, uvo::eNotFound);
  const std::unique_ptr<uvo::Exception> clone = error.Clone();
  EXPECT_EQ(typeid(*clone), typeid(error));
  try {
    clone->Rethrow();
  } catch (const marlet::helpers::SerializableObjectError& caught) {
    EXPECT_EQ(caught.SerializationId(), 0x1234u);
    EXPECT_EQ(caught.ResultCode(), uvo::eNotFound);
  }
}

}  // namespace
