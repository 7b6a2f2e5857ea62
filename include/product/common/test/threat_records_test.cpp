// Threat, quarantine and report records: defaults after the task header, partial assignment along
// the object chains, the framework vector and string copied without sharing, the stored object's
// pointer, report events and system-watch events, and the records through the root.
#include <product/common/threat_records.h>

#include <quindle/test_hooks.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

using ThreatRecordsTest = SettingsRowsTest;

// Checks defaults, assignment and copying of threat, quarantine and report records, all of which
// start from the task header whose five ids are gathered here for one comparison. Detected and
// infected records form one chain and their quarantine counterparts another; the two share the
// plain object part. Assign from a record lower in a chain fills only the part both have, which is
// tested by marking the target's other fields first. Later tests cover members that own storage,
// where a copy must have equal content at a different address.
std::array<tDWORD, 5> HeaderIds(const cTaskHeader& h) {
  return {h.TaskId, h.ParentTaskId, h.ProfileId, h.SessionId, h.ObjectId};
}

TEST_F(ThreatRecordsTest, Defaults) {
  const cObjectInfo object;
  // ~0u is 0xFFFFFFFF, so the derived record must keep the header's non-zero defaults.
  EXPECT_EQ(HeaderIds(object), (std::array<tDWORD, 5>{~0u, ~0u, ~0u, ~0u, ~0u}));
  EXPECT_EQ((std::array<tDWORD, 4>{object.Object1, object.Object2, object.Object3, object.Object4}),
            (std::array<tDWORD, 4>{0, 0, 1, 0xFFFFFFFFu}));

  const cInfectedObjectInfo infected;
  EXPECT_EQ(HeaderIds(infected)[0], 0xFFFFFFFFu);
  EXPECT_EQ(infected.Infected1, 1u);
  EXPECT_EQ(infected.Infected6, 0xFFFFFFFFu);
  // All 64 bits are set; a 32-bit 0xFFFFFFFF widened to this field would not compare equal.
  EXPECT_EQ(infected.Infected11, ~std::uint64_t{0});
  EXPECT_EQ((std::array<tDWORD, 3>{infected.Infected10.Field1, infected.Infected10.Field2, infected.Infected10.Field3}),
            (std::array<tDWORD, 3>{4, 15, 0x2400}));
  EXPECT_TRUE(infected.Infected12.empty());
  EXPECT_TRUE(infected.Infected13.empty());

  const cQBInfectedObjectInfo stored;
  EXPECT_EQ(stored.QBInfected1, 1u);
  EXPECT_EQ(stored.QBInfected6, 0xFFFFFFFFu);
  EXPECT_EQ(stored.QBInfected13, ~std::uint64_t{0});
  EXPECT_EQ(stored.QBInfected12.Field29, 0xFFFFFFFFu);
  EXPECT_TRUE(cQBObject().StoredObject.IsEmpty());

}

