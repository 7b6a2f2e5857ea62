/*
 * Pins down the text form of a signature byte by byte: the radix-64 coding, the coding of one
 * signature, the header check and the two searches. The armours share one layout: a four-byte
 * marker, four symbols for the version and a two-byte little-endian payload length, the payload
 * symbols, and two terminator bytes. A 64-byte signature makes 66 payload bytes, so its armour
 * takes 4 + 4 + 88 + 2 = 98 bytes. The larger tests run a table of altered armours against the
 * expected result codes and sizes.
 */
#include <signature_library/armour.h>

#include "armour_frame.h"
#include "armour_test_support.h"
#include "radix64.h"
#include "truv_test_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace truv::armour::test;

using ArmourFrameTest = truv_test::TruvHooksTest;

// The bytes 0x02, 0x42, 0x00 form the number 0x004202; taken six bits at a time from the low end
// it gives 2, 8, 4, 0. A tail emits only the symbols it needs: 0xff gives 63 ('/') and then the
// two bits left over, 3.
TEST(Radix64Test, PacksBitsLeastSignificantFirstWithoutPadding) {
  EXPECT_EQ(Radix64({}), "");
  EXPECT_EQ(Radix64({0x00}), "00");
  EXPECT_EQ(Radix64({0xff}), "/3");
  EXPECT_EQ(Radix64({0x02, 0x42, 0x00}), "2840");
  EXPECT_EQ(Radix64({0xff, 0xff}), "//F");
}

TEST(Radix64Test, DecodesWhatItEncodesForEveryTailLength) {
  for (std::size_t size = 0; size <= 10; ++size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(0xa5 ^ (i * 37));
    const std::string text = Radix64(data);
    // The spare byte gives the decoder a real buffer even at size 0, while the capacity passed is
    // the exact size, so exact room must be enough.
    Bytes decoded(size + 1);
    std::size_t symbols = 0;
    ASSERT_EQ(truv::radix64::Decode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), decoded.data(),
                                    size, &symbols),
              size);
    EXPECT_EQ(symbols, text.size());
    decoded.resize(size);
    EXPECT_EQ(decoded, data);
  }
}

// Three symbols hold 18 bits, so two whole bytes come out. The '%' ends the run, and the valid
// symbols after it are not counted.
TEST(Radix64Test, StopsAtTheFirstNonSymbolAndRefusesImpossibleCounts) {
  const auto* text = reinterpret_cast<const std::uint8_t*>("//F%ab");
  std::uint8_t out[8] = {};
  std::size_t symbols = 0;
  EXPECT_EQ(truv::radix64::Decode(text, 6, out, sizeof(out), &symbols), 2u);
  EXPECT_EQ(symbols, 3u);
  // Five symbols leave one symbol's six bits, which cannot end a byte.
  EXPECT_EQ(truv::radix64::Decode(reinterpret_cast<const std::uint8_t*>("00000"), 5, out, sizeof(out), &symbols), 0u);
  // Eight symbols make six bytes; five bytes of room is refused, not overrun.
  EXPECT_EQ(truv::radix64::Decode(reinterpret_cast<const std::uint8_t*>("00000000"), 8, out, 5, &symbols), 0u);
  EXPECT_EQ(truv::radix64::SymbolValue('='), -1);
}

// Compares with a fixed text before decoding, so a mistake mirrored in encoder and decoder would
// still show.
TEST_F(ArmourFrameTest, OneSignatureArmoursToItsExactBytesAndBack) {
  const Bytes signature = CountingSignature();
  Bytes text(TRUV_ARMOUR_MIN_SIZE);
  ASSERT_EQ(truv::armour::EncodeSignature(signature.data(), signature.size(), text.data(), text.size()), TRUV_OK);
  EXPECT_EQ(std::string(text.begin(), text.end()), kArmourOfCountingSignature);

  Bytes decoded(TRUV_SIGNATURE_SIZE);
  ASSERT_EQ(truv::armour::DecodeSignature(text.data(), text.size(), decoded.data(), decoded.size()), TRUV_OK);
  EXPECT_EQ(decoded, signature);
}

