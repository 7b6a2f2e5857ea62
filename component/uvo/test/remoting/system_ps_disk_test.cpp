// The disk objects' proxies and stubs from the framework's own PS map, between two loopback ends
// with real serializers: a small disk system served on the first end is walked from the second
// entirely through proxies.

#include "remoting/loopback_rig.h"
#include "support/serializer_services.h"

#include <component/uvo/util/rtl_impl/remote/disk_interfaces.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace uvo::remoting::test {
namespace {

using uvo::test::StackObject;

// The end codes and failures of the fake targets: each must come back unchanged.
constexpr result_t kNoMoreItems = MakeResult(0x80070103);
// FakeDrive::GetInfo returns this while the drive is not ready, so the failure comes from a method
// call on a proxy that was itself made normally.
constexpr result_t kNotReady = MakeResult(0x80070015);

// Walks a fixed list of borrowed objects. The code for the end is chosen by the owner, so that
// both a failing end (kNoMoreItems) and a successful one (sFalse) can be sent across.
template <class I, class Item>
class FakeEnumerator final : public StackObject<I> {
 public:
  explicit FakeEnumerator(result_t end) : end_(end) {}

  result_t Reset() override {
    position_ = 0;
    return sOk;
  }
  // Peek does the checks, the reference and the out value; the position moves on sOk alone. At the
  // end it therefore stays put, and further calls give end_ again until Reset.
  result_t Next(IObject** item) override {
    const result_t result = Peek(item);
    if (result == sOk) ++position_;
    return result;
  }
  // Hands out the current object with a reference that the caller must release, and leaves the
  // position alone, so a Next after it gives the same object.
  result_t Peek(IObject** item) override {
    if (item == nullptr) return eInvalidArgument;
    *item = nullptr;
    // The out pointer is already null here, so reaching the end leaves no stale object with the
    // caller. With two items, positions 0 and 1 give objects and position 2 gives end_.
    if (position_ == items.size()) return end_;
    // The reference is taken for the receiver; without it the release by the stub or caller would
    // drop the count below the test's own 1, which ExpectAllReleased checks.
    items[position_]->AddRef();
    *item = items[position_];
    return sOk;
  }

  // Plain pointers without references: the objects must outlive the enumerator. FakeDiskSystem
  // fills the lists with addresses of its own members.
  std::vector<Item*> items;

 private:
  result_t end_;
  std::size_t position_ = 0;
};

// The fakes refer to each other in a ring: partition to drive, drive to disk, disk to its
// partitions. The forward declaration lets the partition hold its drive by pointer.
class FakeDrive;
class FakeDisk;

class FakePartition final : public StackObject<IDiskPartition> {
 public:
  result_t GetNumber(std::uint32_t* out) override {
    *out = number;
    return sOk;
  }
  // Defined after FakeDrive, because the AddRef call and the conversion to IObject need the
  // complete type.
  result_t GetLogicalDrive(IObject** out) override;
  result_t GetLocation(DiskPartitionLocation* out) override {
    *out = location;
    return sOk;
  }
  // Hands out the member itself rather than a new enumerator, so a caller gets a counted reference
  // to an object that lives as long as the partition.
  result_t EnumPartitions(IObject** out) override {
    inner.AddRef();
    *out = &inner;
    return sOk;
  }

  std::uint32_t number = 0;
  // May be null: GetLogicalDrive then succeeds with a null object.
  FakeDrive* drive = nullptr;
  DiskPartitionLocation location;
  // Nothing inside; its end is a success code of its own.
  FakeEnumerator<IDiskPartitionEnumerator, FakePartition> inner{sFalse};
};

class FakeDisk final : public StackObject<IPhysicalDisk> {
 public:
  result_t GetNumber(std::uint32_t* out) override {
    *out = number;
    return sOk;
  }
  result_t GetName(types::u16string_t* out) override {
    *out = name.c_str();
    return sOk;
  }
  result_t GetGeometry(PhysicalDiskGeometry* out) override {
    *out = geometry;
    return sOk;
  }
  result_t IsRemovable(bool* out) override {
    *out = removable;
    return sOk;
  }
  // There is one enumerator for the disk, and its position lives on between calls: a second
  // EnumPartitions continues where the first walk stopped until someone calls Reset.
  result_t EnumPartitions(IObject** out) override {
    partitions.AddRef();
    *out = &partitions;
    return sOk;
  }

