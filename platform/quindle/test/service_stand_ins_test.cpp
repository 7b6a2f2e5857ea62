// The named services a test hands to the task manager: the report database and the device-control
// service, called the way the plug-in's operators call them.
#include <quindle/core.h>
#include <quindle/device_control_service.h>
#include <quindle/product_services.h>
#include <quindle/report_db.h>
#include <quindle/serializable.h>

#include "loaded_root.h"
#include "serializable_classes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace quindle;

// Each test creates one service through the loaded root, sets what it should answer, calls it, and
// then reads back the service's own call log. Log entries are checked by index, so adding or
// reordering calls in a test shifts the indexes checked after it.
class ServiceStandIns : public test::LoadedRoot {
 protected:
  // The handle is cast without a check, so the template argument and iid must name the same
  // interface.
  template <class Interface>
  Interface& Create(tIID iid) {
    hOBJECT object = nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(RootSystem().CreateObjectQuick(&object, iid, 0, 0), kOk);
    return *reinterpret_cast<Interface*>(object);
  }
};

TEST_F(ServiceStandIns, ReportDbAnswersRecordsByIdAndTheSizeOfAShortBuffer) {
  IQuindleReportDb& db = Create<IQuindleReportDb>(kIidReportDb);
  const std::u16string text = u"line";
  const std::uint8_t data[] = {1, 2, 3};
  // The text length goes in as characters, here 4, while reads below measure in bytes.
  ASSERT_EQ(db.SetRecord(7, text.data(), static_cast<tDWORD>(text.size()), data, sizeof(data)), kOk);

  struct Case {
    tDWORD operation;
    std::uint64_t id;
    tDWORD bufferSize;
    tERROR result;
    tDWORD size;
  };
  // Operation 4 reads the text and 5 the data. "line" is 4 UTF-16 units, so 8 bytes without a
  // terminator, and a buffer of 7 is one byte short yet still learns the size 8. The last id has 7
  // in its low 32 bits, so a lookup that cut ids to 32 bits would wrongly find record 7.
  const Case cases[] = {
      {4, 7, 64, kOk, 8}, {4, 7, 7, kErrBufferTooSmall, 8}, {5, 7, 3, kOk, 3},
      {5, 7, 2, kErrBufferTooSmall, 3}, {4, 8, 64, kErrNotFound, 0}, {5, 0x100000007ull, 64, kErrNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.operation << " " << c.id << " " << c.bufferSize);
    std::vector<std::uint8_t> buffer(c.bufferSize, 0xEE);
    tDWORD size = 0;
    tDWORD extra = 5;
    const tERROR result = c.operation == 4 ? db.GetRecordText(c.id, buffer.data(), c.bufferSize, &size, 0, &extra)
                                           : db.GetRecordData(c.id, buffer.data(), c.bufferSize, &size, 0);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(size, c.size);
    if (result == kOk) {
      // The cast gives both branches a common type; char16_t and byte pointers have none of their
      // own.
      const void* expected = c.operation == 4 ? static_cast<const void*>(text.data()) : data;
      EXPECT_EQ(std::memcmp(buffer.data(), expected, size), 0);
    } else {
      // Reading the first byte relies on every row having a nonzero buffer size.
      EXPECT_EQ(buffer[0], 0xEE) << "nothing written";
    }
  }
  std::vector<QlReportDbCall> calls(8);
  // Six reads, six entries: SetRecord is not logged, so entry i belongs to row i of the table.
  ASSERT_EQ(db.Calls(calls.data(), 8), 6u);
  EXPECT_EQ(calls[1].operation, 4u);
  EXPECT_EQ(calls[1].bufferSize, 7u);
  EXPECT_EQ(calls[1].result, kErrBufferTooSmall);
  EXPECT_EQ(calls[5].id, 0x100000007ull);
}

TEST_F(ServiceStandIns, DeviceControlServiceRefusesAnObjectThatIsNoContainer) {
  IQuindleDeviceControlService& service = Create<IQuindleDeviceControlService>(kIidDeviceControlService);
  ASSERT_EQ(service.SetAnswers("x", 1, kOk, static_cast<tERROR>(0x80000040u)), kOk);
  qltest::TestOther other;
  // The object is refused although kOk was set as an answer just above.
  EXPECT_EQ(service.CreateContainer(nullptr, ".DEFAULT", 3, &other), kErrInvalidArgument);
  EXPECT_EQ(service.ApplyContainer(nullptr), kErrInvalidArgument);
  std::vector<QlDeviceControlCall> calls(4);
  // Refused calls are logged too.
  ASSERT_EQ(service.Calls(calls.data(), 4), 2u);
  EXPECT_EQ(calls[0].operation, 0u);
  EXPECT_STREQ(calls[0].userName, ".DEFAULT");
  EXPECT_EQ(calls[0].number, 3u);
  EXPECT_EQ(calls[1].operation, 1u);
}