// Partial assignment along the chains: each source copies the part it has, nothing more.
TEST_F(ThreatRecordsTest, PartialAssignmentAlongTheChains) {
  cTaskHeader header;
  // The four sources carry the task ids 11 to 14, so the id found in a target tells which source
  // reached it.
  header.TaskId = 11;
  header.TaskType = u"header task";
  cObjectInfo object;
  object.Object3 = 33;
  object.TaskId = 12;
  cDetectObjectInfo detect;
  detect.Detect1 = u"detected";
  detect.Detect24 = 44;
  detect.TaskId = 13;
  cQBDetectObjectInfo qbDetect;
  qbDetect.QBDetect15 = u"quarantined";
  qbDetect.TaskId = 14;

  // The closures capture the locals by reference, so they see the targets as they are when the
  // case runs, not when the table is built.
  struct Case {
    const char* what;
    std::function<tERROR()> assign;
    tERROR result;
    std::function<void()> check;
  };
  cInfectedObjectInfo infected;
  cQBObject qb;
  cReportEvent event;
  cSysWatchInfo watch;
  // Rebuilds each target from defaults and then writes 7 into fields of its derived parts. 7
  // differs from the defaults, such as 1 for Infected1 and 4 for Infected10.Field1, so a 7 found
  // later means the field was neither copied nor reset.
  auto reset = [&] {
    infected = cInfectedObjectInfo();
    infected.Infected1 = 7;
    infected.Infected10.Field1 = 7;
    infected.Infected12.push_back(7);
    qb = cQBObject();
    qb.Stored1 = 7;
    qb.QBInfected1 = 7;
    qb.QBDetect2 = 7;
    event = cReportEvent();
    event.Event25 = 7;
    event.Event27 = 7;
    watch = cSysWatchInfo();
    watch.FirstEvent.Event1 = 7;
  };
  // Serves two cases: it is a base part of the system-watch record, but unrelated to a report
  // event.
  cSysWatchInfoLite lite;
  lite.EventKind = 5;
  const Case cases[] = {
      {"detected object into an infected one keeps the infected part",
       [&] { return infected.Assign(&detect, false, false); }, kOk,
       [&] {
         EXPECT_EQ(infected.Detect1.ToStdString(), u"detected");
         EXPECT_EQ(infected.Detect24, 44u);
         EXPECT_EQ(infected.TaskId, 13u);
         // The source has no infected part, so the marks from reset must survive.
         EXPECT_EQ(infected.Infected1, 7u);
         EXPECT_EQ(infected.Infected10.Field1, 7u);
         EXPECT_EQ(infected.Infected12.size(), 1u);
       }},
      {"strict", [&] { return infected.Assign(&detect, true, false); }, quindle::kErrTypeMismatch,
       [&] { EXPECT_TRUE(infected.Detect1.IsEmpty()); }},
      {"quarantine record from its detected part", [&] { return qb.Assign(&qbDetect, false, false); }, kOk,
       [&] {
         EXPECT_EQ(qb.QBDetect15.ToStdString(), u"quarantined");
         // The mark 7 becomes 0 because qbDetect left this field at its default: the whole
         // detected part is copied, not just the fields that were set.
         EXPECT_EQ(qb.QBDetect2, 0u);
         EXPECT_EQ(qb.QBInfected1, 7u);
         EXPECT_EQ(qb.Stored1, 7u);
       }},
      {"quarantine record from a plain object", [&] { return qb.Assign(&object, false, false); }, kOk,
       [&] {
         EXPECT_EQ(qb.Object3, 33u);
         // A plain object has no detected part, so the mark stays although the assignment
         // succeeds.
         EXPECT_EQ(qb.QBDetect2, 7u);
       }},
      {"quarantine record from a detected object of the other chain", [&] { return qb.Assign(&detect, false, false); },
       kOk,
       [&] {
         EXPECT_EQ(qb.TaskId, 13u);  // the shared object part only
         // The source does have detected fields, but they belong to the other chain's class and
         // have no counterpart here.
         EXPECT_EQ(qb.QBDetect2, 7u);
       }},
      {"report event from a header copies the header only", [&] { return event.Assign(&header, false, false); }, kOk,
       [&] {
         EXPECT_EQ(event.TaskId, 11u);
         EXPECT_EQ(event.TaskType.ToStdString(), u"header task");
         EXPECT_EQ(event.Event25, 7u);
         EXPECT_EQ(event.Event27, 7u);
       }},
      {"system watch from its light part", [&] { return watch.Assign(&lite, false, false); }, kOk,
       [&] {
         EXPECT_EQ(watch.EventKind, 5u);
         // The light part holds no events, so the mark in the first one stays.
         EXPECT_EQ(watch.FirstEvent.Event1, 7u);
       }},
      {"unrelated source", [&] { return event.Assign(&lite, false, false); }, kErrBadType,
       [&] { EXPECT_EQ(event.Event25, 7u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to run before each assignment, since the cases share their targets and would otherwise
    // see what the previous one copied.
    reset();
    EXPECT_EQ(c.assign(), c.result);
    c.check();
  }
}

TEST_F(ThreatRecordsTest, FrameworkVectorAndStringCopiedNotShared) {
  cInfectedObjectInfo source;
  source.Infected12 = uvo::types::byte_vector_t{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  // The length matters: text kept inline would sit at a different address in every string, and the
  // pointer check below would prove nothing about sharing.
  source.Infected13 = uvo::types::u16string_t(u"a text longer than the inline buffer");
  source.Infected10.Field37 = u"in force";

  cInfectedObjectInfo target;
  // The target starts with content of its own, so the assignment must replace it: 17 bytes
  // afterwards, where appending would give 18.
  target.Infected12.push_back(99);
  target.Infected13 = uvo::types::u16string_t(u"old");
  target = source;
  EXPECT_EQ(target.Infected12.size(), 17u);
  EXPECT_NE(target.Infected12.data(), source.Infected12.data());
  EXPECT_EQ(target.Infected13.view(), source.Infected13.view());
  EXPECT_NE(target.Infected13.data(), source.Infected13.data());
  EXPECT_EQ(target.Infected10.Field37.ToStdString(), u"in force");

  const cInfectedObjectInfo copy(source);
  // Written after copy was built, so shared storage would show 0x55 in the copy instead of 1.
  source.Infected12[0] = 0x55;
  source.Infected13 = uvo::types::u16string_t(u"x");
  EXPECT_EQ(copy.Infected12[0], 1);
  EXPECT_EQ(copy.Infected13.view(), std::u16string_view(u"a text longer than the inline buffer"));
}

TEST_F(ThreatRecordsTest, StoredObjectPointer) {
  cQBObject target;
  ASSERT_EQ(target.StoredObject.Create(cObjectInfo::kSerId), kOk);
  // Taken while the target holds its object, so that the count after the release must be lower.
  const std::size_t holding = LiveBlocks();

  // An empty source releases the target's object.
  const cQBObject empty;
  target = empty;
  EXPECT_TRUE(target.StoredObject.IsEmpty());
  EXPECT_LT(LiveBlocks(), holding);

  // A held object is copied, of its own class.
  cQBObject source;
  // Uses a class derived from the plain object on purpose: a copy made as the base class would
  // report another id and lose Detect7.
  ASSERT_EQ(source.StoredObject.Create(cDetectObjectInfo::kSerId), kOk);
  static_cast<cDetectObjectInfo*>(source.StoredObject.Get())->Detect7 = u"stored";
  EXPECT_EQ(target.Assign(&source, true, false), kOk);
  ASSERT_FALSE(target.StoredObject.IsEmpty());
  EXPECT_NE(target.StoredObject.Get(), source.StoredObject.Get());
  EXPECT_EQ(target.StoredObject->GetSerId(), cDetectObjectInfo::kSerId);
  // The cast is valid only for the class confirmed by the id check just before.
  EXPECT_EQ(static_cast<cDetectObjectInfo*>(target.StoredObject.Get())->Detect7.ToStdString(), u"stored");
}

TEST_F(ThreatRecordsTest, SystemWatchCopiesItsThreeEvents) {
  cSysWatchInfo source;
  source.EventKind = 1;
  int n = 0;
  // Each event gets its own text and number, so two events swapped or one copied twice would show.
  for (cReportEvent* event : {&source.FirstEvent, &source.SecondEvent, &source.ThirdEvent}) {
    ++n;
    event->TaskType = cWString(n == 1 ? u"first" : n == 2 ? u"second" : u"third");
    event->ProfileName = u"profile";
    event->Event26 = static_cast<std::uint16_t>(n);
  }
  const cSysWatchInfo copy(source);
  // The copy constructor and Assign are separate ways to the same result, so the loop below holds
  // both to the same checks.
  cSysWatchInfo assigned;
  EXPECT_EQ(assigned.Assign(&source, true, false), kOk);
  for (const cSysWatchInfo* watch : std::initializer_list<const cSysWatchInfo*>{&copy, &assigned}) {
    EXPECT_EQ(watch->EventKind, 1u);
    EXPECT_EQ(watch->FirstEvent.TaskType.ToStdString(), u"first");
    EXPECT_EQ(watch->SecondEvent.TaskType.ToStdString(), u"second");
    EXPECT_EQ(watch->ThirdEvent.TaskType.ToStdString(), u"third");
    EXPECT_EQ(watch->ThirdEvent.ProfileName.ToStdString(), u"profile");
    EXPECT_EQ(watch->ThirdEvent.Event26, 3);
  }
}

// Each record made, copied, compared and restored by the root, then released.
TEST_F(ThreatRecordsTest, ThroughTheRoot) {
  cInfectedObjectInfo infected;
  infected.Detect14 = u"detected name";
  // Fills a list, a list inside a nested record, a framework vector and a framework string, so the
  // round trip has owned storage of several kinds to carry.
  infected.Infected5.AddCopy(3);
  infected.Infected10.Field24.AddCopy(cEnabledStrItem(cWString(u"listed")));
  infected.Infected12 = uvo::types::byte_vector_t{1, 2, 3};
  infected.Infected13 = uvo::types::u16string_t(u"framework text");
  cQBObject qb;
  qb.QBInfected9 = u"kept";
  // Gives the round trip a real object to follow instead of an empty pointer.
  qb.StoredObject.Create(cObjectInfo::kSerId);
  cSysWatchInfo watch;
  watch.SecondEvent.TaskType = u"second";
  cReportEvent event;
  event.Event13 = 13;

  // The element type is spelled out because a braced list of pointers to different classes has no
  // single type to deduce.
  for (const cSerializable* source : std::initializer_list<const cSerializable*>{&infected, &qb, &watch, &event}) {
    ExpectRoundTrip(*source);
  }
}

}  // namespace
}  // namespace product::test
