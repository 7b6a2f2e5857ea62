/*
 * Runs one set of cases over the framework's string type for both char16_t and char. A counting
 * allocator records blocks and references, so the tests can tell inline text from heap text,
 * copying in place from reallocation, and a clean failure from a leak. Text and Std convert
 * between literals, framework strings and standard strings, so expectations are written once for
 * both widths. The plain tests at the end cover the object layout, conversion to standard strings
 * and strings that use the process heap.
 */
#include <component/uvo/types/basic_string.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>

#include <stdexcept>
#include <string>

#include "support/length_error_text.h"
#include "support/test_services.h"

namespace {

using uvo::abi_v1_allocator;
using uvo::test::CountingAllocator;
using uvo::test::LengthErrorText;
using uvo::types::basic_string_t;

// Widens each ASCII character to CharT, so that one literal serves both string types.
template <class CharT>
std::basic_string<CharT> Text(const char* ascii) {
  return std::basic_string<CharT>(ascii, ascii + std::char_traits<char>::length(ascii));
}

// Copies by size, not up to a terminator, so a wrong size or an embedded null shows in the
// comparison.
template <class String>
std::basic_string<typename String::value_type> Std(const String& s) {
  return {s.data(), s.size()};
}

// Every case runs for the UTF-16 and the narrow string, over a counting
// allocator that must end with no live block and only its own reference.
template <class CharT>
class FrameworkString : public ::testing::Test {
 protected:
  using String = basic_string_t<CharT>;
  // The inline buffer has 16 bytes and one unit goes to the terminator: 16 / 2 - 1 = 7 for UTF-16,
  // 16 / 1 - 1 = 15 for char.
  static constexpr std::uint32_t kInline = sizeof(CharT) == 2 ? 7 : 15;

  // Runs after the test body's own strings are destroyed, so a block or reference still counted
  // here was leaked.
  void TearDown() override {
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
  }
  abi_v1_allocator Ref() { return abi_v1_allocator(&allocator_); }
  String Make(const char* ascii) {
    const auto text = Text<CharT>(ascii);
    return String(text.data(), static_cast<std::uint32_t>(text.size()), Ref());
  }
  String Filled(std::uint32_t count, char c) { return String(count, static_cast<CharT>(c), Ref()); }

  CountingAllocator allocator_;
};
using CharTypes = ::testing::Types<char16_t, char>;
TYPED_TEST_SUITE(FrameworkString, CharTypes);

TYPED_TEST(FrameworkString, FreshStringUsesInlineBufferWithoutAllocating) {
  // In a typed test the fixture is a dependent base class, so its members are reached through
  // this-> or TestFixture.
  typename TestFixture::String s(this->Ref());
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.capacity(), TestFixture::kInline);
  EXPECT_EQ(s.c_str()[0], TypeParam());
  EXPECT_EQ(this->allocator_.Allocations(), 0);
  // One reference is the allocator's own and one belongs to the string, even though nothing was
  // allocated.
  EXPECT_EQ(this->allocator_.RefCount(), 2);
}

TYPED_TEST(FrameworkString, CharacterPastInlineCapacityMovesTextToHeapWithDoubledCapacity) {
  auto s = this->Filled(TestFixture::kInline, 'a');
  EXPECT_EQ(this->allocator_.Allocations(), 0);
  s.push_back(TypeParam('b'));
  // Doubling gives 14 for UTF-16 and 30 for char, though just one more character was needed.
  EXPECT_EQ(s.capacity(), 2 * TestFixture::kInline);
  EXPECT_EQ(s.size(), TestFixture::kInline + 1);
  EXPECT_EQ(s[s.size()], TypeParam());
  EXPECT_EQ(s.back(), TypeParam('b'));
  EXPECT_EQ(this->allocator_.LiveBlocks(), 1);
}

