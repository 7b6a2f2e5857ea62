// Digests computed ahead on other threads: what the asking thread takes equals what it would
// compute, and generate and verify of a many-file tree write, report and record exactly what one
// thread does.

#include "hash_ahead.h"
#include "check/value.h"
#include "openssl/sha256.h"
#include "truv/gost2012.h"
#include "utils/utils.h"

#include <component/uvo/system/file/file_io.h>
#include <component/uvo/text/conversion.h>

#include <thread_safety/thread_safety.h>

#include <gtest/gtest.h>

#include "support/program_driver.h"
#include "support/temp_directory.h"
#include "support/test_files.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace ostinel {
namespace {

using manifest::CheckType;
using test::Get;
using test::kManifestKey;
using test::ProgramRun;
using test::Put;

std::shared_ptr<IHash> HasherFor(CheckType type) {
  if (type == CheckType::Gost2012) return truv::GetGost2012(nullptr);
  return openssl::GetSha256();
}

uvo::types::byte_vector_t Digest(const std::string& path, CheckType type) {
  const uvo::types::u16string_t wide = uvo::text::MultiByteToWide(path);
  uvo::iface_ptr_t<uvo::IIO> io;
  EXPECT_TRUE(UVO_SUCCEEDED(uvo::CreateFileIO(wide.c_str(), uvo::file::kOpenRead, uvo::file::kOpenExisting, 0, io)));
  return HasherFor(type)->Calculate(*io);
}

manifest::Text Wide(const std::string& path) {
  return uvo::text::MultiByteToWide(path);
}

// The real hashers, counting what they computed, so that a test can wait until the workers are
// through: a digest is taken only from a worker that has taken it up.
class CountingHasher : public IHash {
 public:
  explicit CountingHasher(std::shared_ptr<IHash> inner) : inner_(std::move(inner)) {}
  uvo::types::byte_vector_t Calculate(uvo::IIO& stream) override {
    uvo::types::byte_vector_t digest = inner_->Calculate(stream);
    {
      tsa::Lock hold(mutex_);
      ++computed_;
    }
    changed_.notify_all();
    return digest;
  }
  void WaitFor(int computed) {
    tsa::UniqueLock hold(mutex_);
    changed_.wait(hold.native(), [&]() TSA_REQUIRES(mutex_) { return computed_ >= computed; });
  }

 private:
  const std::shared_ptr<IHash> inner_;
  tsa::Mutex mutex_;
  std::condition_variable changed_;
  int computed_ TSA_GUARDED_BY(mutex_) = 0;
};

// The two hashers, counting.
struct CountingHashers {
  std::shared_ptr<CountingHasher> gost = std::make_shared<CountingHasher>(HasherFor(CheckType::Gost2012));
  std::shared_ptr<CountingHasher> sha = std::make_shared<CountingHasher>(HasherFor(CheckType::Sha256));

  HashAhead::HasherFor For() const {
    return [gost = gost, sha = sha](CheckType type) -> std::shared_ptr<IHash> {
      if (type == CheckType::Gost2012) return gost;
      return sha;
    };
  }
};

// Contents of differing lengths, so that files finish out of order.
std::string Content(int i) {
  return std::string(static_cast<std::size_t>((i * 7919) % 70000), static_cast<char>('a' + i % 26));
}

// Files f0, f1 ... in `dir` with the contents above.
std::vector<std::string> PutFiles(const uvo::test::TempDirectory& dir, int count) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    files.push_back(dir.File("f" + std::to_string(i)));
    Put(files.back(), Content(i));
  }
  return files;
}

