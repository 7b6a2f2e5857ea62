/*
 * Allocates, frees and converts the strings and memory blocks that cross the library's interface.
 * What the array allocator sets up is released by the matching array free, which frees each string
 * and then the pointer block. The conversions return owned strings and treat null text as empty.
 */
#include <mostrel/qnstd.h>

#include "library_object.h"

#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>

#include <cstring>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

char16_t* QNSTD_AllocWSTR(const char16_t* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::u16string_view(text).size();
  auto* copy = new char16_t[length + 1];
  // The +1 takes the terminating zero along: "ab" copies 3 units, 6 bytes.
  std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
  return copy;
}

void QNSTD_FreeWSTR(char16_t* text) {
  delete[] text;
}

void QNSTD_AllocArrayWSTR(std::size_t count, QNSTD::WstrArray& array) {
  // Frees the old contents first, so `array` must be initialized, not raw memory. Its count is set
  // only after the allocation succeeds.
  QNSTD_FreeArrayWSTR(array);
  if (count == 0) return;
  // The trailing () makes the pointers null, so a partly filled array can be freed.
  array.items = new char16_t*[count]();
  array.count = count;
}

void QNSTD_FreeArrayWSTR(QNSTD::WstrArray& array) {
  if (array.items != nullptr) {
    for (std::size_t i = 0; i < array.count; ++i) QNSTD_FreeWSTR(array.items[i]);
    delete[] array.items;
  }
  array.items = nullptr;
  array.count = 0;
}

std::string QNSTD_W2AHelper(const char16_t* text) {
  std::string narrow;
  if (text == nullptr) return narrow;
  const std::u16string_view wide(text);
  if (wide.size() > std::numeric_limits<std::uint32_t>::max()) mostrel::Raise(QNSTD::STDE_CONVERT);
  if (uvo::text::Utf16ToUtf8(wide, narrow) < 0) throw std::bad_alloc();
  return narrow;
}

std::u16string QNSTD_A2WHelper(const char* text) {
  std::u16string wide;
  if (text == nullptr) return wide;
  const std::string_view narrow(text);
  if (narrow.size() > std::numeric_limits<std::uint32_t>::max()) mostrel::Raise(QNSTD::STDE_CONVERT);
  const auto result = uvo::text::Utf8ToUtf16(narrow.data(), static_cast<std::uint32_t>(narrow.size()), wide);
  // Tested ahead of the general failure so that running out of memory is not reported as a
  // conversion error.
  if (result == uvo::eOutOfMemory) throw std::bad_alloc();
  if (result < 0) mostrel::Raise(QNSTD::STDE_CONVERT);
  return wide;
}

std::u16string QNSTD_MakeHexDataW(const void* data, std::size_t size) {
  std::u16string text;
  // Size is tested before the pointer: null with size 0 is valid empty data.
  if (size == 0) return text;
  if (data == nullptr) mostrel::Raise(QNSTD::STDE_BADPARAM);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  uvo::text::AppendHexBytes(text, bytes, bytes + size, uvo::text::HexCase::Upper);
  return text;
}

namespace {

class MemoryChunk final : public mostrel::RefCounted<MemoryChunk, QNSTD::MemoryChunk> {
 public:
  explicit MemoryChunk(std::size_t size) : bytes_(size, std::byte{0}) {}
  void* GetData() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  std::size_t GetSize() const override { return bytes_.size(); }

 private:
  std::vector<std::byte> bytes_;
};

}  // namespace

void QNSTD_AllocMemoryChunk(std::size_t size, QNSTD::MemoryChunk** out) {
  mostrel::CheckOut(out);
  *out = nullptr;
  try {
    *out = new MemoryChunk(size);
  } catch (const std::bad_alloc&) {
    mostrel::Raise(QNSTD::STDE_NOMEMORY);
  } catch (const std::length_error&) {
    // A vector throws length_error, not bad_alloc, for a size above its limit; callers see one
    // code for both.
    mostrel::Raise(QNSTD::STDE_NOMEMORY);
  }
}