TYPED_TEST(FrameworkString, AppendingItselfDoublesTextInPlaceAndWhenReallocating) {
  auto small = this->Make("abc");
  // 3 + 3 = 6 characters fit both inline buffers, so the source and the destination lie in the
  // same storage.
  small.append(small);
  EXPECT_EQ(Std(small), Text<TypeParam>("abcabc"));
  EXPECT_EQ(this->allocator_.Allocations(), 0);

  auto full = this->Filled(TestFixture::kInline, 'x');
  // A marked first character shows that both halves were copied from their start and in order.
  full[0] = TypeParam('y');
  full.append(full);  // reallocates while reading from the old buffer
  auto expected = Std(this->Filled(TestFixture::kInline, 'x'));
  expected[0] = TypeParam('y');
  EXPECT_EQ(Std(full), expected + expected);

  // The size becomes 2k + (2k - 1) = 4k - 1, with k the inline capacity: 14 + 13 = 27 for UTF-16.
  // The first appended character, at index 2k, comes from index 1 and must be 'x'; a copy from
  // index 0 would put 'y' there.
  full.append(full.data() + 1, full.size() - 1);  // heap to bigger heap
  EXPECT_EQ(full.size(), 4 * TestFixture::kInline - 1);
  EXPECT_EQ(full[2 * TestFixture::kInline], TypeParam('x'));
}

TYPED_TEST(FrameworkString, AssignmentAcrossAllocatorsAdoptsSourceAllocator) {
  CountingAllocator other;
  const auto source = this->Make("a long text that needs the heap");
  {
    typename TestFixture::String target(Text<TypeParam>("old text that is also long").c_str(), abi_v1_allocator(&other));
    EXPECT_EQ(other.LiveBlocks(), 1);
    target = source;
    EXPECT_EQ(target.get_allocator().get(), &this->allocator_);
    EXPECT_EQ(Std(target), Std(source));
    EXPECT_EQ(other.LiveBlocks(), 0);
    EXPECT_EQ(other.RefCount(), 1);
    // The allocator's own reference, the source's and now the target's. The target's old allocator
    // got back both its block and its reference.
    EXPECT_EQ(this->allocator_.RefCount(), 3);
  }
  EXPECT_EQ(other.RefCount(), 1);
}

TYPED_TEST(FrameworkString, AssignmentWithEqualAllocatorsCopiesInPlace) {
  auto target = this->Make("a text long enough to live on the heap");
  const auto source = this->Make("short");
  // The address is kept to show that the shorter text was written into the block the target
  // already had.
  const auto* block = target.data();
  const auto allocations = this->allocator_.Allocations();
  target = source;
  EXPECT_EQ(target.data(), block);
  EXPECT_EQ(Std(target), Text<TypeParam>("short"));
  EXPECT_EQ(this->allocator_.Allocations(), allocations);
  const auto& same = target;
  target = same;
  EXPECT_EQ(Std(target), Text<TypeParam>("short"));
}

TYPED_TEST(FrameworkString, MoveTakesHeapBlockOrCopiesInlineTextAndLeavesSourceEmpty) {
  auto heap = this->Filled(40, 'h');
  const auto* block = heap.data();
  typename TestFixture::String moved(std::move(heap));
  EXPECT_EQ(moved.data(), block);
  EXPECT_EQ(moved.size(), 40u);
  // Reading the moved-from string is intended: this type leaves it empty and back on its inline
  // buffer, ready for use.
  EXPECT_EQ(heap.size(), 0u);
  EXPECT_EQ(heap.capacity(), TestFixture::kInline);

  auto small = this->Make("abc");
  typename TestFixture::String moved_small(std::move(small));
  EXPECT_EQ(Std(moved_small), Text<TypeParam>("abc"));
  // Inline text lies inside the object itself, so a move has to copy it and the addresses differ.
  EXPECT_NE(moved_small.data(), small.data());
  EXPECT_TRUE(small.empty());
}

TYPED_TEST(FrameworkString, SwapExchangesInlineAndHeapContentsAndAllocators) {
  CountingAllocator other;
  auto a = this->Make("abc");
  typename TestFixture::String b(Text<TypeParam>("a rather long text on the heap").c_str(), abi_v1_allocator(&other));
  a.swap(b);
  EXPECT_EQ(Std(a), Text<TypeParam>("a rather long text on the heap"));
  EXPECT_EQ(Std(b), Text<TypeParam>("abc"));
  EXPECT_EQ(a.get_allocator().get(), &other);
  EXPECT_EQ(b.get_allocator().get(), &this->allocator_);
  b.push_back(TypeParam('d'));  // b's data must point at its own inline buffer
  EXPECT_EQ(Std(b), Text<TypeParam>("abcd"));
  a.swap(a);
  EXPECT_EQ(Std(a), Text<TypeParam>("a rather long text on the heap"));
}

