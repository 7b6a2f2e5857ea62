/*
 * Exercises the storage nodes that ParamsStorage::Create builds over a QNPAR container, by calling
 * IStorage directly and then checking result codes, container contents and traced messages. The
 * nodes of a test share one container and one serializer, so what one node writes is seen by the
 * next. The serializer also carries settings that a test makes just before the call that uses
 * them; the array and identifier settings are reset by that use. Mode and mirror are chosen per
 * node instead.
 */
#include "converter_fixture.h"

#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/variant.h>

#include <gtest/gtest.h>

#include <cstring>

namespace params_converter::test {
namespace {

using uvo::iface_ptr_t;
using uvo::IStorage;
using uvo::types::variant_t;

class ParamsStorageTest : public ConverterFixture {
 protected:
  // locator_ belongs to the base fixture, so it exists before the serializer is created from its
  // address.
  ParamsStorageTest() : serializer_(ParamsSerializer::Create(&locator_)), params_(NewParams()) {}

  iface_ptr_t<IStorage> Node(std::int32_t mode, QNPAR::Params* mirror = nullptr) {
    return ParamsStorage::Create(&locator_, serializer_.get(), params_.get(), mirror, mode);
  }

  // An array node over a new ARRAY_T of `size` elements stored under "list".
  iface_ptr_t<IStorage> ArrayNode(std::uint32_t size) {
    // Both settings must precede CreateNode: the flag makes the new child an ARRAY_T and the count
    // sizes it. The call uses them up, so they are set again for each array.
    serializer_->arrayFlag = 1;
    serializer_->elementCount = size;
    iface_ptr_t<IStorage> array;
    EXPECT_EQ(Node(0)->CreateNode("list", array.put()), uvo::sOk);
    return array;
  }

  iface_ptr_t<ParamsSerializer> serializer_;
  qn_ptr<QNPAR::Params> params_;
};

TEST_F(ParamsStorageTest, AbsentNamesAreSkippedInModeOneAndFailOtherwise) {
  variant_t value;
  // 41 is a marker: a skipped name reports success and must leave the caller's value as it was.
  value.SetUInt32(41);
  EXPECT_EQ(Node(kSkipAbsent)->GetValue("missing", &value, nullptr), uvo::sOk);
  EXPECT_EQ(value.GetUInt32(), 41u);
  EXPECT_TRUE(Traced(700, "ParamsStorageBase::GetValue: value 'missing' not found in params container, skip"));
  EXPECT_TRUE(UVO_FAILED(Node(0)->GetValue("missing", &value, nullptr)));
  EXPECT_TRUE(Traced(300, "ParamsStorageBase::GetValue: value 'missing' not found in params container"));
  // The library's failure is reported under the converter's name.
  const auto failures = QNERR::GetRecordedFailures();
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.back().code, QNSTD::STDE_NOTFOUND);
  EXPECT_EQ(failures.back().component, u"ParamsConverter");