TEST(HashAhead, TakesWhatTheAskingThreadWouldComputeAndNothingItCannot) {
  uvo::test::TempDirectory dir;
  const std::vector<std::string> files = PutFiles(dir, 40);
  CountingHashers counted;
  auto& [gost, sha] = counted;
  HashAhead ahead(4, counted.For());
  for (const std::string& file : files) {
    ahead.Request(Wide(file), CheckType::Gost2012);
    ahead.Request(Wide(file), CheckType::Sha256);
    // Asked twice, computed and kept once.
    ahead.Request(Wide(file), CheckType::Gost2012);
  }
  gost->WaitFor(static_cast<int>(files.size()));
  sha->WaitFor(static_cast<int>(files.size()));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    for (const CheckType type : {CheckType::Gost2012, CheckType::Sha256}) {
      uvo::types::byte_vector_t taken;
      ASSERT_TRUE(ahead.Take(Wide(file), type, taken));
      EXPECT_TRUE(check::SameBytes(taken, Digest(file, type)));
      EXPECT_FALSE(ahead.Take(Wide(file), type, taken)) << "a digest is taken once";
    }
  }

  // Whatever was not requested, cannot be read, or is no hash is left to the asking thread.
  const std::string missing = dir.File("missing");
  const std::string variable = dir.File("%ROOT%");
  Put(variable, "named with a variable");
  ahead.Request(Wide(missing), CheckType::Gost2012);
  ahead.Request(Wide(files[0]), CheckType::Value);
  ahead.Request(Wide(files[0]), CheckType::Exists);
  ahead.Request(Wide(variable), {manifest::CheckInfo{CheckType::Gost2012, {}}});
  uvo::types::byte_vector_t taken{1, 2, 3};
  for (const auto& [path, type] : {std::pair{missing, CheckType::Gost2012}, std::pair{files[0], CheckType::Value},
                                   std::pair{files[0], CheckType::Exists}, std::pair{variable, CheckType::Gost2012},
                                   std::pair{files[1], CheckType::Sha256}}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ahead.Take(Wide(path), type, taken));
  }
  EXPECT_TRUE(check::SameBytes(taken, uvo::types::byte_vector_t{1, 2, 3})) << "left as it was";

  // Without workers nothing is computed ahead.
  HashAhead none(0, HasherFor);
  none.Request(Wide(files[0]), CheckType::Gost2012);
  EXPECT_FALSE(none.Take(Wide(files[0]), CheckType::Gost2012, taken));
}

TEST(HashAhead, ABatchHandsOverEveryRequestTheLastOnesWhenItEnds) {
  uvo::test::TempDirectory dir;
  // More than one hand-over's worth, and some left for the end.
  const std::vector<std::string> files = PutFiles(dir, 45);
  const std::string variable = dir.File("%ROOT%");
  Put(variable, "named with a variable");
  CountingHashers counted;
  auto& [gost, sha] = counted;
  HashAhead ahead(3, counted.For());
  const std::vector<manifest::CheckInfo> checks = {
      {CheckType::Gost2012, {}}, {CheckType::Value, {}}, {CheckType::Sha256, {}}, {CheckType::Gost2012, {}}};
  {
    HashAhead::Batch batch(ahead);
    for (const std::string& file : files) batch.Add(Wide(file), checks);
    batch.Add(Wide(variable), checks);
  }
  gost->WaitFor(static_cast<int>(files.size()));
  sha->WaitFor(static_cast<int>(files.size()));
  uvo::types::byte_vector_t taken;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    for (const CheckType type : {CheckType::Gost2012, CheckType::Sha256}) {
      ASSERT_TRUE(ahead.Take(Wide(file), type, taken));
      EXPECT_TRUE(check::SameBytes(taken, Digest(file, type)));
    }
    EXPECT_FALSE(ahead.Take(Wide(file), CheckType::Value, taken));
  }
  EXPECT_FALSE(ahead.Take(Wide(variable), CheckType::Gost2012, taken));
}

