// The named services a test hands to the task manager: the report database and the device-control
// service, called the way the plug-in's operators call them.
#include <quindle/core.h>
#include <quindle/device_control_service.h>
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

class ServiceStandIns : public test::LoadedRoot {
 protected:
  template <class Interface>
  Interface& Create(tIID iid) {
    hOBJECT object = nullptr;
    EXPECT_EQ(RootSystem().CreateObjectQuick(&object, iid, 0, 0), kOk);
    return *reinterpret_cast<Interface*>(object);
  }
};

TEST_F(ServiceStandIns, ReportDbAnswersRecordsByIdAndTheSizeOfAShortBuffer) {
  IQuindleReportDb& db = Create<IQuindleReportDb>(kIidReportDb);
  const std::u16string text = u"line";
  const std::uint8_t data[] = {1, 2, 3};
  ASSERT_EQ(db.SetRecord(7, text.data(), static_cast<tDWORD>(text.size()), data, sizeof(data)), kOk);

  struct Case {
    tDWORD operation;
    std::uint64_t id;
    tDWORD bufferSize;
    tERROR result;
    tDWORD size;
  };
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
      const void* expected = c.operation == 4 ? static_cast<const void*>(text.data()) : data;
      EXPECT_EQ(std::memcmp(buffer.data(), expected, size), 0);
    } else {
      EXPECT_EQ(buffer[0], 0xEE) << "nothing written";
    }
  }
  std::vector<QlReportDbCall> calls(8);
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
  EXPECT_EQ(service.CreateContainer(nullptr, ".DEFAULT", 3, &other), kErrInvalidArgument);
  EXPECT_EQ(service.ApplyContainer(nullptr), kErrInvalidArgument);
  std::vector<QlDeviceControlCall> calls(4);
  ASSERT_EQ(service.Calls(calls.data(), 4), 2u);
  EXPECT_EQ(calls[0].operation, 0u);
  EXPECT_STREQ(calls[0].userName, ".DEFAULT");
  EXPECT_EQ(calls[0].number, 3u);
  EXPECT_EQ(calls[1].operation, 1u);
}

}  // namespace
