// Each case finds the state folders CTest gave its process empty, or holding only what this
// process wrote, and leaves a file of its own in each. TEST_STATE_PROBE_FAIL=1 makes the cases
// fail once they wrote, so that a run leaves its folders behind.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr const char* kStateVariables[] = {"PAL_REGISTRY_DIR", "UVO_HOST_DATA_DIR", "PAL_PROTECT_MACHINE_DIR",
                                           "XDG_DATA_HOME",    "XDG_STATE_HOME",    "XDG_CONFIG_HOME",
                                           "XDG_CACHE_HOME"};

// What this process writes into the folders: another process's mark is state it shares.
const std::string& ProcessMark() {
  static const std::string mark = [] {
    std::random_device device;
    return std::to_string(device()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  return mark;
}

bool Inside(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

void CheckAndMark(std::string_view caseName) {
  std::set<fs::path> folders;
  for (const char* variable : kStateVariables) {
    SCOPED_TRACE(variable);
    const char* value = std::getenv(variable);
    ASSERT_NE(nullptr, value) << "CTest gave the test no " << variable;
    const fs::path folder(value);
    ASSERT_TRUE(folder.is_absolute()) << folder;
    EXPECT_TRUE(Inside(folder, TEST_STATE_BUILD_ROOT)) << folder << " is outside the build tree";
    EXPECT_TRUE(folders.insert(folder).second) << folder << " serves two variables";
    std::error_code error;
    fs::create_directories(folder, error);
    ASSERT_FALSE(error) << folder << ": " << error.message();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(ProcessMark(), text) << entry.path() << " was left by another run or case";
    }
    std::ofstream(folder / caseName) << ProcessMark();
  }
}

class TestStateProbe : public ::testing::TestWithParam<const char*> {};

TEST_P(TestStateProbe, FindsItsFoldersEmpty) {
  CheckAndMark(GetParam());
  const char* fail = std::getenv("TEST_STATE_PROBE_FAIL");
  if (fail != nullptr && std::string_view(fail) == "1") FAIL() << "failing on purpose, as asked";
}

// Two cases: CTest may run them as two tests, which must not share folders.
INSTANTIATE_TEST_SUITE_P(Cases, TestStateProbe, ::testing::Values("first", "second"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// CTest names these cases after their printed parameters, with the quotes, brackets, spaces and
// semicolons that CMake's lists and scripts take apart: each still gets its own folders.
INSTANTIATE_TEST_SUITE_P(PrintedNames, TestStateProbe, ::testing::Values("[::1]x", "]", "[", "two words", "a;b"));

}  // namespace