// The buffer really holds 99 bytes, so the 99 case is refused for its length and not for lack of
// room: both sizes must match exactly.
TEST_F(ArmourFrameTest, EncodeSignatureRefusesOtherSizesAndReportsMemory) {
  const Bytes signature = CountingSignature();
  Bytes text(TRUV_ARMOUR_MIN_SIZE + 1);
  EXPECT_EQ(truv::armour::EncodeSignature(signature.data(), 63, text.data(), 98), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(truv::armour::EncodeSignature(signature.data(), 64, text.data(), 99), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(truv::armour::EncodeSignature(nullptr, 64, text.data(), 98), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(truv::armour::EncodeSignature(signature.data(), 64, nullptr, 98), TRUV_ERR_INVALID_PARAMETERS);
  FailAllocation(0);
  EXPECT_EQ(truv::armour::EncodeSignature(signature.data(), 64, text.data(), 98), TRUV_ERR_OUT_OF_MEMORY);
}

// The text must be exactly as long as its header says, so a single trailing byte is refused.
TEST_F(ArmourFrameTest, DecodeSignatureChecksFrameAndFirstEntry) {
  Bytes out(TRUV_SIGNATURE_SIZE);
  const Bytes armour = ToBytes(kArmourOfCountingSignature);
  Bytes longer = armour;
  longer.push_back('x');
  EXPECT_EQ(truv::armour::DecodeSignature(longer.data(), longer.size(), out.data(), out.size()),
            TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(truv::armour::DecodeSignature(armour.data(), armour.size(), out.data(), 63), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(truv::armour::DecodeSignature(nullptr, armour.size(), out.data(), 64), TRUV_ERR_INVALID_PARAMETERS);

  struct Case {
    const char* name;
    std::string armour;
    TRUV_RESULT expected;
  };
  // The format 2 row must stay last, because the check after the loop reads the signature it
  // leaves in out. The 65-byte payload takes 87 symbols, and 87 + 10 = 97 is one below the
  // smallest armour.
  const Case cases[] = {
      {"another parameter set", ArmourOf(Payload(1, {Entry(3, 0)})), TRUV_ERR_INVALID_SIGNATURE},
      {"unknown parameter set", ArmourOf(Payload(1, {Entry(5, 0)})), TRUV_ERR_INVALID_SIGNATURE},
      {"format 0", ArmourOf(Payload(0, {Entry(4, 0)})), TRUV_ERR_INVALID_SIGNATURE},
      {"65-byte payload: a 97-byte armour", ArmourOf(Bytes(65, 1)), TRUV_ERR_INVALID_PARAMETERS},
      {"set-4 entry under format 2", ArmourOf(Payload(2, {Entry(4, 9), {0, 0}})), TRUV_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes text = ToBytes(c.armour);
    EXPECT_EQ(truv::armour::DecodeSignature(text.data(), text.size(), out.data(), out.size()), c.expected);
  }
  EXPECT_EQ(out, CountingSignature(9));

  // A non-symbol inside the payload symbols.
  Bytes broken = armour;
  // Index 50 falls among the payload symbols (8 to 95), so the header still parses and the error
  // comes from decoding the payload.
  broken[50] = '=';
  EXPECT_EQ(truv::armour::DecodeSignature(broken.data(), broken.size(), out.data(), out.size()), TRUV_ERR_INTERNAL);
}

// The total is reported for a whole armour and also for an incomplete one, where it tells how many
// bytes the whole would take; in the other failures it stays 0.
TEST_F(ArmourFrameTest, ParseArmourHeaderChecksTheFrame) {
  const std::string good = kArmourOfCountingSignature;
  struct Case {
    const char* name;
    std::string text;
    TRUV_RESULT expected;
    std::size_t total;
  };
  std::string badMarker = good;
  badMarker[3] = '?';
  std::string badVersion = good;
  // The first header symbol carries the low six bits of the version byte, so turning '2' into '3'
  // changes the version and nothing else.
  badVersion[4] = '3';
  std::string shortHeader = good;
  shortHeader[6] = '.';
  std::string noTerminator = good;
  noTerminator[97] = '.';
  // A length of 0xffff is 65535 bytes, or 87380 symbols, so the armour would need 87390 bytes
  // where the text has 208.
  const Bytes bigHeader = {2, 0xff, 0xff};
  std::string incomplete = "\r\n:!" + Radix64(bigHeader) + std::string(200, '0');
  const Bytes zeroHeader = {2, 0, 0};
  std::string zero = "\r\n:!" + Radix64(zeroHeader) + std::string(200, '0');
  // Ten '%' after the 97-byte armour bring the text to 107 bytes, enough to pass the minimum input
  // size, so the refusal must come from the total that the header implies.
  const Case cases[] = {
      {"whole armour", good, TRUV_OK, 98},
      {"armour with bytes after it", good + "tail", TRUV_OK, 98},
      {"bad marker", badMarker, TRUV_ERR_INVALID_SIGNATURE, 0},
      {"version 3", badVersion, TRUV_ERR_INVALID_SIGNATURE, 0},
      {"header cut by a non-symbol", shortHeader, TRUV_ERR_INVALID_SIGNATURE, 0},
      {"no terminator", noTerminator, TRUV_ERR_INVALID_SIGNATURE, 0},
      {"payload length 0", zero, TRUV_ERR_INVALID_SIGNATURE, 0},
      {"armour shorter than one signature's", ArmourOf(Bytes(65, 1)) + std::string(10, '%'), TRUV_ERR_INVALID_SIGNATURE, 0},
      {"payload runs past the end", incomplete, TRUV_ERR_INCOMPLETE_SIGNATURE, 87380 + 10},
      {"shorter than any armour", good.substr(0, 97), TRUV_ERR_INVALID_PARAMETERS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t total = 0;
    const Bytes text = ToBytes(c.text);
    EXPECT_EQ(truv::armour::ParseArmourHeader(text.data(), text.size(), &total), c.expected);
    EXPECT_EQ(total, c.total);
  }
  std::size_t total = 0;
  EXPECT_EQ(truv::armour::ParseArmourHeader(nullptr, 200, &total), TRUV_ERR_INVALID_PARAMETERS);
}

// A marker whose armour does not parse does not end the search: the last one that fits completely
// in the data is the result.
TEST_F(ArmourFrameTest, LocateSignatureFindsTheLastArmourThatParses) {
  const std::string armour = kArmourOfCountingSignature;
  const std::string other = ArmourOf(Payload(1, {Entry(4, 100)}));
  // 0x1000 is 4096 payload bytes, or 5462 symbols, while the whole text built here is 130 bytes
  // long.
  const Bytes bigHeader = {2, 0x00, 0x10};
  // Starts after the real armour but claims a payload longer than what follows it.
  const std::string overlong = "\r\n:!" + Radix64(bigHeader) + std::string(120, 'A') + "%%";
  struct Case {
    const char* name;
    std::string data;
    TRUV_RESULT expected;
    std::size_t start;
    std::size_t total;
  };
  // With two armours, 'a' is at 0, the first armour at 1 to 98 and 'b' at 99, so the second starts
  // at 100. The tiny armour is 4 + 4 + 3 + 2 = 13 bytes, and the padding keeps its refusal from
  // being a matter of missing input.
  const Case cases[] = {
      {"exactly one armour", armour, TRUV_OK, 0, 98},
      {"after signed text", "<manifest/>\n" + armour, TRUV_OK, 12, 98},
      {"followed by bytes", "text" + armour + "\r\n:!trailing bytes", TRUV_OK, 4, 98},
      {"two armours", "a" + armour + "b" + other, TRUV_OK, 100, 98},
      {"overlong later header skipped", "x" + armour + overlong, TRUV_OK, 1, 98},
      {"tiny armour after the real one skipped", "x" + armour + ArmourOf({1, 4}) + std::string(100, 'z'), TRUV_OK, 1, 98},
      {"marker without armour", "text\r\n:!" + std::string(120, '0'), TRUV_ERR_SIGNATURE_NOT_FOUND, 0, 0},
      {"97 bytes", armour.substr(0, 97), TRUV_ERR_SIGNATURE_NOT_FOUND, 0, 0},
      {"armour cut short", "text" + armour.substr(0, 97), TRUV_ERR_SIGNATURE_NOT_FOUND, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = ToBytes(c.data);
    const std::uint8_t* start = nullptr;
    std::size_t total = 0;
    EXPECT_EQ(truv::armour::LocateSignature(data.data(), data.size(), &start, &total), c.expected);
    if (c.expected == TRUV_OK) {
      EXPECT_EQ(start, data.data() + c.start);
      EXPECT_EQ(total, c.total);
    }
  }
  const Bytes data = ToBytes(armour);
  const std::uint8_t* start = nullptr;
  std::size_t total = 0;
  EXPECT_EQ(truv::armour::LocateSignature(nullptr, 98, &start, &total), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(truv::armour::LocateSignature(data.data(), 0, &start, &total), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(truv::armour::LocateSignature(data.data(), 98, nullptr, &total), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(truv::armour::LocateSignature(data.data(), 98, &start, nullptr), TRUV_ERR_INVALID_PARAMETERS);
}

// The return value is the number of marker bytes matched: 4 for a whole marker, 1 to 3 for a
// beginning cut off by the end of the data, 0 for none. The first whole marker wins, whereas
// LocateSignature takes the last armour.
TEST_F(ArmourFrameTest, FindMarkerReportsWholeMarkersAndMarkerBeginningsAtTheEnd) {
  struct Case {
    std::string data;
    std::uint32_t expected;
    std::size_t position;
  };
  const Case cases[] = {
      {"ab\r\n:!cd\r\n:!", 4, 2}, {"abc\r\n:", 3, 3}, {"abc\r\n", 2, 3},
      {"abc\r", 1, 3},           {"\r\n:", 3, 0},    {"abc\r\nx", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const Bytes data = ToBytes(c.data);
    std::size_t position = 0;
    EXPECT_EQ(truv::armour::FindMarker(data.data(), data.size(), &position), c.expected);
    EXPECT_EQ(position, c.position);
  }
  std::size_t position = 0;
  EXPECT_EQ(truv::armour::FindMarker(nullptr, 4, &position), 0u);
  EXPECT_EQ(truv::armour::FindMarker(reinterpret_cast<const std::uint8_t*>("\r\n:!"), 4, nullptr), 0u);
}

}  // namespace