TYPED_TEST(FrameworkString, SubstringClipsCountAndRejectsPositionPastEnd) {
  const auto s = this->Make("hello");
  EXPECT_EQ(Std(s.substr(1, 3)), Text<TypeParam>("ell"));
  EXPECT_EQ(Std(s.substr(3)), Text<TypeParam>("lo"));
  // Position 5 equals the size and gives an empty string; 6 is the first position refused.
  EXPECT_TRUE(s.substr(5).empty());
  try {
    (void)s.substr(6);
    FAIL() << "no out_of_range";
  } catch (const std::out_of_range& e) {
    // The error text names append() although substr was called; the test compares it literally.
    EXPECT_STREQ(e.what(), "uvo::basic_string_t::append()");
  }
}

TYPED_TEST(FrameworkString, ComparesByUnsignedCodeUnits) {
  struct Case {
    std::basic_string<TypeParam> left, right;
    int expected;
  };
  // 0xE9 is 233 as an unsigned unit but -23 as a signed char. A signed comparison would put it
  // before 'A', which is 65.
  const std::basic_string<TypeParam> e_acute(1, static_cast<TypeParam>(0xE9));
  const Case cases[] = {
      {Text<TypeParam>("ab"), Text<TypeParam>("abc"), -1},
      {Text<TypeParam>("abc"), Text<TypeParam>("ab"), 1},
      {Text<TypeParam>("abc"), Text<TypeParam>("abc"), 0},
      {Text<TypeParam>(""), Text<TypeParam>(""), 0},
      {e_acute, Text<TypeParam>("A"), 1},
      {Text<TypeParam>("A"), e_acute, -1},
  };
  for (const Case& c : cases) {
    const typename TestFixture::String s(c.left.data(), static_cast<std::uint32_t>(c.left.size()));
    const typename TestFixture::String t(c.right.data(), static_cast<std::uint32_t>(c.right.size()));
    // The results are compared with exactly -1, 0 and 1, so a bare difference of units or lengths
    // would not do.
    EXPECT_EQ(s.compare(t), c.expected);
    EXPECT_EQ(s.compare(c.right.data(), static_cast<std::uint32_t>(c.right.size())), c.expected);
    EXPECT_EQ(s.CompareWithText(c.right.c_str()), c.expected);
    EXPECT_EQ(s == t, c.expected == 0);
  }
}

TYPED_TEST(FrameworkString, FailedAllocationLeavesStringUnchanged) {
  auto s = this->Filled(TestFixture::kInline, 'q');
  // The inline buffer is full, so the next character needs a block and meets the failure before
  // the text may be touched.
  this->allocator_.FailNext(1);
  EXPECT_THROW(s.push_back(TypeParam('r')), std::bad_alloc);
  EXPECT_EQ(Std(s), Std(this->Filled(TestFixture::kInline, 'q')));
  EXPECT_EQ(s.capacity(), TestFixture::kInline);

  // 20 characters exceed both inline capacities, so either string type starts from a heap block
  // here.
  auto heap = this->Filled(20, 'h');
  const auto before = Std(heap);
  this->allocator_.FailAll();
  EXPECT_THROW(heap.append(heap), std::bad_alloc);
  EXPECT_THROW(heap.insert(1, heap.data(), 30), std::bad_alloc);
  EXPECT_THROW(heap.resize(500), std::bad_alloc);
  this->allocator_.FailNext(0);
  EXPECT_EQ(Std(heap), before);
}

TYPED_TEST(FrameworkString, ThrowingConstructorReleasesAllocatorReference) {
  this->allocator_.FailAll();
  // A constructor that throws gets no destructor call for its object, so the reference it took
  // must be given back on the way out; the count of 1 below checks that.
  EXPECT_THROW(this->Filled(40, 'z'), std::bad_alloc);
  EXPECT_THROW((typename TestFixture::String(uvo::types::reserve_capacity, 100, this->Ref())), std::bad_alloc);
  this->allocator_.FailNext(0);
  EXPECT_EQ(this->allocator_.RefCount(), 1);
}

