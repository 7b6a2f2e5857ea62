#pragma once
// A response parser over a counting allocator and a capturing tracer, for the tests of the parser
// and of the readers of its trees; tear-down checks that nothing the test made is left alive.

#include "response_parser.h"

#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/text/utf8.h>

#include <gtest/gtest.h>
#include "support/test_services.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quor_service::parsers::test {

inline uvo::types::u16string_t Wide(std::string_view utf8) {
  uvo::types::u16string_t wide;
  EXPECT_EQ(uvo::text::Utf8ToUtf16(utf8, wide), uvo::sOk);
  return wide;
}

inline std::string Narrow(const uvo::types::u16string_t& text) {
  std::string narrow;
  EXPECT_EQ(uvo::text::Utf16ToUtf8(text.view(), narrow), uvo::sOk);
  return narrow;
}

class ResponseParserFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    liveObjects_ = uvo::detail::ModuleLockCount();
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    ASSERT_EQ(CreateResponseParser(&locator_, parser_), uvo::sOk);
    ASSERT_TRUE(parser_);
  }

  void TearDown() override {
    parser_.reset();
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveObjects_);
    EXPECT_EQ(locator_.RefCount(), 1);
    EXPECT_EQ(allocator_.RefCount(), 1);
    EXPECT_EQ(tracer_.RefCount(), 1);
  }

  std::int32_t liveObjects_ = 0;
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  uvo::iface_ptr_t<IQuorResponseParser> parser_;
};

}  // namespace quor_service::parsers::test
