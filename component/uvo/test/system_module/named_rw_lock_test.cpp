/*
 * Exercises named read/write locks on real files in a temporary directory, and the path services
 * that decide where those files go. The fixture registers an allocator, a tracer, a folder
 * provider and a path expander in a locator, and lock creation is handed that locator and a name.
 * Tests then compare result codes and trace texts, and use a separate probe handle to see how the
 * file is locked from outside. Contention is played out against a forked child and a second
 * thread, with pipes and an event fixing the order of steps. The last two tests use the path
 * services without the fixture.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/host_paths.h>
#include <component/uvo/system/sync/named_rw_lock.h>
#include <host_services/host_paths.h>
#include <support/scoped_environment.h>
#include <support/stack_object.h>
#include <support/temp_directory.h>
#include <support/test_services.h>

#include <pal/test_file_locks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using uvo::iface_ptr_t;
using uvo::result_t;
using uvo::sync::INamedReadWriteLock;

// Goes through a filesystem path to turn narrow text into the UTF-16 that the path services take.
std::u16string Wide(const std::string& text) {
  return std::filesystem::path(text).u16string();
}

// A folder provider with a fixed answer, for the answers the stand-in never gives.
class FixedFolderProvider final : public uvo::test::StackObject<uvo::IFolderProvider> {
 public:
  FixedFolderProvider(std::u16string folder, result_t result) : folder_(std::move(folder)), result_(result) {}
  result_t GetFolder(uvo::types::u16string_t* folder) override {
    // The folder is filled in even when the result is a failure, so a caller that ignored the
    // result would carry on with a usable path.
    folder->assign(std::u16string_view(folder_));
    return result_;
  }

 private:
  std::u16string folder_;
  result_t result_;
};

class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    ASSERT_EQ(host_services::CreateHostPaths(Wide(dir_.Path()).c_str(), hostPaths_.put()), uvo::sOk);
    // Provider and expander come from the same object, so by default both lead to the temporary
    // directory. Tests that need to tell them apart replace one of them.
    ASSERT_EQ(hostPaths_->QueryInterface(uvo::IFolderProvider::Iid, folders_.put_void()), uvo::sOk);
    ASSERT_EQ(hostPaths_->QueryInterface(uvo::IPathVariableExpander::Iid, expander_.put_void()), uvo::sOk);
    locator_.Set(uvo::IFolderProvider::Iid, folders_.get());
    locator_.Set(uvo::IPathVariableExpander::Iid, expander_.get());
  }

  // Hands the result back instead of asserting on it, so that tests can expect failures too.
  result_t Create(const char16_t* name, iface_ptr_t<INamedReadWriteLock>& lock) {
    return uvo::sync::CreateNamedReadWriteLock(&locator_, name, lock.put());
  }

  // A handle of its own on a lock file, to see from outside who holds it.
  HANDLE OpenProbe(const std::string& name) const {
    // OPEN_EXISTING makes the probe depend on a lock having been created under this name first.
    // Otherwise the handle is invalid, which callers check before probing.
    return CreateFileW(dir_.WideFile("uvo_lock_" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }
  // 0 when the first byte could be locked now (and was let go again), else the Windows error.
  static DWORD Probe(HANDLE probe, DWORD flags) { return pal::test::ProbeFileLock(probe, flags, 0, 1); }

  std::vector<std::string> Traces() const { return tracer_.Texts(); }

  // Members are destroyed in reverse order, so the interface pointers below let go of their
  // objects while the locator, tracer, allocator and directory still exist.
  uvo::test::TempDirectory dir_;
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  iface_ptr_t<uvo::IObject> hostPaths_;
  iface_ptr_t<uvo::IFolderProvider> folders_;
  iface_ptr_t<uvo::IPathVariableExpander> expander_;
};

// Closes the test's pipe ends and never leaves the child behind, also when an assertion fails.
struct ChildProcess {
  pid_t pid = -1;
  // In each pair, index 0 is the read end and index 1 the write end. A value of -1 means not open,
  // and the destructor skips it.
  int toChild[2] = {-1, -1};
  int fromChild[2] = {-1, -1};

  ~ChildProcess() {
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) {
      if (fd >= 0) ::close(fd);
    }
    // Only a positive pid names a single child: kill with 0 would signal the whole process group,
    // and with -1 every process it may reach. The wait after the kill keeps the child from staying
    // behind as a zombie.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  bool Send(char byte) const { return ::write(toChild[1], &byte, 1) == 1; }
  // Blocks until the child writes a byte. A child that died gives '\0' instead of a hang, but only
  // once the parent has closed its own copy of the write end, because a read sees the end of a
  // pipe only when no writer is left.
  char Receive() const {
    char byte = 0;
    return ::read(fromChild[0], &byte, 1) == 1 ? byte : '\0';
  }
  bool HasSaidMore() const {
    pollfd ready{fromChild[0], POLLIN, 0};
    // The zero timeout makes this a look without waiting. A closed pipe or a failed poll is
    // non-zero as well, so a child that ended early also counts as having said more.
    return ::poll(&ready, 1, 0) != 0;
  }
  int Wait() {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, 0);
    // The child has been reaped and its pid may be reused, so the destructor must no longer signal
    // it.
    pid = -1;
    // An end by signal or a failed wait gives -1, which differs from the child's own exit codes, 0
    // and 10 to 14.
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(NamedLockTest, AWriterInAnotherProcessWaitsUntilEveryReaderHasUnlocked) {
  iface_ptr_t<INamedReadWriteLock> firstReader;
  iface_ptr_t<INamedReadWriteLock> secondReader;
  iface_ptr_t<INamedReadWriteLock> writer;
  ASSERT_EQ(Create(u"shared", firstReader), uvo::sOk);
  ASSERT_EQ(Create(u"shared", secondReader), uvo::sOk);
  ASSERT_EQ(Create(u"shared", writer), uvo::sOk);
  HANDLE probe = OpenProbe("shared");
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  ASSERT_EQ(firstReader->LockRead(), uvo::sOk);
  ASSERT_EQ(secondReader->LockRead(), uvo::sOk);
  EXPECT_EQ(Probe(probe, LOCKFILE_EXCLUSIVE_LOCK), ERROR_LOCK_VIOLATION);

  // The child only locks and unlocks the writer made here, which has file handles of its own.
  tracer_.SetMaxLevel(uvo::trace::LevelInfo);
  ChildProcess child;
  ASSERT_EQ(::pipe(child.toChild), 0);
  ASSERT_EQ(::pipe(child.fromChild), 0);
  child.pid = ::fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    ::close(child.toChild[1]);
    // The child leaves through _exit on each path, so it runs neither the test framework nor the
    // destructors it inherited from the parent. Each failing step has its own exit code, which
    // Wait reports to the parent.
    char byte = 'w';
    if (::write(child.fromChild[1], &byte, 1) != 1) ::_exit(10);
    if (writer->LockWrite() != uvo::sOk) ::_exit(11);
    byte = 'l';
    if (::write(child.fromChild[1], &byte, 1) != 1) ::_exit(12);
    if (::read(child.toChild[0], &byte, 1) != 1) ::_exit(13);
    ::_exit(writer->Unlock() == uvo::sOk ? 0 : 14);
  }
  ::close(std::exchange(child.toChild[0], -1));
  ::close(std::exchange(child.fromChild[1], -1));

  // This byte is sent before LockWrite is called, so it tells that the child is about to ask for
  // the lock, not that it is already waiting.
  ASSERT_EQ(child.Receive(), 'w');
  ASSERT_EQ(firstReader->Unlock(), uvo::sOk);
  // One reader is left: no writer can hold the file, so other readers still get in.
  EXPECT_EQ(Probe(probe, 0), 0u);
  // The child writes 'l' only after LockWrite has returned, so silence here means that the writer
  // has not got in.
  EXPECT_FALSE(child.HasSaidMore());
  ASSERT_EQ(secondReader->Unlock(), uvo::sOk);

  ASSERT_EQ(child.Receive(), 'l');
  // Even a shared request fails now, so the child's hold is exclusive. The child keeps it until it
  // receives a byte, so this probe cannot race with the unlock.
  EXPECT_EQ(Probe(probe, 0), ERROR_LOCK_VIOLATION);
  ASSERT_TRUE(child.Send('u'));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Probe(probe, LOCKFILE_EXCLUSIVE_LOCK), 0u);
  CloseHandle(probe);
}

// The readers count goes 1, 2, 1, 0, and the file stays locked from the first LockRead to the last
// Unlock.
TEST_F(NamedLockTest, ReadersOfOneObjectShareOneFileLock) {
  iface_ptr_t<INamedReadWriteLock> lock;
  ASSERT_EQ(Create(u"counted", lock), uvo::sOk);
  HANDLE probe = OpenProbe("counted");
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);

  ASSERT_EQ(lock->LockRead(), uvo::sOk);
  ASSERT_EQ(lock->LockRead(), uvo::sOk);
  ASSERT_EQ(lock->Unlock(), uvo::sOk);
  // One of two readers is left. The exclusive request fails and the shared one succeeds, so the
  // file is still held, and held as a reader.
  EXPECT_EQ(Probe(probe, LOCKFILE_EXCLUSIVE_LOCK), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(Probe(probe, 0), 0u);
  ASSERT_EQ(lock->Unlock(), uvo::sOk);
  EXPECT_EQ(Probe(probe, LOCKFILE_EXCLUSIVE_LOCK), 0u);

  // The texts are compared whole, spelling included, so a change of wording in the lock's traces
  // has to be made here too.
  const std::vector<std::string> expected{
      "nrwl\tFirst read lock aquired for 'counted'",
      "nrwl\tAnother read lock aquired for 'counted', readers count = 2",
      "nrwl\tRead lock released for 'counted', readers count = 1",
      "nrwl\tLast read lock released for 'counted'",
  };
  EXPECT_EQ(Traces(), expected);
  for (const auto& line : tracer_.Lines()) EXPECT_EQ(line.level, uvo::trace::LevelDebug);
  CloseHandle(probe);
}

TEST_F(NamedLockTest, AWriterExcludesReadersOfItsOwnProcessUntilItUnlocks) {
  iface_ptr_t<INamedReadWriteLock> writer;
  iface_ptr_t<INamedReadWriteLock> reader;
  ASSERT_EQ(Create(u"local", writer), uvo::sOk);
  ASSERT_EQ(Create(u"local", reader), uvo::sOk);
  HANDLE probe = OpenProbe("local");
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  ASSERT_EQ(writer->LockWrite(), uvo::sOk);

  // Shared by both threads without a lock of its own. The main thread reads foreignUnlock only
  // after the event and locked only after the thread has ended, so each is written before it is
  // read.
  struct Waiter {
    INamedReadWriteLock* writer;
    INamedReadWriteLock* reader;
    HANDLE started;
    // Both results start at a value the test does not expect, so a step that never ran cannot pass
    // as a success.
    result_t foreignUnlock;
    result_t locked;
  } waiter{writer.get(), reader.get(), CreateEventW(nullptr, TRUE, FALSE, nullptr), uvo::sOk, uvo::eUnexpected};
  ASSERT_NE(waiter.started, nullptr);
  const auto run = [](void* context) -> unsigned {
    auto* self = static_cast<Waiter*>(context);
    // Only the writing thread releases the write lock.
    self->foreignUnlock = self->writer->Unlock();
    // Has to come before LockRead, which blocks until the main thread unlocks. The main thread
    // waits for this event first, so signalling later would leave both waiting forever.
    SetEvent(self->started);
    self->locked = self->reader->LockRead();
    return 0;
  };
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, run, &waiter, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(waiter.started, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(waiter.foreignUnlock, uvo::eInvalidState);
  // The refused unlock from the other thread left the write lock in place.
  EXPECT_EQ(Probe(probe, 0), ERROR_LOCK_VIOLATION);
  ASSERT_EQ(writer->Unlock(), uvo::sOk);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(waiter.locked, uvo::sOk);
  // The reading thread has ended, yet its read lock is still held: it belongs to the object and
  // not to the thread. That is why the main thread can release it in the next step, unlike a write
  // lock.
  EXPECT_EQ(Probe(probe, LOCKFILE_EXCLUSIVE_LOCK), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(reader->Unlock(), uvo::sOk);
  CloseHandle(thread);
  CloseHandle(waiter.started);
  CloseHandle(probe);

  const std::vector<std::string> expected{
      "nrwl\tWrite lock aquired for 'local'",
      "nrwl\tWrite lock released for 'local'",
      "nrwl\tFirst read lock aquired for 'local'",
      "nrwl\tLast read lock released for 'local'",
  };
  // The reader may trace its lock before the writer traces the release that let it in.
  const std::vector<std::string> traces = Traces();
  // The sizes must agree first, because the permutation check below takes the length of the
  // expected list from the traces.
  ASSERT_EQ(traces.size(), expected.size());
  EXPECT_EQ(traces.front(), expected.front());
  EXPECT_EQ(traces.back(), expected.back());
  EXPECT_TRUE(std::is_permutation(traces.begin(), traces.end(), expected.begin())) << ::testing::PrintToString(traces);
}

TEST_F(NamedLockTest, UnlockWithoutALockChangesNothing) {
  iface_ptr_t<INamedReadWriteLock> lock;
  ASSERT_EQ(Create(u"unpaired", lock), uvo::sOk);
  EXPECT_EQ(lock->Unlock(), uvo::eInvalidState);
  ASSERT_EQ(lock->LockRead(), uvo::sOk);
  ASSERT_EQ(lock->Unlock(), uvo::sOk);
  // The pair above brought the count back to zero, so a further unlock is refused just as it was
  // on the fresh object.
  EXPECT_EQ(lock->Unlock(), uvo::eInvalidState);
  // Drops the earlier traces so that the comparison below sees only the next lock.
  tracer_.Clear();
  // The count never went below zero: the next reader is the first again and holds the file.
  ASSERT_EQ(lock->LockRead(), uvo::sOk);
  EXPECT_EQ(Traces(), std::vector<std::string>{"nrwl\tFirst read lock aquired for 'unpaired'"});
  HANDLE probe = OpenProbe("unpaired");
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Probe(probe, LOCKFILE_EXCLUSIVE_LOCK), ERROR_LOCK_VIOLATION);
  ASSERT_EQ(lock->Unlock(), uvo::sOk);
  CloseHandle(probe);
}

TEST_F(NamedLockTest, SlotsThreeAndFiveAreNotImplementedAndOnlyItsOwnIdsAnswer) {
  iface_ptr_t<INamedReadWriteLock> lock;
  ASSERT_EQ(Create(u"slots", lock), uvo::sOk);
  // Called by slot number, as another module's caller does.
  using Slot = result_t (*)(INamedReadWriteLock*);
  // The first word of the object is read as the pointer to its table of virtual functions. This
  // ties the test to the order in which the interface declares its methods: moving one changes
  // what a slot calls.
  Slot* const slots = *reinterpret_cast<Slot**>(lock.get());
  EXPECT_EQ(slots[3](lock.get()), uvo::eNotImplemented);
  EXPECT_EQ(slots[5](lock.get()), uvo::eNotImplemented);
  EXPECT_EQ(slots[7](lock.get()), uvo::eInvalidState);  // Unlock, with nothing held
  EXPECT_TRUE(Traces().empty());

  // Both ids must give the very same pointer. Each successful query is paired with a Release so
  // that the count stays balanced.
  for (const uvo::iid_t iid : {uvo::iid_t{0}, INamedReadWriteLock::Iid}) {
    void* answer = nullptr;
    ASSERT_EQ(lock->QueryInterface(iid, &answer), uvo::sOk);
    EXPECT_EQ(answer, static_cast<void*>(lock.get()));
    lock->Release();
  }
  // Starts as a non-null pointer, its own address, so that the null check below proves the failed
  // query cleared it.
  void* answer = &answer;
  EXPECT_EQ(lock->QueryInterface(uvo::IFolderProvider::Iid, &answer), uvo::eNoInterface);
  EXPECT_EQ(answer, nullptr);
}

TEST_F(NamedLockTest, ANameIsOneFileNameInTheDataFolder) {
  struct Case {
    const char16_t* name;
    result_t expected;
  };
  // Either kind of slash is refused wherever it stands. Two dots without a slash are plain text
  // after the prefix, giving the file uvo_lock_.. inside the folder.
  for (const Case& c : {Case{nullptr, uvo::eInvalidArgument}, Case{u"a\\b", uvo::eInvalidArgument},
                        Case{u"a/b", uvo::eInvalidArgument}, Case{u"..\\escape", uvo::eInvalidArgument},
                        Case{u"/etc/x", uvo::eInvalidArgument}, Case{u"plain name.1", uvo::sOk},
                        Case{u"..", uvo::sOk}, Case{u"", uvo::sOk}}) {
    // A null name cannot be turned into a path, so it gets a label of its own.
    SCOPED_TRACE(c.name == nullptr ? std::string("(null)") : std::filesystem::path(c.name).string());
    iface_ptr_t<INamedReadWriteLock> lock;
    EXPECT_EQ(Create(c.name, lock), c.expected);
    EXPECT_EQ(lock.get() == nullptr, c.expected != uvo::sOk);
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) files.push_back(entry.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  // Comparing the whole list also shows that the refused names left no file behind.
  EXPECT_EQ(files, (std::vector<std::string>{"uvo_lock_", "uvo_lock_..", "uvo_lock_plain name.1"}));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() + "/../escape"));
}

TEST_F(NamedLockTest, TheDataFolderComesFromTheProviderElseFromExpandingData) {
  uvo::test::TempDirectory other;
  iface_ptr_t<uvo::IObject> otherPaths;
  ASSERT_EQ(host_services::CreateHostPaths((Wide(other.Path()) + u"/").c_str(), otherPaths.put()), uvo::sOk);
  iface_ptr_t<uvo::IPathVariableExpander> otherExpander;
  ASSERT_EQ(otherPaths->QueryInterface(uvo::IPathVariableExpander::Iid, otherExpander.put_void()), uvo::sOk);

  iface_ptr_t<INamedReadWriteLock> lock;
  // The provider still points to the first directory and the expander now to the second, so the
  // place where the file appears tells which of them was asked.
  locator_.Set(uvo::IPathVariableExpander::Iid, otherExpander.get());
  ASSERT_EQ(Create(u"provided", lock), uvo::sOk);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("uvo_lock_provided")));

  // Without a provider, creation falls back to the expander, and the file lands in the second
  // directory.
  locator_.Remove(uvo::IFolderProvider::Iid);
  ASSERT_EQ(Create(u"expanded", lock), uvo::sOk);
  EXPECT_TRUE(std::filesystem::exists(other.File("uvo_lock_expanded")));

  locator_.Remove(uvo::IPathVariableExpander::Iid);
  EXPECT_EQ(Create(u"nowhere", lock), uvo::eNoInterface);
  // The pointer held the previous lock before this call, so a failed creation must leave it null
  // and not keep the old object.
  EXPECT_EQ(lock.get(), nullptr);
}

TEST_F(NamedLockTest, FolderFailuresEndTheCreation) {
  struct Case {
    const char* what;
    std::u16string folder;
    result_t answer;
    result_t expected;
  };
  const std::u16string missing = Wide(dir_.File("missing"));
  // The first case pairs a usable folder with a failure code, so it passes only if the code is
  // checked before the folder is used. That code is passed on unchanged.
  for (const Case& c : {Case{"provider fails", u"/tmp", uvo::eUnexpected, uvo::eUnexpected},
                        Case{"empty folder", u"", uvo::sOk, uvo::ePathNotFound},
                        Case{"missing folder", missing, uvo::sOk, uvo::ePathNotFound}}) {
    SCOPED_TRACE(c.what);
    FixedFolderProvider provider(c.folder, c.answer);
    locator_.Set(uvo::IFolderProvider::Iid, static_cast<uvo::IFolderProvider*>(&provider));
    iface_ptr_t<INamedReadWriteLock> lock;
    EXPECT_EQ(Create(u"x", lock), c.expected);
    EXPECT_EQ(lock.get(), nullptr);
    // The provider lives on the stack, so creation must have given back any reference it took
    // before this iteration ends.
    EXPECT_EQ(provider.RefCount(), 1);
    // Puts the fixture's provider back before the local one is destroyed, so the locator is not
    // left with a pointer to a dead object.
    locator_.Set(uvo::IFolderProvider::Iid, folders_.get());
  }
  // A lock file would turn up in one of these places if creation had gone on with the folder from
  // the first or second case.
  EXPECT_FALSE(std::filesystem::exists("/uvo_lock_x"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/uvo_lock_x"));
  // The failed creations must have returned all the memory they took from the allocator.
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
}

// The stand-in for the host's folder services.
TEST(HostPaths, ExpandsDataAndKeepsOtherVariables) {
  iface_ptr_t<uvo::IObject> paths;
  ASSERT_EQ(host_services::CreateHostPaths(u"/srv/data", paths.put()), uvo::sOk);
  iface_ptr_t<uvo::IPathVariableExpander> expander;
  ASSERT_EQ(paths->QueryInterface(uvo::IPathVariableExpander::Iid, expander.put_void()), uvo::sOk);
  struct Case {
    const char16_t* text;
    const char16_t* expanded;
    result_t result;
  };
  // Variable names match in any letter case. In %Temp%%Data% only the second variable is known, so
  // the first stays as written and the result is sFalse instead of sOk. A lone percent sign is
  // kept and gives sFalse too.
  for (const Case& c : {Case{u"%Data%", u"/srv/data", uvo::sOk}, Case{u"%DATA%\\f", u"/srv/data\\f", uvo::sOk},
                        Case{u"%Temp%%Data%", u"%Temp%/srv/data", uvo::sFalse},
                        Case{u"100%", u"100%", uvo::sFalse}, Case{u"", u"", uvo::sOk}}) {
    uvo::types::u16string_t expanded;
    EXPECT_EQ(expander->Expand(c.text, &expanded), c.result);
    EXPECT_EQ(expanded.view(), std::u16string_view(c.expanded));
  }
  iface_ptr_t<uvo::IFolderProvider> folders;
  ASSERT_EQ(paths->QueryInterface(uvo::IFolderProvider::Iid, folders.put_void()), uvo::sOk);
  uvo::types::u16string_t folder;
  ASSERT_EQ(folders->GetFolder(&folder), uvo::sOk);
  EXPECT_EQ(folder.view(), u"/srv/data");
  iface_ptr_t<uvo::IObject> empty;
  EXPECT_EQ(host_services::CreateHostPaths(u"", empty.put()), uvo::eInvalidArgument);
}

TEST(HostPaths, TheDefaultFolderIsChosenByTheEnvironmentAndCreatedPrivate) {
  uvo::test::TempDirectory dir;
  {
    // The inner block ends this override before the second half of the test. Neither a nor a/b
    // exists yet, so both levels have to be created.
    uvo::test::ScopedEnvironmentVariable chosen(host_services::kDataFolderVariable, dir.File("a/b"));
    std::u16string folder;
    ASSERT_EQ(host_services::PrepareDefaultDataFolder(folder), uvo::sOk);
    EXPECT_EQ(folder, Wide(dir.File("a/b")));
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("a/b").c_str(), &info), 0);
    // The mask leaves only the permission bits: 0700 gives the owner full access and group and
    // others none.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  uvo::test::ScopedEnvironmentVariable unset(host_services::kDataFolderVariable, "");
  uvo::test::ScopedEnvironmentVariable data("XDG_DATA_HOME", dir.Path());
  std::u16string folder;
  // With no folder named by the first variable, the choice falls to a subfolder of XDG_DATA_HOME,
  // which must exist afterwards.
  ASSERT_EQ(host_services::PrepareDefaultDataFolder(folder), uvo::sOk);
  EXPECT_EQ(folder, Wide(dir.File("jyvex-host")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("jyvex-host")));
}

}  // namespace
