/*
 * Pins the behaviour of the base64 coder, the text conversions and the stream helpers against
 * values written out in full. Bytes and Text carry literals to byte vectors and back, and
 * DecodeError turns a thrown failure into text that a table can hold. The stream tests use a
 * reader over a vector and StringIO objects whose fields make one chosen operation fail. Each test
 * builds its own data, so their order does not matter.
 */
#include "utils/utils.h"

#include "exception.h"

#include <component/uvo/text/base64.h>

#include <support/string_io.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ostinel::utils {
namespace {

using uvo::types::byte_vector_t;

byte_vector_t Bytes(std::string_view text) {
  byte_vector_t bytes;
  // The loop goes by the view's length, so a zero byte inside the text is kept.
  for (char c : text) bytes.push_back(static_cast<unsigned char>(c));
  return bytes;
}

std::string Text(const byte_vector_t& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Manifests are decoded in the lenient form.
byte_vector_t DecodeBase64(std::string_view text) {
  return uvo::text::DecodeBase64(text, uvo::text::Base64Decoding::Lenient);
}

// The decoder's message for `text`, or "" when it decodes.
std::string DecodeError(std::string_view text) {
  try {
    DecodeBase64(text);
  } catch (...) {
    // The text is fetched inside the handler, while the exception is still the current one.
    return GetCurrentExceptionText();
  }
  return "";
}

TEST(Base64, StandardVectorsRoundTrip) {
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The two last digits of the standard alphabet, and a zero byte kept in the middle.
      {std::string_view("\xFB\xFF\xBF\x00\x3E", 5), "+/+/AD4="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // For the last row, FB FF BF splits into the digits 62, 63, 62, 63, hence "+/+/"; the two
    // bytes 00 3E give 0, 3, 56 and one fill, hence "AD4=".
    EXPECT_EQ(uvo::text::EncodeBase64(Bytes(c.bytes)).view(), c.text);
    EXPECT_EQ(Text(DecodeBase64(c.text)), c.bytes);
  }
}

// In "Zh==" the digits are 25 and 33, or 011001 100001: the first eight bits are 0x66, "f", and
// the remaining 0001 is dropped.
TEST(Base64, MissingFillIsAcceptedAndPadBitsAreDropped) {
  EXPECT_EQ(Text(DecodeBase64("Zg")), "f");
  EXPECT_EQ(Text(DecodeBase64("Zg=")), "f");
  EXPECT_EQ(Text(DecodeBase64("Zm8")), "fo");
  // Nonzero bits after the last byte do not make a byte.
  EXPECT_EQ(Text(DecodeBase64("Zh==")), "f");
}

// Even the lenient form skips no white space, and a digit after a fill character counts as a wrong
// character, so two joined texts are refused. A single digit left over, as in "Zm9vY", holds only
// six bits and cannot make a byte.
TEST(Base64, MalformedTextIsRefused) {
  const std::string alphabet = "attempt to decode a value not in base64 char set";
  const std::string fill = "Too many fill characters in base64 text";
  const struct {
    std::string_view text;
    std::string message;
  } cases[] = {
      {"Zm9v\n", alphabet},
      {" Zm9v", alphabet},
      {"Zg=A", alphabet},
      {"Zg==Zg==", alphabet},
      {"-_8=", alphabet},
      {std::string_view("Zm\0v", 4), alphabet},
      {"Zg===", fill},
      {"====", fill},
      {"=", fill},
      {"Zm9v=", fill},
      {"Zm8==", fill},
      {"Zm9vY", "Incomplete base64 text"},
      {"Z", "Incomplete base64 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(DecodeError(c.text), c.message);
  }
}

TEST(Capitalize, UpperCasesOnlyTheFirstCharacter) {
  EXPECT_EQ(Capitalize("file c:\\a.txt"), "File c:\\a.txt");
  EXPECT_EQ(Capitalize("Registry"), "Registry");
  EXPECT_EQ(Capitalize("1st"), "1st");
  EXPECT_EQ(Capitalize(""), "");
}

TEST(ToNarrow, ConvertsAndRefusesLoneSurrogates) {
  EXPECT_EQ(ToNarrow(u"caf\u00e9"), "caf\xC3\xA9");
  // ASCII, the zero character and DEL included, comes out as itself.
  EXPECT_EQ(ToNarrow(std::u16string_view(u"a\0\x7f~", 4)), std::string("a\0\x7f~", 4));
  EXPECT_EQ(ToNarrow(u""), "");
  EXPECT_THROW(ToNarrow(std::u16string_view(u"a\xD800", 2)), std::bad_cast);
}

TEST(ToWide, ConvertsAndRefusesBytesThatAreNoText) {
  EXPECT_EQ(ToWide("caf\xC3\xA9").view(), u"caf\u00e9");
  EXPECT_EQ(ToWide(std::string_view("a\0\x7f~", 4)).view(), std::u16string_view(u"a\0\x7f~", 4));
  EXPECT_EQ(ToWide("").view(), u"");
  // C3 opens a two-byte sequence whose second byte is missing.
  EXPECT_THROW(ToWide("caf\xC3"), std::bad_cast);
}

TEST(MemoryStreams, ReadAllReturnsTheWholeContentFromTheStart) {
  // Larger than one copy block, so that the copy loops.
  byte_vector_t content;
  // The byte pattern repeats only every 256 bytes, so a block that is lost or shifted by another
  // amount shows up.
  for (std::uint32_t i = 0; i < 70000; ++i) content.push_back(static_cast<unsigned char>(i * 7));
  uvo::iface_ptr_t<uvo::IIO> reader = MakeMemoryReader(content);
  // A reader moved away from the start still yields everything.
  ASSERT_EQ(reader->Seek(uvo::kIoSeekBegin, 1234, nullptr), uvo::sOk);
  const byte_vector_t copy = ReadAll(*reader);
  // The sizes are compared first, which keeps std::equal from reading past the end of the content.
  EXPECT_TRUE(copy.size() == content.size() && std::equal(copy.begin(), copy.end(), content.begin()));
  // The reader reads the vector in place and cannot change it.
  std::uint32_t written = 0;
  EXPECT_LT(reader->Write("x", 1, &written), 0);
}

TEST(MemoryStreams, ReadAllThrowsTheFailingCode) {
  uvo::test::StringIO source("abc");
  source.readFails_ = uvo::eAccessDenied;
  try {
    ReadAll(source);
    FAIL() << "no exception";
  } catch (const uvo::CheckResultFailedException& exception) {
    EXPECT_EQ(exception.ResultCode(), uvo::eAccessDenied);
    // The line carried by the exception is pinned, so an edit that moves it must update this
    // number too.
    EXPECT_EQ(exception.Line(), 103);
  }
}

TEST(CopyStream, ReplacesTheDestinationsContent) {
  uvo::test::StringIO source("new");
  uvo::test::StringIO destination("older content");
  // Starting at the end shows that the copy rewinds the destination; without that, "new" would be
  // appended.
  ASSERT_EQ(destination.Seek(uvo::kIoSeekEnd, 0, nullptr), uvo::sOk);
  EXPECT_EQ(CopyStream(source, destination), uvo::sOk);
  // Overwriting without cutting the old size would leave "newer content".
  EXPECT_EQ(destination.Content(), "new");

  uvo::test::StringIO empty;
  EXPECT_EQ(CopyStream(empty, destination), uvo::sOk);
  EXPECT_EQ(destination.Content(), "");
  // The one write belongs to the first copy; an empty source causes none.
  EXPECT_EQ(destination.Writes(), 1);
}

TEST(CopyStream, EndsWithTheFirstFailure) {
  {
    uvo::test::StringIO source("abc");
    uvo::test::StringIO destination;
    destination.shortWrite_ = true;
    // No failure code is set on either stream here, so the copy has to supply its own for the
    // short write.
    EXPECT_EQ(CopyStream(source, destination), uvo::eUnspecified);
  }
  // Each row names a failure field by member pointer and the stream on which to set it.
  const struct {
    uvo::result_t uvo::test::StringIO::*failure;
    bool onSource;
  } cases[] = {
      {&uvo::test::StringIO::seekFails_, true},     {&uvo::test::StringIO::sizeFails_, true},
      {&uvo::test::StringIO::readFails_, true},     {&uvo::test::StringIO::seekFails_, false},
      {&uvo::test::StringIO::setSizeFails_, false}, {&uvo::test::StringIO::writeFails_, false},
  };
  for (const auto& c : cases) {
    // Fresh streams in each round keep an earlier row's failure from causing this one's result.
    uvo::test::StringIO source("abc");
    uvo::test::StringIO destination("xyz");
    (c.onSource ? source : destination).*c.failure = uvo::eAccessDenied;
    EXPECT_EQ(CopyStream(source, destination), uvo::eAccessDenied);
  }
}

}  // namespace
}  // namespace ostinel::utils