  std::uint32_t number = 0;
  std::u16string name;
  PhysicalDiskGeometry geometry;
  bool removable = false;
  // Ends with a failure code, where the partition's own inner enumerator ends with sFalse, so the
  // walk meets both kinds of end through the same interface.
  FakeEnumerator<IDiskPartitionEnumerator, FakePartition> partitions{kNoMoreItems};
};

class FakeDrive final : public StackObject<ILogicalDrive> {
 public:
  // Appends to the caller's vector without clearing it, so the result equals paths when the vector
  // comes in empty.
  result_t GetPaths(types::vector_t<types::u16string_t>* out) override {
    for (const std::u16string& path : paths) out->emplace_back(path.c_str());
    return sOk;
  }
  // The check comes before the write, so a drive that is not ready leaves the caller's structure
  // as it was.
  result_t GetInfo(LogicalDriveInfo* out) override {
    if (!ready) return kNotReady;
    *out = info;
    return sOk;
  }
  // The disk must be set before this is called, as it is used without a null check; the fixture's
  // constructor sets it for both drives.
  result_t GetPhysicalDisk(IObject** out) override {
    disk->AddRef();
    *out = disk;
    return sOk;
  }

  std::vector<std::u16string> paths;
  LogicalDriveInfo info;
  bool ready = true;
  FakeDisk* disk = nullptr;
};

// A partition without a drive is not an error: the null skips AddRef, is still written to the out
// pointer, and the call returns sOk.
result_t FakePartition::GetLogicalDrive(IObject** out) {
  if (drive != nullptr) drive->AddRef();
  *out = drive;
  return sOk;
}

class FakeSystem final : public StackObject<IDiskSystem> {
 public:
  result_t EnumLogicalDrives(IObject** out) override {
    drives.AddRef();
    *out = &drives;
    return sOk;
  }
  result_t EnumPhysicalDisks(IObject** out) override {
    disks.AddRef();
    *out = &disks;
    return sOk;
  }
  // Takes the first drive, in list order, that has the name among its paths. When nothing matches,
  // the out pointer is left unwritten and eNotFound is the result.
  result_t GetLogicalDrive(const types::u16string_t& name, IObject** out) override {
    for (FakeDrive* drive : drives.items)
      for (const std::u16string& path : drive->paths)
        if (name == std::u16string_view(path)) {
          drive->AddRef();
          *out = drive;
          return sOk;
        }
    return eNotFound;
  }
  // The same search with one name for each disk; a hit carries a reference for the caller, a miss
  // leaves the out pointer alone.
  result_t GetPhysicalDisk(const types::u16string_t& name, IObject** out) override {
    for (FakeDisk* disk : disks.items)
      if (name == std::u16string_view(disk->name)) {
        disk->AddRef();
        *out = disk;
        return sOk;
      }
    return eNotFound;
  }