TYPED_TEST(FrameworkString, GrowthBeyondLimitsThrowsLengthErrorsWithTheirTexts) {
  auto s = this->Make("abc");
  // Three characters plus growth_limit - 3 make exactly growth_limit, which is already refused.
  EXPECT_EQ(LengthErrorText([&] { s.reserve_extra(TestFixture::String::growth_limit - 3); }),
            "uvo::basic_string_t::reserve_extra()");
  EXPECT_EQ(LengthErrorText([&] { s.resize_extra_at(TestFixture::String::growth_limit - 3, 1); }),
            "uvo::basic_string_t::resize_extra_at");
  // Room for the terminator would make 0xFFFFFFFF + 1, which wraps to 0 in 32 bits, so the count
  // must be refused before any such sum is used.
  EXPECT_EQ(LengthErrorText([&] { typename TestFixture::String(0xFFFFFFFF, TypeParam('a')); }),
            "uvo::basic_string_t fill constructor");
  EXPECT_EQ(LengthErrorText([&] { typename TestFixture::String(s.data(), 0xFFFFFFFF); }),
            "uvo::basic_string_t constructor");
  if constexpr (sizeof(TypeParam) == 2) {
    // 0x80000000 units of two bytes are 0x100000000 bytes, more than 32 bits can hold. One-byte
    // characters do not reach that size with this count, so the check is for UTF-16 only.
    EXPECT_EQ(LengthErrorText([&] { s.insert(0, s.data(), 0x80000000); }), "uvo::basic_string_t constructor");
  }
  EXPECT_EQ(Std(s), Text<TypeParam>("abc"));
}

TYPED_TEST(FrameworkString, ResizeForOverwriteKeepsTextOnlyWithinTheStorage) {
  auto s = this->Make("abcdef");
  s.resize_for_overwrite(3);
  EXPECT_EQ(Std(s), Text<TypeParam>("abc"));
  s.resize_for_overwrite(5);
  EXPECT_EQ(s.size(), 5u);
  // Only the first three characters are compared, as the two regained by growing from 3 to 5 have
  // no promised value.
  EXPECT_EQ(Std(s).substr(0, 3), Text<TypeParam>("abc")) << "same storage: the text stays";
  EXPECT_EQ(s.data()[5], TypeParam());
  EXPECT_EQ(this->allocator_.LiveBlocks(), 0);

  // Beyond the storage: a new block of max(size, twice the capacity); the old text is not copied.
  const std::uint32_t size = TestFixture::kInline + 1;
  s.resize_for_overwrite(size);
  EXPECT_EQ(s.size(), size);
  // For UTF-16 the size is 8 and twice the capacity is 14, so 14 wins; for char it is 16 against
  // 30.
  EXPECT_EQ(s.capacity(), 2 * TestFixture::kInline);
  EXPECT_EQ(s.data()[size], TypeParam());
  EXPECT_EQ(s.data()[0], TypeParam()) << "new storage starts blank";
  EXPECT_EQ(this->allocator_.LiveBlocks(), 1);
  s.resize_for_overwrite(100);
  // 100 exceeds twice the old capacity, 28 or 60, so the size itself decides. The old block is
  // freed, which leaves one.
  EXPECT_EQ(s.capacity(), 100u);
  EXPECT_EQ(this->allocator_.LiveBlocks(), 1);

  this->allocator_.FailAll();
  EXPECT_THROW(s.resize_for_overwrite(1000), std::bad_alloc);
  this->allocator_.FailNext(0);
  EXPECT_EQ(s.size(), 100u);
  EXPECT_EQ(LengthErrorText([&] { s.resize_for_overwrite(TestFixture::String::growth_limit); }),
            "uvo::basic_string_t::resize_extra_at");
}

TYPED_TEST(FrameworkString, InsertReplaceAndEraseHandleSourcesInsideTheString) {
  auto s = this->Make("hello");
  // Inserts "llo" after the 'h'. The source lies behind the insertion point and moves when room is
  // made, so it must not be read from its shifted place. The result has 8 characters, which
  // reallocates for UTF-16 and stays inline for char.
  s.insert(1, s.data() + 2, 3);
  EXPECT_EQ(Std(s), Text<TypeParam>("hlloello"));
  s.insert(s.size(), Text<TypeParam>("!").c_str());
  EXPECT_EQ(Std(s), Text<TypeParam>("hlloello!"));
  // Copies the "ello" at index 4 over the first four characters, so source and target are in one
  // buffer.
  s.replace(0, 4, s.data() + 4, 4);
  EXPECT_EQ(Std(s), Text<TypeParam>("elloello!"));
  // The count of 100 is clipped to the 5 characters left after index 4, so "ello" stays and "X"
  // follows.
  s.replace(4, 100, Text<TypeParam>("X").c_str(), 1);
  EXPECT_EQ(Std(s), Text<TypeParam>("elloX"));
  s.erase(1, 2);
  EXPECT_EQ(Std(s), Text<TypeParam>("eoX"));
  // The string has 3 characters now; position 3 would still append, and 4 is the first one
  // refused.
  EXPECT_THROW(s.insert(4, s.data(), 1), std::out_of_range);
  try {
    s.replace(4, 0, s.data(), 1);
    FAIL() << "no out_of_range";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "uvo::basic_string_t::replace");
  }
}