TEST_F(ServiceStandIns, DeviceControlServiceListsAndDecodesThroughTheTestsFill) {
  IQuindleDeviceControlService& service = Create<IQuindleDeviceControlService>(kIidDeviceControlService);
  qltest::TestOther out;
  // Without a fill every list answers 0.
  EXPECT_EQ(service.GetConnectedDevices(&out), kOk);
  struct Seen {
    std::vector<tDWORD> operations;
    std::vector<cSerializable*> objects;
  } seen;
  // The lambda captures nothing and reaches seen only through the context pointer.
  service.SetFill(
      [](tDWORD operation, cSerializable* object, void* context) -> tERROR {
        auto* s = static_cast<Seen*>(context);
        s->operations.push_back(operation);
        s->objects.push_back(object);
        return operation == 5 ? static_cast<tERROR>(0x80000040u) : kOk;
      },
      &seen);
  EXPECT_EQ(service.GetConnectedDevices(&out), kOk);
  EXPECT_EQ(service.GetAllDevices(&out), kOk);
  EXPECT_EQ(service.GetEmergencyAccessRules(&out), static_cast<tERROR>(0x80000040u));
  // A null object is refused before the fill runs, so this call adds nothing to seen.
  EXPECT_EQ(service.GetAllDevices(nullptr), kErrInvalidArgument);
  // Decode needs a container.
  EXPECT_EQ(service.DecodeContainer(&out, &out), kErrInvalidArgument);
  // Only three of the six calls reach the fill: the first came before it was set, and the null
  // list and the decode were refused.
  EXPECT_EQ(seen.operations, (std::vector<tDWORD>{3, 4, 5}));
  EXPECT_EQ(seen.objects, (std::vector<cSerializable*>(3, &out)));
  std::vector<QlDeviceControlCall> calls(8);
  ASSERT_EQ(service.Calls(calls.data(), 8), 6u);
  // In call order: the list without a fill, the three filled lists, the null list, and the decode.
  const tDWORD operations[] = {3, 3, 4, 5, 4, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(calls[i].operation, operations[i]) << i;
  EXPECT_EQ(calls[3].result, static_cast<tERROR>(0x80000040u));
  // seen is a local, so the service must let go of its address before the test body returns.
  service.SetFill(nullptr, nullptr);
}

TEST_F(ServiceStandIns, ReportDbInformationWritesOnlyWhereAskedAndAnswersAsSet) {
  IQuindleReportDb& db = Create<IQuindleReportDb>(kIidReportDb);
  db.SetDatabaseInfo(3, kOk, 4096, 116444736000000000ull);
  // The size and time of 1 must not reach the caller, since this database answers with an error.
  db.SetDatabaseInfo(4, kErrNotImplemented, 1, 1);

  struct Case {
    tDWORD database;
    bool askSize;
    bool askTime;
    tERROR result;
    std::uint64_t size;
    std::uint64_t time;
  };
  // 0xAA marks an output left untouched, either because it was not asked for or because the call
  // failed. Database 5 was never set, hence not found.
  const Case cases[] = {
      {3, true, true, kOk, 4096, 116444736000000000ull},
      {3, true, false, kOk, 4096, 0xAA},
      {3, false, true, kOk, 0xAA, 116444736000000000ull},
      {4, true, true, kErrNotImplemented, 0xAA, 0xAA},
      {5, true, true, kErrNotFound, 0xAA, 0xAA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.database << " " << c.askSize << c.askTime);
    std::uint64_t size = 0xAA;
    std::uint64_t time = 0xAA;
    // A null pointer is how a caller says it does not want that value.
    EXPECT_EQ(db.GetDatabaseInfo(c.database, 0, c.askSize ? &size : nullptr, c.askTime ? &time : nullptr), c.result);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(time, c.time);
  }
  std::vector<QlReportDbInfoCall> calls(8);
  // Failed queries count as well, so the entries match the five rows by index.
  ASSERT_EQ(db.InfoCalls(calls.data(), 8), 5u);
  EXPECT_FALSE(calls[1].firstTimeAsked);
  EXPECT_FALSE(calls[2].sizeAsked);
  EXPECT_EQ(calls[4].database, 5u);
  EXPECT_EQ(calls[4].result, kErrNotFound);
}

TEST_F(ServiceStandIns, ProductServicesLogEachClearWithTheInitiatorsTexts) {
  ASSERT_EQ(qltest::RegisterTestDescriptors(*root_), kOk);
  auto& services = Create<IQuindleProductServices>(kIidProductServices);
  qltest::SetRoot(root_);
  {
    // The inner block destroys the initiator while the root is still set. The log is read only
    // after that, so the text it returns cannot depend on the initiator still being there.
    qltest::TestLeaf initiator;
    qltest::SetText(initiator.name, u"alice");
    EXPECT_EQ(services.ClearReportDb(7, &initiator), kOk);
  }
  qltest::SetRoot(nullptr);
  // Affects later clears only; the first entry keeps its kOk.
  services.SetClearAnswer(kErrNotImplemented);
  EXPECT_EQ(services.ClearReportDb(2, nullptr), kErrNotImplemented);

  std::vector<QlProductServicesCall> calls(4);
  ASSERT_EQ(services.Calls(calls.data(), 4), 2u);
  EXPECT_EQ(calls[0].database, 7u);
  EXPECT_EQ(calls[0].initiatorSerId, qltest::kLeafId);
  ASSERT_EQ(calls[0].textCount, 1u);
  EXPECT_EQ(std::u16string(calls[0].texts[0]), u"alice");
  EXPECT_EQ(calls[0].result, kOk);
  // A clear without an initiator is logged with id 0.
  EXPECT_EQ(calls[1].initiatorSerId, 0u);
  EXPECT_EQ(calls[1].result, kErrNotImplemented);
}

}  // namespace