  FakeEnumerator<ILogicalDriveEnumerator, FakeDrive> drives{kNoMoreItems};
  FakeEnumerator<IPhysicalDiskEnumerator, FakeDisk> disks{kNoMoreItems};
};

// One disk with two partitions, one logical drive on each; the second drive has no medium.
struct FakeDiskSystem {
  // Links the members by address, so a FakeDiskSystem must stay where it was built: a copy's lists
  // and pointers would still lead to the original's objects.
  FakeDiskSystem() {
    disk.number = 3;
    disk.name = u"\\\\.\\PhysicalDrive3";
    // Cylinders beyond 32 bits, so that the 64-bit field is checked whole.
    disk.geometry = {0x1'0000'0401LL, 255, 63, 4096};
    disk.removable = true;
    disk.partitions.items = {&partitions[0], &partitions[1]};
    partitions[0].number = 1;
    partitions[0].drive = &drives[0];
    // This partition ends at sector 0x2'0000'07FF and the next starts at 0x2'0000'0800. Both lie
    // beyond 32 bits, so a sector number cut to its low half would show up in the comparison.
    partitions[0].location = {2048, 0x2'0000'07FFLL};
    partitions[1].number = 2;
    partitions[1].drive = &drives[1];
    partitions[1].location = {0x2'0000'0800LL, 0x3'FFFF'FFFFLL};
    // Two paths on one drive, one with a letter outside ASCII, so that a vector of several wide
    // strings has to cross whole and either path can serve as the lookup name.
    drives[0].paths = {u"C:\\", u"D:\\mnt\\donn\u00e9es\\"};
    // The serial number has its top bit set and the two flags differ, so a sign-extended value or
    // swapped flags would not compare equal.
    drives[0].info = {12, 0xDEADBEEF, 7, 0x00F0'0000, 4096, true, false};
    drives[0].disk = &disk;
    drives[1].paths = {u"E:\\"};
    // GetInfo fails for this drive while its paths and its disk can still be asked for, which the
    // partition walk relies on.
    drives[1].ready = false;
    // Both drives lead to the same disk, so the walk comes back to one object by two routes.
    drives[1].disk = &disk;
    system.drives.items = {&drives[0], &drives[1]};
    system.disks.items = {&disk};
  }

  // Only the test's own reference on every object.
  void ExpectAllReleased() const {
    EXPECT_EQ(system.RefCount(), 1);
    EXPECT_EQ(system.drives.RefCount(), 1);
    EXPECT_EQ(system.disks.RefCount(), 1);
    EXPECT_EQ(disk.RefCount(), 1);
    EXPECT_EQ(disk.partitions.RefCount(), 1);
    for (const FakePartition& partition : partitions) {
      EXPECT_EQ(partition.RefCount(), 1);
      EXPECT_EQ(partition.inner.RefCount(), 1);
    }
    for (const FakeDrive& drive : drives) EXPECT_EQ(drive.RefCount(), 1);
  }

  FakeDisk disk;
  FakePartition partitions[2];
  FakeDrive drives[2];
  FakeSystem system;
};

// The interfaces that the flat run takes over from the map. One left out here would get its proxy
// from the map over the ordinary connection, and the flat run would no longer cover it.
constexpr std::array<iid_t, 7> kDiskIids = {
    IDiskPartition::Iid,         IDiskPartitionEnumerator::Iid, IDiskSystem::Iid,
    ILogicalDrive::Iid,          ILogicalDriveEnumerator::Iid,  IPhysicalDisk::Iid,
    IPhysicalDiskEnumerator::Iid};

// The calling end's proxies, made by the system map's factories over the end without its rope
// form, so that every call, nested objects' included, takes the flat path.
class FlatFormProxies final : public StackObject<IPSFactory> {
 public:
  // Both pointers are borrowed and must outlive this object. The map is held by the address of its
  // smart pointer, so a lookup uses what that pointer holds at the time of the call.
  FlatFormProxies(const iface_ptr_t<IPSFactoryRegistry2>* map, LoopbackEnds* ends) : map_(map), ends_(ends) {}

  // The connection passed in is ignored and the end's flat one put in its place; interface and
  // handle go on unchanged. The counter rises before the real factory runs, so it counts attempts
  // that found a factory.
  result_t CreateProxy(iid_t iid, IConnection*, std::uint32_t handleLow, std::uint32_t handleHigh,
                       void** out) noexcept override {
    const auto factory = Find(iid);
    if (!factory) return eNoInterface;
    ++created;
    return factory->CreateProxy(iid, ends_->Flat(), handleLow, handleHigh, out);
  }
  // Stubs need no change of connection, so the call goes straight to the map's factory and is not
  // counted.
  result_t CreateStub(iid_t iid, IObject* object, void** out) noexcept override {
    const auto factory = Find(iid);
    return factory ? factory->CreateStub(iid, object, out) : eNoInterface;
  }

  std::atomic<int> created{0};

 private:
  // Asks the map afresh on each call. An interface the map does not know, or a found object that
  // is no IPSFactory, gives an empty pointer, which both callers turn into eNoInterface.
  iface_ptr_t<IPSFactory> Find(iid_t iid) {
    iface_ptr_t<IObject> found;
    if (UVO_FAILED((*map_)->GetFactory(iid, found.put()))) return {};
    return query_interface_cast<IPSFactory>(found.get());
  }