TYPED_TEST(FrameworkString, ResizeReserveAndFind) {
  auto s = this->Make("a%b%");
  EXPECT_EQ(s.find(TypeParam('%')), 1u);
  EXPECT_EQ(s.find(TypeParam('%'), 2), 3u);
  EXPECT_EQ(s.find(TypeParam('%'), 4), TestFixture::String::npos);
  s.resize(6, TypeParam('-'));
  EXPECT_EQ(Std(s), Text<TypeParam>("a%b%--"));
  s.resize(2);
  EXPECT_EQ(Std(s), Text<TypeParam>("a%"));
  // Shrinking must write a new terminator at index 2, where '%' was followed by 'b' before.
  EXPECT_EQ(s[2], TypeParam());
  s.reserve(50);
  EXPECT_GE(s.capacity(), 50u);
  EXPECT_EQ(Std(s), Text<TypeParam>("a%"));
  // A request below the inline capacity takes no block, while the 40 asked for further down is
  // given exactly, without doubling.
  typename TestFixture::String reserved(uvo::types::reserve_capacity, 3, this->Ref());
  EXPECT_EQ(reserved.capacity(), TestFixture::kInline);
  typename TestFixture::String big(uvo::types::reserve_capacity, 40, this->Ref());
  EXPECT_EQ(big.capacity(), 40u);
  EXPECT_TRUE(big.empty());
}

TEST(FrameworkStringLayout, FieldsAreDataSizeCapacityAllocatorAndSixteenInlineBytes) {
  // With 8-byte pointers this is 16 + 8 + 16 = 40 bytes. The sum leaves no room for padding or a
  // further field.
  EXPECT_EQ(sizeof(uvo::types::u16string_t), 2 * sizeof(void*) + 2 * sizeof(std::uint32_t) + 16);
  EXPECT_EQ(sizeof(uvo::types::string_t), sizeof(uvo::types::u16string_t));
  EXPECT_EQ(sizeof(uvo::abi_v1_allocator), sizeof(void*));
}

TEST(FrameworkStringStd, ConvertsToAndFromStandardStrings) {
  // The length is passed because a literal alone would end at the embedded null and give one
  // character instead of three.
  const auto s = uvo::types::string_t::FromStdString(std::string("a\0b", 3));
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1], '\0');
  std::string target = "old";
  EXPECT_EQ(uvo::types::AssignRangeToStdString(s.begin(), s.end(), target), uvo::sOk);
  EXPECT_EQ(target, std::string("a\0b", 3));
}

TEST(FrameworkStringHeap, StringsWithoutAllocatorUseTheProcessHeap) {
  uvo::types::u16string_t s(u"a text long enough for a heap block");
  s += u" and more";
  EXPECT_EQ(s, u"a text long enough for a heap block and more");
  // A null allocator stands for the process heap.
  EXPECT_EQ(s.get_allocator().get(), nullptr);
}

TEST(FrameworkStringHeap, ProcessHeapFailureThrowsBadAllocAndKeepsText) {
  uvo::types::string_t s("fifteen chars!!");
  // The 15 characters fill the inline buffer, so the next push_back is the first to call
  // HeapAlloc.
  pal::test::FailNext("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_THROW(s.push_back('x'), std::bad_alloc);
  // Disarmed before the retry below, which needs a real block and then doubles the capacity from
  // 15 to 30.
  pal::test::ClearFailure("HeapAlloc");
  EXPECT_EQ(s, "fifteen chars!!");
  s.push_back('x');
  EXPECT_EQ(s.capacity(), 30u);
}

}  // namespace
