// The application-core helpers' metainfo error: its text, code and copies.

#include <platform_infrastructure/serializable_object_error.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace {

// Cuts each unit to one byte, which is enough for the ASCII descriptions here and lets a failed
// comparison print readable text.
std::string Narrow(const uvo::types::u16string_t& text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(static_cast<char>(c));
  return narrow;
}

std::string DescriptionOf(const uvo::Exception& exception) {
  // Filled beforehand, so that a description appended to the old content instead of replacing it
  // would fail the comparison.
  uvo::types::u16string_t text(u"replaced");
  return Narrow(exception.GetDescription(text));
}

TEST(SerializableObjectError, TextCodeAndLocation) {
  // Without a code of its own the error reports eUnspecified, which is the 0x8000004b in the
  // description below.
  const marlet::helpers::SerializableObjectError plain(0xD501C8D9);
  EXPECT_STREQ(plain.what(), "SerializableObjectError");
  EXPECT_EQ(plain.ResultCode(), uvo::eUnspecified);
  EXPECT_EQ(plain.SerializationId(), 0xD501C8D9u);
  // File and line are fixed values, not the place of construction: the error built here and the
  // one thrown by GetStructDescriptor further down report the same pair.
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
  // A success code is accepted too and changes the wording from failed to succeeded.
  const marlet::helpers::SerializableObjectError success(1, uvo::sFalse);
  EXPECT_EQ(DescriptionOf(success), "\"Can't get metainfo\" {serid:0x00000001}: succeeded, 0x00000001 (False) (0x00000001)");
}

TEST(SerializableObjectError, CloneAndRethrowKeepTheClassAndId) {
  const marlet::helpers::SerializableObjectError error(0x1234, uvo::eNotFound);
  const std::unique_ptr<uvo::Exception> clone = error.Clone();
  // Applied to a reference to a polymorphic object, typeid yields the dynamic type, so a clone cut
  // down to the base class would be noticed.
  const uvo::Exception& cloned = *clone;
  EXPECT_EQ(typeid(cloned), typeid(error));
  try {
    // Has to throw the derived class itself; an exception of the base type would slip past the
    // handler and fail the test.
    clone->Rethrow();
  } catch (const marlet::helpers::SerializableObjectError& caught) {
    EXPECT_EQ(caught.SerializationId(), 0x1234u);
    EXPECT_EQ(caught.ResultCode(), uvo::eNotFound);
  }
}

// Answers one code and descriptor for every id.
class FixedProvider final : public uvo::IMetaInfoProvider {
 public:
  // Keeps the descriptor's address without owning it, so the descriptor must outlive the provider.
  FixedProvider(uvo::result_t code, const uvo::SerObjDescriptor* descriptor) : code_(code), descriptor_(descriptor) {}
  // The counts are constants because the provider lives on the stack, and releasing it must not
  // destroy it.
  std::int32_t AddRef() override { return 1; }
  std::int32_t Release() override { return 1; }
  uvo::result_t QueryInterface(uvo::iid_t, void** out) override {
    *out = nullptr;
    return uvo::eNoInterface;
  }
  // Hands out the descriptor whatever the code is, so a test can combine a failure with a valid
  // pointer.
  uvo::result_t GetMetaInfo(std::uint32_t, const uvo::SerObjDescriptor** descriptor) override {
    *descriptor = descriptor_;
    return code_;
  }
  uvo::result_t AddMetaInfo(const uvo::SerObjDescriptor*) override { return uvo::eNotImplemented; }
  uvo::result_t AddMetaInfoWithId(std::uint32_t, const uvo::SerObjDescriptor*) override {
    return uvo::eNotImplemented;
  }

 private:
  uvo::result_t code_;
  const uvo::SerObjDescriptor* descriptor_;
};

TEST(SerializableObjectError, DescriptorLookupThrowsWithTheLookupsCode) {
  const uvo::SerObjDescriptor descriptor{};
  FixedProvider found(uvo::sOk, &descriptor);
  // Comparing addresses shows that the returned reference is the provider's own descriptor and not
  // a copy.
  EXPECT_EQ(&marlet::helpers::GetStructDescriptor(found, 0xD501C8D9), &descriptor);

  // Both the code and the pointer count. A failure code wins even when a descriptor comes with it,
  // and success with a null descriptor is turned into eNotFound.
  const struct {
    uvo::result_t code;
    const uvo::SerObjDescriptor* answer;
    uvo::result_t thrown;
  } failures[] = {
      {uvo::eNotFound, nullptr, uvo::eNotFound},
      {uvo::eOutOfMemory, &descriptor, uvo::eOutOfMemory},
      {uvo::sOk, nullptr, uvo::eNotFound},
  };
  for (const auto& failure : failures) {
    FixedProvider provider(failure.code, failure.answer);
    try {
      marlet::helpers::GetStructDescriptor(provider, 0xD501C8D9);
      // Without this line a lookup that returned normally would skip the handler and let the case
      // pass unchecked.
      ADD_FAILURE() << "nothing thrown for " << failure.code;
    } catch (const marlet::helpers::SerializableObjectError& error) {
      EXPECT_EQ(error.ResultCode(), failure.thrown);
      EXPECT_EQ(error.SerializationId(), 0xD501C8D9u);
      EXPECT_STREQ(error.File(), "marlet/helpers/common/get_struct_descriptor");
      EXPECT_EQ(error.Line(), 40);
    }
  }
}

}  // namespace