  const iface_ptr_t<IPSFactoryRegistry2>* map_;
  LoopbackEnds* ends_;
};

template <class I>
I* As(const iface_ptr_t<IObject>& object) {
  return static_cast<I*>(object.get());
}

// Copies the texts into standard strings, so the result can be compared with a fake's paths in one
// step and does not depend on the vector it came from.
std::vector<std::u16string> Strings(const types::vector_t<types::u16string_t>& strings) {
  std::vector<std::u16string> out;
  for (std::uint32_t i = 0; i < strings.size(); ++i) out.emplace_back(strings[i].view());
  return out;
}

// The parameter: true for the rope form, false for the flat form.
class DiskObjectsTest : public ::testing::TestWithParam<bool> {
 protected:
  // Start calls the lambda for each end to fit it out with a serializer and a PS map. Then the
  // disk system is registered on the first end, and its handle is turned into a proxy on the
  // second.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ends_.Start({}, [this](EndServices& end, iface_ptr_t<IPSFactory>&) {
      // The ends are told apart by address: 0 serves the objects, 1 calls them. The index picks
      // the matching serializer and map.
      const std::size_t index = &end == &ends_.End(0) ? 0 : 1;
      serialization_[index].emplace(end.locator);
      if (UVO_FAILED(serialization_[index]->Status())) return serialization_[index]->Status();
      end.locator.Set(ISerializationEngine::Iid, &end.engine);
      const result_t made =
          CreateObjectInstance<detail::ProxyStubStaticFactory<detail::SystemPSMap>, LocatorObjectFactory>(&end.locator,
                                                                                                          maps_[index]);
      if (UVO_FAILED(made)) return made;
      // The calling end's own factories come before the map.
      if (index == 1 && !GetParam()) {
        // Made after maps_[1] has been filled, and for the calling end alone, so the serving end
        // creates its stubs through the map in both runs.
        flat_.emplace(&maps_[1], &ends_);
        for (const iid_t iid : kDiskIids) {
          const result_t registered = end.registry->RegisterFactory(iid, &*flat_);
          if (UVO_FAILED(registered)) return registered;
        }
      }
      return query_interface_cast<ICompositePSFactoryRegistry>(end.registry.get())->Register(maps_[index].get());
    }));
    control_ = query_interface_cast<loopback::ILoopbackControl>(ends_.First());
    std::uint64_t handle = 0;
    // The handle filled in here is the one link between the two ends: the second end knows nothing
    // of the object itself, only this number.
    ASSERT_EQ(query_interface_cast<IStubRegistry>(ends_.First())
                  ->RegisterStub(IDiskSystem::Iid, static_cast<IDiskSystem*>(&disks_.system), &handle),
              sOk);
    // Taken after the registration above, so the root object's stub is part of the number that the
    // walk test expects to come back to.
    stubsBefore_ = control_->StubCount();
    // The set-up's own traces (the framework's descriptor tables overlap) are not the calls'.
    for (std::size_t i = 0; i < 2; ++i) setUpTraces_[i] = ends_.End(i).tracer.Texts().size();
    // The 64-bit handle goes over in two halves. The proxy made for it is kept as a plain IObject,
    // and System() casts it back.
    ASSERT_EQ(query_interface_cast<IStubRegistry>(ends_.Second())
                  ->CreateProxy(HandleLow(handle), HandleHigh(handle), IDiskSystem::Iid, root_.put_void()),
              sOk);
  }

  // The order matters: proxies go first, so their stubs can be counted out while the ends still
  // run; then the ends stop, and then the maps and serializers that served them are dropped.
  void TearDown() override {
    root_.reset();
    // The last proxy takes the last stub with it, the entry point's included.
    if (control_) {
      EXPECT_EQ(control_->StubCount(), 0u);
    }
    // control_ refers to an object of the first end, so it is let go inside Stop rather than held
    // across it.
    const bool stopped = ends_.Stop([this] { control_.reset(); });
    for (std::size_t i = 0; i < 2; ++i) {
      // Traces are compared after a successful stop only. Any text beyond the set-up's own means
      // that a call reported something.
      if (stopped) {
        EXPECT_EQ(ends_.End(i).tracer.Texts().size(), setUpTraces_[i]) << i;
      }
      // Map, serializer and locator entry must be gone before the live blocks are counted, since
      // whatever they still held from the allocator would count as a leak.
      maps_[i].reset();
      serialization_[i].reset();
      ends_.End(i).locator.Remove(ISerializationEngine::Iid);
      EXPECT_EQ(ends_.End(i).allocator.LiveBlocks(), 0) << i;
    }
    // A count of 1 shows that the registrations made for the seven interfaces have been given up.
    // In the rope run flat_ is empty.
    if (flat_) {
      EXPECT_EQ(flat_->RefCount(), 1);
    }
    disks_.ExpectAllReleased();
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_);
  }

  // Valid once SetUp has made the root proxy for IDiskSystem; the cast itself checks nothing.
  IDiskSystem* System() { return static_cast<IDiskSystem*>(root_.get()); }

  // Declared first, so the count is taken before any other member of the fixture is built.
  const std::int32_t liveBefore_ = uvo::detail::ModuleLockCount();
  // Declared before ends_, so it is destroyed after them: the served objects outlive the ends that
  // may refer to them.
  FakeDiskSystem disks_;
  LoopbackEnds ends_;
  std::optional<uvo::test::SerializerServices> serialization_[2];
  iface_ptr_t<IPSFactoryRegistry2> maps_[2];
  std::optional<FlatFormProxies> flat_;
  iface_ptr_t<loopback::ILoopbackControl> control_;
  std::uint32_t stubsBefore_ = 0;
  std::size_t setUpTraces_[2] = {};
  iface_ptr_t<IObject> root_;
};

