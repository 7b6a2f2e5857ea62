#pragma once
// What the response fuzzers share: the input as parser text and the services a parser needs.

#include <component/uvo/text/utf8.h>
#include <component/uvo/types/basic_string.h>

#include "support/test_services.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quor_service::fuzz {

// The input as UTF-8 when it is valid UTF-8, else as UTF-16 code units, so unpaired surrogates
// reach the parser too.
inline uvo::types::u16string_t ResponseText(const std::uint8_t* data, std::size_t size) {
  uvo::types::u16string_t text;
  const char* bytes = reinterpret_cast<const char*>(data);
  if (UVO_FAILED(uvo::text::Utf8ToUtf16(bytes, static_cast<std::uint32_t>(size), text))) {
    text.clear();
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      char16_t unit;
      std::memcpy(&unit, data + i, sizeof(unit));
      text.push_back(unit);
    }
  }
  return text;
}

// An allocator and a tracer that keeps only errors, behind a locator.
struct ParserServices {
  ParserServices() {
    tracer.SetMaxLevel(uvo::trace::LevelError);
    locator.Set(uvo::IAllocator::Iid, &allocator);
    locator.Set(uvo::ITracer::Iid, &tracer);
  }
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
};

}  // namespace quor_service::fuzz