  iface_ptr_t<IStorage> child;
  // An absent node is not a success even in skip mode, unlike an absent value: there is no child
  // to hand out.
  EXPECT_EQ(Node(kSkipAbsent)->GetNode("missing", child.put()), uvo::ePathNotFound);
  EXPECT_TRUE(UVO_FAILED(Node(0)->GetNode("missing", child.put())));
  EXPECT_FALSE(child);
}

TEST_F(ParamsStorageTest, NodeOfTheWrongTypeIsNotMatched) {
  PutInt(params_.get(), u"count", 5);
  iface_ptr_t<IStorage> child;
  EXPECT_EQ(Node(0)->GetNode("count", child.put()), uvo::eNotMatched);
  EXPECT_TRUE(Traced(300, "ParamsStorageBase::GetNode: node countexpected to be of type PARAMS_T"));
  // The flag changes the expected type from PARAMS_T to ARRAY_T, and is used up even though this
  // lookup fails.
  serializer_->arrayFlag = 1;
  EXPECT_EQ(Node(0)->GetNode("count", child.put()), uvo::eNotMatched);
  EXPECT_TRUE(Traced(300, "ParamsStorageBase::GetNode: node countexpected to be of type ARRAY_T"));
  // Each setting covers one node.
  EXPECT_EQ(serializer_->arrayFlag, 0u);
}

TEST_F(ParamsStorageTest, UniqueIdIsKeptOnlyOnceArmed) {
  variant_t id;
  id.SetUInt32(0x1234);
  const iface_ptr_t<IStorage> node = Node(0);
  // Without the flag the write reports success but stores nothing, so the caller gets no sign of
  // the dropped id.
  EXPECT_EQ(node->SetValue("unique_id", &id, nullptr), uvo::sOk);
  EXPECT_FALSE(Find(params_.get(), u"unique_id"));
  // The SetValue that stores the id clears this flag, so a further id needs it set again.
  serializer_->identifierFlag = true;
  EXPECT_EQ(node->SetValue("unique_id", &id, nullptr), uvo::sOk);
  EXPECT_EQ(IntAt(params_.get(), u"unique_id"), 0x1234);
  EXPECT_FALSE(serializer_->identifierFlag);
}

TEST_F(ParamsStorageTest, AbsentUniqueIdIsAnsweredFromTheCurrentId) {
  const iface_ptr_t<IStorage> node = Node(0);
  variant_t id;
  id.SetUInt32(0);
  // A non-zero current id stands in for the missing entry, even in mode 0, where other absent
  // names fail.
  serializer_->currentId = 0x1234;
  EXPECT_EQ(node->GetValue("unique_id", &id, nullptr), uvo::sOk);
  EXPECT_EQ(id.GetUInt32(), 0x1234u);
  // Zero means there is no current id, so the name is handled like any absent one and skip mode
  // turns that into a traced success.
  serializer_->currentId = 0;
  EXPECT_EQ(Node(kSkipAbsent)->GetValue("unique_id", &id, nullptr), uvo::sOk);
  EXPECT_TRUE(Traced(700, "value 'unique_id' not found"));
}

TEST_F(ParamsStorageTest, MirrorNotesFoundNamesWithContainersForContainers) {
  const qn_ptr<QNPAR::Params> mirror = NewParams();
  // Both entries are made without the mirror attached, so its names can come only from the lookups
  // below.
  PutInt(params_.get(), u"count", 5);
  iface_ptr_t<IStorage> created;
  ASSERT_EQ(Node(0)->CreateNode("net", created.put()), uvo::sOk);
  const iface_ptr_t<IStorage> node = Node(0, mirror.get());
  variant_t value;
  value.SetUInt32(0);
  EXPECT_EQ(node->GetValue("count", &value, nullptr), uvo::sOk);
  iface_ptr_t<IStorage> child;
  EXPECT_EQ(node->GetNode("net", child.put()), uvo::sOk);
  EXPECT_EQ(NamesOf(mirror.get()), (std::vector<std::u16string>{u"count", u"net"}));
  EXPECT_EQ(Find(mirror.get(), u"count")->GetType(), QNPAR::Value::INT_T);
  EXPECT_EQ(Find(mirror.get(), u"net")->GetType(), QNPAR::Value::PARAMS_T);
}

TEST_F(ParamsStorageTest, CreatedArrayHasTheElementCountBeforeAnyElement) {
  const iface_ptr_t<IStorage> array = ArrayNode(4);
  ASSERT_TRUE(array);
  const qn_ptr<QNPAR::Value> list = Find(params_.get(), u"list");
  ASSERT_EQ(list->GetType(), QNPAR::Value::ARRAY_T);
  EXPECT_EQ(static_cast<QNPAR::ArrayValue&>(*list).GetSize(), 4u);
  // Both counts give the array size, and elements not set yet are included.
  std::uint32_t count = 0;
  EXPECT_EQ(array->GetValuesCount(&count), uvo::sOk);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(array->GetNodesCount(&count), uvo::sOk);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(serializer_->arrayFlag, 0u);
  EXPECT_EQ(serializer_->elementCount, 0u);
}

TEST_F(ParamsStorageTest, ArrayElementsAreNamedByDecimalIndex) {
  const iface_ptr_t<IStorage> array = ArrayNode(5);
  variant_t value;
  value.SetUInt32(77);
  // Leading zeros are accepted: "0003" and "3" address the same element.
  EXPECT_EQ(array->SetValue("0003", &value, nullptr), uvo::sOk);
  variant_t read;
  read.SetUInt32(0);
  EXPECT_EQ(array->GetValue("3", &read, nullptr), uvo::sOk);
  EXPECT_EQ(read.GetUInt32(), 77u);
  // With five elements the last index is 4, so "5" is just past the end. The others cover
  // overflow, a sign, a non-digit, an empty name and trailing characters.
  for (const char* bad : {"5", "99999999999999999999999", "-1", "x", "", "1a"})
    EXPECT_TRUE(UVO_FAILED(array->SetValue(bad, &value, nullptr))) << bad;
  // An element that was never set reads as absent, not as a value.
  EXPECT_TRUE(UVO_FAILED(ArrayNode(2)->GetValue("1", &read, nullptr)));
  // Index 1 is in range for two elements, so it is absence that fails, and the failed read leaves
  // 77 in place.
  EXPECT_EQ(read.GetUInt32(), 77u);
}

TEST_F(ParamsStorageTest, ArrayNodeNamesFitTheCallersBuffer) {
  const iface_ptr_t<IStorage> array = ArrayNode(1);
  char buffer[8];
  std::memset(buffer, 'z', sizeof(buffer));
  std::uint32_t size = 1;
  // The name is the index in decimal and is not checked against the array size of 1. "10" needs
  // two characters and the NUL, hence 3.
  EXPECT_EQ(array->GetNodeName(10, buffer, &size), uvo::eBufferTooSmall);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(buffer[0], 'z');
  size = 0;
  // A null buffer asks for the needed size, which the next call then passes back in.
  EXPECT_EQ(array->GetNodeName(10, nullptr, &size), uvo::eBufferTooSmall);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(array->GetNodeName(10, buffer, &size), uvo::sOk);
  EXPECT_STREQ(buffer, "10");
}

TEST_F(ParamsStorageTest, OperationsTheNodesDoNotOfferAreNotImplemented) {
  const iface_ptr_t<IStorage> record = Node(0);
  const iface_ptr_t<IStorage> array = ArrayNode(1);
  char buffer[8];
  std::uint32_t size = sizeof(buffer);
  std::uint32_t count = 0;
  variant_t value;
  iface_ptr_t<IStorage> child;
  for (IStorage* node : {record.get(), array.get()}) {
    EXPECT_EQ(node->RemoveNode("x"), uvo::eNotImplemented);
    // The suffix in 0u picks the index overload; a plain 0 could equally become a null name
    // pointer.
    EXPECT_EQ(node->GetNode(0u, child.put()), uvo::eNotImplemented);
    EXPECT_EQ(node->GetName(buffer, &size), uvo::eNotImplemented);
    EXPECT_EQ(node->GetValueName(0, buffer, &size), uvo::eNotImplemented);
    EXPECT_EQ(node->GetValue(0u, &value, nullptr), uvo::eNotImplemented);
    EXPECT_EQ(node->Flush(), uvo::sOk);
  }
  // These three calls do work on an array node, so only the record is checked.
  EXPECT_EQ(record->GetNodesCount(&count), uvo::eNotImplemented);
  EXPECT_EQ(record->GetValuesCount(&count), uvo::eNotImplemented);
  EXPECT_EQ(record->GetNodeName(0, buffer, &size), uvo::eNotImplemented);
}

TEST_F(ParamsStorageTest, ValueThatDoesNotConvertIsNotMatched) {
  variant_t reference;
  std::uint32_t target = 0;
  reference.SetReference(&target);
  EXPECT_EQ(Node(0)->SetValue("x", &reference, nullptr), uvo::eNotMatched);
  EXPECT_TRUE(Traced(300, "ParamsStorageBase::SetValue: cannot convert value 'x'"));
  PutInt(params_.get(), u"big", 1);
  variant_t wide;
  // PutInt stored an INT_T, and a 64-bit target is filled from a LONG_T only, so the value is not
  // widened.
  wide.SetUInt64(0);
  EXPECT_EQ(Node(0)->GetValue("big", &wide, nullptr), uvo::eNotMatched);
  EXPECT_TRUE(Traced(300, "ParamsStorageBase::GetValue: cannot convert value 'big'"));
}

}  // namespace
}  // namespace params_converter::test