INSTANTIATE_TEST_SUITE_P(RopeAndFlat, DiskObjectsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Rope" : "Flat"; });

// Reads each property through the given pointer and compares it with the fake behind it. The
// pointer must not be null, so callers assert it first.
void ExpectTheDisk(IPhysicalDisk* disk, const FakeDisk& fake) {
  std::uint32_t number = 0;
  EXPECT_EQ(disk->GetNumber(&number), sOk);
  EXPECT_EQ(number, fake.number);
  types::u16string_t name;
  EXPECT_EQ(disk->GetName(&name), sOk);
  EXPECT_EQ(std::u16string(name.view()), fake.name);
  PhysicalDiskGeometry geometry;
  EXPECT_EQ(disk->GetGeometry(&geometry), sOk);
  EXPECT_EQ(geometry.Cylinders, fake.geometry.Cylinders);
  EXPECT_EQ(geometry.TracksPerCylinder, fake.geometry.TracksPerCylinder);
  EXPECT_EQ(geometry.SectorsPerTrack, fake.geometry.SectorsPerTrack);
  EXPECT_EQ(geometry.BytesPerSector, fake.geometry.BytesPerSector);
  // Starts as false, so the true expected below can come from the call alone.
  bool removable = false;
  EXPECT_EQ(disk->IsRemovable(&removable), sOk);
  EXPECT_TRUE(removable);
}

void ExpectInfo(const LogicalDriveInfo& info, const LogicalDriveInfo& fake) {
  EXPECT_EQ(info.DeviceType, fake.DeviceType);
  EXPECT_EQ(info.SerialNumber, fake.SerialNumber);
  EXPECT_EQ(info.FileSystemType, fake.FileSystemType);
  EXPECT_EQ(info.Clusters, fake.Clusters);
  EXPECT_EQ(info.BytesPerCluster, fake.BytesPerCluster);
  EXPECT_EQ(info.Bootable, fake.Bootable);
  EXPECT_EQ(info.Removable, fake.Removable);
}

// Entry point -> disks -> the disk -> its partitions -> their drives -> back to the disk.
TEST_P(DiskObjectsTest, DiskPartitionsAndDrivesAreWalkedThroughProxies) {
  iface_ptr_t<IObject> disks;
  ASSERT_EQ(System()->EnumPhysicalDisks(disks.put()), sOk);
  ASSERT_TRUE(disks);
  iface_ptr_t<IObject> peeked;
  // Peek leaves the position at the first disk, so the Next that follows returns the same one.
  // Both pointers are checked against the same fake.
  ASSERT_EQ(As<IPhysicalDiskEnumerator>(disks)->Peek(peeked.put()), sOk);
  iface_ptr_t<IObject> disk;
  ASSERT_EQ(As<IPhysicalDiskEnumerator>(disks)->Next(disk.put()), sOk);
  ASSERT_TRUE(peeked && disk);
  ExpectTheDisk(As<IPhysicalDisk>(peeked), disks_.disk);
  ExpectTheDisk(As<IPhysicalDisk>(disk), disks_.disk);
  // The end: its code and no object; Reset starts over.
  iface_ptr_t<IObject> none;
  // The list holds one disk and Next has taken it, so the position is 1, equal to the size, and
  // the end code comes back.
  EXPECT_EQ(As<IPhysicalDiskEnumerator>(disks)->Next(none.put()), kNoMoreItems);
  EXPECT_FALSE(none);
  EXPECT_EQ(As<IPhysicalDiskEnumerator>(disks)->Reset(), sOk);
  EXPECT_EQ(As<IPhysicalDiskEnumerator>(disks)->Peek(none.put()), sOk);
  EXPECT_TRUE(none);
  // The variable is used again below to show that an end hands out nothing, and an object left in
  // it would also keep a stub alive in the count at the end.
  none.reset();

  iface_ptr_t<IObject> partitions;
  ASSERT_EQ(As<IPhysicalDisk>(disk)->EnumPartitions(partitions.put()), sOk);
  ASSERT_TRUE(partitions);
  // The fakes are listed in the order the enumerator serves them, so each Next must match the fake
  // of the same turn.
  for (const FakePartition& fake : disks_.partitions) {
    iface_ptr_t<IObject> partition;
    ASSERT_EQ(As<IDiskPartitionEnumerator>(partitions)->Next(partition.put()), sOk);
    ASSERT_TRUE(partition);
    auto* proxy = As<IDiskPartition>(partition);
    std::uint32_t number = 0;
    EXPECT_EQ(proxy->GetNumber(&number), sOk);
    EXPECT_EQ(number, fake.number);
    DiskPartitionLocation location;
    EXPECT_EQ(proxy->GetLocation(&location), sOk);
    EXPECT_EQ(location.FirstSector, fake.location.FirstSector);
    EXPECT_EQ(location.LastSector, fake.location.LastSector);

    // Nothing inside; the enumerator's own success code for its end passes through.
    iface_ptr_t<IObject> inner;
    ASSERT_EQ(proxy->EnumPartitions(inner.put()), sOk);
    ASSERT_TRUE(inner);
    EXPECT_EQ(As<IDiskPartitionEnumerator>(inner)->Peek(none.put()), sFalse);
    EXPECT_FALSE(none);

    iface_ptr_t<IObject> drive;
    ASSERT_EQ(proxy->GetLogicalDrive(drive.put()), sOk);
    ASSERT_TRUE(drive);
    types::vector_t<types::u16string_t> paths;
    EXPECT_EQ(As<ILogicalDrive>(drive)->GetPaths(&paths), sOk);
    EXPECT_EQ(Strings(paths), fake.drive->paths);
    iface_ptr_t<IObject> back;
    // Closes the ring: the drive's disk is the one the walk started from, now reached through
    // another proxy, and must read the same.
    ASSERT_EQ(As<ILogicalDrive>(drive)->GetPhysicalDisk(back.put()), sOk);
    ASSERT_TRUE(back);
    ExpectTheDisk(As<IPhysicalDisk>(back), disks_.disk);
  }
  EXPECT_EQ(As<IDiskPartitionEnumerator>(partitions)->Next(none.put()), kNoMoreItems);
  EXPECT_FALSE(none);
  // After both partitions were taken, Reset must reach the target's position, not just the proxy:
  // the Peek below has to give number 1 again.
  EXPECT_EQ(As<IDiskPartitionEnumerator>(partitions)->Reset(), sOk);
  iface_ptr_t<IObject> first;
  ASSERT_EQ(As<IDiskPartitionEnumerator>(partitions)->Peek(first.put()), sOk);
  std::uint32_t number = 0;
  EXPECT_EQ(As<IDiskPartition>(first)->GetNumber(&number), sOk);
  EXPECT_EQ(number, 1u);

  // Every stub made for the walk goes with its proxy.
  EXPECT_GT(control_->StubCount(), stubsBefore_);
  // The loop's proxies are already gone with their scope; these are the ones still alive, and
  // dropping them must bring the stub count back to the root's.
  first.reset();
  partitions.reset();
  disk.reset();
  peeked.reset();
  disks.reset();
  EXPECT_EQ(control_->StubCount(), stubsBefore_);
  // Shows that the flat run really made proxies through its own factory and did not fall through
  // to the map's.
  if (flat_) {
    EXPECT_GT(flat_->created.load(), 0);
  }
}

TEST_P(DiskObjectsTest, DrivesComeByEnumerationAndByName) {
  iface_ptr_t<IObject> drives;
  ASSERT_EQ(System()->EnumLogicalDrives(drives.put()), sOk);
  ASSERT_TRUE(drives);
  auto* enumerator = As<ILogicalDriveEnumerator>(drives);
  iface_ptr_t<IObject> drive;
  iface_ptr_t<IObject> same;
  // Two proxies for the first drive, one by Peek and one by Next; reading the information through
  // both must give the same values.
  ASSERT_EQ(enumerator->Peek(same.put()), sOk);
  ASSERT_EQ(enumerator->Next(drive.put()), sOk);
  LogicalDriveInfo info;
  EXPECT_EQ(As<ILogicalDrive>(drive)->GetInfo(&info), sOk);
  ExpectInfo(info, disks_.drives[0].info);
  LogicalDriveInfo again;
  EXPECT_EQ(As<ILogicalDrive>(same)->GetInfo(&again), sOk);
  ExpectInfo(again, disks_.drives[0].info);

  // The target's failure is the caller's result.
  iface_ptr_t<IObject> notReady;
  // Handing out the second drive succeeds, since being not ready shows in GetInfo alone and not in
  // the enumeration.
  ASSERT_EQ(enumerator->Next(notReady.put()), sOk);
  LogicalDriveInfo none;
  EXPECT_EQ(As<ILogicalDrive>(notReady)->GetInfo(&none), kNotReady);
  iface_ptr_t<IObject> end;
  // Both calls are made at the end, because Next must not move past it: the second one still finds
  // the same code.
  EXPECT_EQ(enumerator->Next(end.put()), kNoMoreItems);
  EXPECT_EQ(enumerator->Peek(end.put()), kNoMoreItems);
  EXPECT_FALSE(end);
  EXPECT_EQ(enumerator->Reset(), sOk);
  // A caller that wants no object: the object the target hands out anyway is let go again.
  EXPECT_EQ(enumerator->Peek(nullptr), sOk);
  // The fake answers a null pointer with eInvalidArgument, so the sOk above shows that it was
  // given a place to write to. The position has not moved, and Next still finds an object.
  EXPECT_EQ(enumerator->Next(end.put()), sOk);
  EXPECT_TRUE(end);

  // By any of its paths (non-ASCII included); an unknown name is the target's failure.
  iface_ptr_t<IObject> byName;
  ASSERT_EQ(System()->GetLogicalDrive(u"D:\\mnt\\donn\u00e9es\\", byName.put()), sOk);
  ASSERT_TRUE(byName);
  EXPECT_EQ(As<ILogicalDrive>(byName)->GetInfo(&info), sOk);
  EXPECT_EQ(info.SerialNumber, 0xDEADBEEFu);
  // Emptied before the lookup that fails, so the check after it speaks of that call and not of the
  // drive found earlier.
  byName.reset();
  EXPECT_EQ(System()->GetLogicalDrive(u"Z:\\", byName.put()), eNotFound);
  EXPECT_FALSE(byName);

  iface_ptr_t<IObject> disk;
  ASSERT_EQ(System()->GetPhysicalDisk(u"\\\\.\\PhysicalDrive3", disk.put()), sOk);
  ASSERT_TRUE(disk);
  ExpectTheDisk(As<IPhysicalDisk>(disk), disks_.disk);
  // Emptied for the same reason: the unknown disk name must leave nothing behind.
  disk.reset();
  EXPECT_EQ(System()->GetPhysicalDisk(u"\\\\.\\PhysicalDrive0", disk.put()), eNotFound);
  EXPECT_FALSE(disk);
}

}  // namespace
}  // namespace uvo::remoting::test