// A hasher that holds every computation until it is opened, so that a test knows a worker is busy,
// and keeps the digests it computed, in order.
class GatedHasher : public IHash {
 public:
  explicit GatedHasher(std::shared_ptr<IHash> inner) : inner_(std::move(inner)) {}
  uvo::types::byte_vector_t Calculate(uvo::IIO& stream) override {
    {
      tsa::UniqueLock hold(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(hold.native(), [&]() TSA_REQUIRES(mutex_) { return open_; });
    }
    uvo::types::byte_vector_t digest = inner_->Calculate(stream);
    {
      tsa::Lock hold(mutex_);
      computed_.push_back(digest);
    }
    changed_.notify_all();
    return digest;
  }
  void WaitStarted(int started) {
    tsa::UniqueLock hold(mutex_);
    changed_.wait(hold.native(), [&]() TSA_REQUIRES(mutex_) { return started_ >= started; });
  }
  // Until `digest` was computed; gives back what was computed up to then.
  std::vector<uvo::types::byte_vector_t> WaitComputed(const uvo::types::byte_vector_t& digest) {
    tsa::UniqueLock hold(mutex_);
    changed_.wait(hold.native(), [&]() TSA_REQUIRES(mutex_) {
      return std::any_of(computed_.begin(), computed_.end(),
                         [&](const uvo::types::byte_vector_t& one) { return check::SameBytes(one, digest); });
    });
    return computed_;
  }
  void Open() {
    {
      tsa::Lock hold(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  const std::shared_ptr<IHash> inner_;
  tsa::Mutex mutex_;
  std::condition_variable changed_;
  int started_ TSA_GUARDED_BY(mutex_) = 0;
  bool open_ TSA_GUARDED_BY(mutex_) = false;
  std::vector<uvo::types::byte_vector_t> computed_ TSA_GUARDED_BY(mutex_);
};

TEST(HashAhead, ATakeWaitsForTheRunningDigestAndTakesBackAQueuedOne) {
  uvo::test::TempDirectory dir;
  const std::vector<std::string> files = PutFiles(dir, 3);
  std::vector<uvo::types::byte_vector_t> expected;
  for (const std::string& file : files) expected.push_back(Digest(file, CheckType::Gost2012));
  const auto gated = std::make_shared<GatedHasher>(HasherFor(CheckType::Gost2012));
  HashAhead ahead(1, [gated](CheckType) -> std::shared_ptr<IHash> { return gated; });
  for (const std::string& file : files) ahead.Request(Wide(file), CheckType::Gost2012);
  // The one worker holds the first file; the others wait behind it.
  gated->WaitStarted(1);
  uvo::types::byte_vector_t taken;
  EXPECT_FALSE(ahead.Take(Wide(files[1]), CheckType::Gost2012, taken)) << "queued: the asker computes it";
  uvo::types::byte_vector_t running;
  bool tookRunning = false;
  std::thread taker([&] { tookRunning = ahead.Take(Wide(files[0]), CheckType::Gost2012, running); });
  gated->Open();
  taker.join();
  EXPECT_TRUE(tookRunning);
  EXPECT_TRUE(check::SameBytes(running, expected[0]));
  // The worker went on past the file taken back without computing it.
  const std::vector<uvo::types::byte_vector_t> computed = gated->WaitComputed(expected[2]);
  ASSERT_EQ(computed.size(), 2u);
  EXPECT_TRUE(check::SameBytes(computed[0], expected[0]));
  ASSERT_TRUE(ahead.Take(Wide(files[2]), CheckType::Gost2012, taken));
  EXPECT_TRUE(check::SameBytes(taken, expected[2]));
}

TEST(HashAhead, RacingTakesGetTheRightDigestOrLeaveItToTheAsker) {
  uvo::test::TempDirectory dir;
  const std::vector<std::string> files = PutFiles(dir, 120);
  std::vector<uvo::types::byte_vector_t> expected;
  for (const std::string& file : files) expected.push_back(Digest(file, CheckType::Sha256));
  const auto forward = [](std::size_t i, std::size_t) { return i; };
  const auto backward = [](std::size_t i, std::size_t n) { return n - 1 - i; };
  // Even positions first, then odd ones: some are queued, some running, some done when asked.
  const auto split = [](std::size_t i, std::size_t n) { return i < (n + 1) / 2 ? 2 * i : 2 * (i - (n + 1) / 2) + 1; };
  struct Case {
    const char* name;
    std::function<std::size_t(std::size_t, std::size_t)> order;
    std::size_t workers;
  };
  const Case cases[] = {{"forward, one worker", forward, 1},   {"forward, many workers", forward, 6},
                        {"backward, one worker", backward, 1}, {"backward, many workers", backward, 6},
                        {"split, two workers", split, 2},      {"split, many workers", split, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 5; ++round) {
      HashAhead ahead(c.workers, HasherFor);
      {
        HashAhead::Batch batch(ahead);
        for (const std::string& file : files) batch.Add(Wide(file), {manifest::CheckInfo{CheckType::Sha256, {}}});
      }
      for (std::size_t i = 0; i < files.size(); ++i) {
        const std::size_t at = c.order(i, files.size());
        uvo::types::byte_vector_t taken;
        if (ahead.Take(Wide(files[at]), CheckType::Sha256, taken)) {
          ASSERT_TRUE(check::SameBytes(taken, expected[at])) << files[at];
        }
        ASSERT_FALSE(ahead.Take(Wide(files[at]), CheckType::Sha256, taken)) << "a digest is taken once";
      }
    }
  }
}

// Runs the program on one processor: it then hashes everything on its own thread.
ProgramRun OnOneProcessor(const std::vector<std::string>& arguments) {
  cpu_set_t all;
  EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  ProgramRun run = test::RunOstinel(arguments);
  EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  return run;
}

std::string WithoutTime(const std::string& manifest) {
  return std::regex_replace(manifest, std::regex("generationDateTime=\"[^\"]*\""), "generationDateTime=\"\"");
}

// The output without the time and thread of its trace lines, and with one manifest name.
std::string Output(const std::string& text) {
  const std::string untimed = std::regex_replace(text, std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d+ 0x[0-9a-f]+ "), "");
  return std::regex_replace(untimed, std::regex("(one|many)\\.xml"), "m.xml");
}

TEST(HashAheadProgram, GenerateAndVerifyOfAManyFileTreeMatchOneThreadByteForByte) {
  if (HashAhead::UsableProcessors() < 2) GTEST_SKIP() << "one processor: nothing is hashed ahead";
  uvo::test::TempDirectory dir;
  for (int i = 0; i < 600; ++i) {
    const std::string folder = dir.File("tree/part" + std::to_string(i % 6) + (i % 4 == 0 ? "/deeper" : ""));
    std::filesystem::create_directories(folder);
    Put(folder + "/file" + std::to_string(i), Content(i));
  }
  // A file ahead of its turn fails alike: a pipe is refused without being read.
  ASSERT_EQ(::mkfifo(dir.File("tree/part1/pipe").c_str(), 0600), 0);
  Put(dir.File("top.txt"), Content(3));
  const std::string tree = utils::ToNarrow(Wide(dir.File("tree")));
  const std::string top = utils::ToNarrow(Wide(dir.File("top.txt")));
  const std::string config = dir.File("c.xml");
  const std::string one = dir.File("one.xml");
  const std::string many = dir.File("many.xml");
  // Configured checks of a file listed on its own and of one inside the tree, beside the default.
  Put(config, "<Config><Manifest><File path=\"" + top +
                  "\"><Check type=\"Sha256\"/><Check type=\"Gost2012\"/></File><Files path=\"" + tree +
                  "\" isRecursive=\"true\"><File path=\"part2\\file2\"><Check type=\"Sha256\"/></File></Files>"
                  "</Manifest></Config>");

  // With the pipe the tree fails and no manifest is written; without it, it is.
  ProgramRun single = OnOneProcessor({"-g", "-V", "-c", config, "-m", one});
  ProgramRun parallel = test::RunOstinel({"-g", "-V", "-c", config, "-m", one});
  EXPECT_EQ(single.exitCode, 1) << single.err;
  EXPECT_EQ(parallel.exitCode, single.exitCode);
  EXPECT_EQ(Output(parallel.out), Output(single.out));
  EXPECT_EQ(Output(parallel.err), Output(single.err));
  ASSERT_NE(single.err.find("pipe failed"), std::string::npos) << single.err;

  std::filesystem::remove(dir.File("tree/part1/pipe"));
  single = OnOneProcessor({"-g", "-V", "-c", config, "-m", one});
  ASSERT_EQ(single.exitCode, 0) << single.err;
  parallel = test::RunOstinel({"-g", "-V", "-c", config, "-m", many});
  ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
  EXPECT_EQ(Output(parallel.out), Output(single.out));
  EXPECT_EQ(Output(parallel.err), Output(single.err));
  EXPECT_EQ(WithoutTime(Get(many)), WithoutTime(Get(one)));

  if (!std::filesystem::exists(kManifestKey)) GTEST_SKIP() << "this build has no manifest key: " << kManifestKey;
  const ProgramRun signed_ = test::RunProcess(OSTINEL_SIGNING_KIT, {"sign", kManifestKey, one});
  ASSERT_EQ(signed_.exitCode, 0) << signed_.out << signed_.err;
  // Changed, shortened and removed files fail their items, in the manifest's order.
  Put(dir.File("tree/part0/file0"), "changed");
  Put(dir.File("tree/part3/file3"), "");
  std::filesystem::remove(dir.File("tree/part5/file5"));
  Put(dir.File("top.txt"), "changed too");
  single = OnOneProcessor({"-v", "-V", "-m", one});
  parallel = test::RunOstinel({"-v", "-V", "-m", one});
  EXPECT_EQ(single.exitCode, 1) << single.err;
  EXPECT_EQ(parallel.exitCode, single.exitCode);
  EXPECT_EQ(Output(parallel.out), Output(single.out));
  EXPECT_EQ(Output(parallel.err), Output(single.err));
  EXPECT_NE(single.err.find("file5"), std::string::npos) << single.err;
}

}  // namespace
}  // namespace ostinel
