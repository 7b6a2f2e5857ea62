// The component filter, and the whole chain built on the host's services module from the plug-in's
// folder.

#include <product_components/trace_helpers/module_object.h>
#include <product_components/trace_helpers/os_product_name.h>
#include <product_components/trace_helpers/tracer_configuration.h>

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <pal/scoped_environment.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include "support/framework_root.h"
#include "support/recording_channel.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using product::helpers::ComponentsFilteringChannelWrapper;
using uvo::iface_ptr_t;

// Tests the component filter alone over a recording channel, then ConfigureTracer with a real
// services module and a trace file. In the filter tests, RecordOf makes a record over a text, Wrap
// puts the filter around the inner channel, and the inner channel's records show what got through.
// RecordOf copies nothing, so the text must outlive the record. The fixture loads the module,
// creates the tracer from it, and reads the file back only after releasing the tracer. Checks that
// need a live tracer, such as Level, therefore come before FileLines or FileText.
uvo::tracer::TraceRecord RecordOf(const std::string& text) {
  uvo::tracer::TraceRecord record{};
  record.textBegin = text.data();
  record.textEnd = text.data() + text.size();
  record.messageBegin = record.textBegin;
  record.messageEnd = record.textEnd;
  record.level = 600;
  return record;
}

// The wrapper is returned holding its single reference. Callers declare the inner channel first,
// so that it is destroyed after the wrapper that points to it.
iface_ptr_t<ComponentsFilteringChannelWrapper> Wrap(uvo::tracer::IChannel* inner, std::uint32_t level) {
  iface_ptr_t<ComponentsFilteringChannelWrapper> wrapper(new ComponentsFilteringChannelWrapper(inner));
  EXPECT_EQ(wrapper->SetLevel(level), uvo::sOk);
  return wrapper;
}

TEST(ComponentsFilteringChannel, DropsRemotingAndKernelLinesBelowNineHundred) {
  struct Case {
    std::string text;
    bool droppedBelow900;
  };
  // A line is dropped only for the exact lower-case prefix with its tab at the very start: "krn"
  // without a tab, "KRN\t", a leading space and "rmt " with a space all pass. An empty text passes
  // too.
  const Case cases[] = {
      {std::string("rmt\tcall done"), true},
      {std::string("krn\tstarted"), true},
      {std::string("krn\t"), true},
      {std::string("krn"), false},
      {std::string("KRN\tstarted"), false},
      {std::string(" krn\tstarted"), false},
      {std::string("rmt "), false},
      {std::string("ADM\tloaded"), false},
      {std::string(), false},
  };
  // These are levels of the filter, while the records stay at level 600. The pair 899 and 900
  // marks the border: up to 899 six of the nine lines get through, from 900 on all nine.
  for (std::uint32_t level : {0u, 600u, 899u, 900u, 1000u, 0xFFFFFFFFu}) {
    uvo::test::RecordingChannel inner;
    iface_ptr_t<ComponentsFilteringChannelWrapper> wrapper = Wrap(&inner, level);
    std::size_t expected = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << level << " " << c.text);
      const uvo::tracer::TraceRecord record = RecordOf(c.text);
      // A dropped line is answered with success too, so the caller cannot tell it from a written
      // one; only the inner channel's count shows the difference.
      EXPECT_EQ(wrapper->Write(&record), uvo::sOk);
      if (!(c.droppedBelow900 && level < 900)) ++expected;
      EXPECT_EQ(inner.Records().size(), expected);
    }
  }
}

TEST(ComponentsFilteringChannel, ForwardedLinesAnswerWhatTheInnerChannelAnswers) {
  uvo::test::RecordingChannel inner;
  iface_ptr_t<ComponentsFilteringChannelWrapper> wrapper = Wrap(&inner, 600);
  const std::string text = "gui\tpage";
  const uvo::tracer::TraceRecord record = RecordOf(text);
  // The answers include a success code other than sOk and two more codes, so a filter that reduced
  // them to plain success or failure would be noticed.
  for (uvo::result_t answer : {uvo::sFalse, uvo::eAccessDenied, uvo::MakeResult(0x80020226)}) {
    inner.Answer(answer);
    EXPECT_EQ(wrapper->Write(&record), answer);
  }
  EXPECT_EQ(inner.Records().size(), 3u);
}

TEST(ComponentsFilteringChannel, InterfacesReferencesAndLiveCount) {
  const std::int32_t before = uvo::detail::ModuleLockCount();
  uvo::test::RecordingChannel inner;
  {
    iface_ptr_t<ComponentsFilteringChannelWrapper> wrapper = Wrap(&inner, 600);
    // The count rises by one for the wrapper alone. The recording channel adds nothing, since the
    // count is back at its start while that channel still lives.
    EXPECT_EQ(uvo::detail::ModuleLockCount(), before + 1);
    for (uvo::iid_t iid : {uvo::IObject::Iid, uvo::tracer::IChannel::Iid}) {
      void* out = nullptr;
      ASSERT_EQ(wrapper->QueryInterface(iid, &out), uvo::sOk);
      EXPECT_EQ(out, static_cast<uvo::tracer::IChannel*>(wrapper.get()));
      // Gives back the reference QueryInterface added; the answer 1 is the reference the smart
      // pointer still holds.
      EXPECT_EQ(wrapper->Release(), 1);
    }
    for (uvo::iid_t iid : {uvo::ITracer::Iid, uvo::tracer::IChannelLevel::Iid, uvo::IServiceLocator::Iid}) {
      // The pointer starts with a known non-null value, so the test can tell an untouched output
      // from one set to null on failure.
      void* out = &inner;
      EXPECT_EQ(wrapper->QueryInterface(iid, &out), uvo::eNoInterface);
      EXPECT_EQ(out, &inner) << "left alone";
    }
  }
  EXPECT_EQ(uvo::detail::ModuleLockCount(), before);
}

// The services module of the plug-in's folder, the framework's root locator, and a trace file.
class ConfigureTracerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Forgets a product name cached by an earlier test, so that the version set by version_ is the
    // one read.
    product::helpers::ResetOsProductCacheForTesting();
    const std::u16string file = std::filesystem::path(PLUGIN_FOLDER "/tovrin.so").u16string();
    module_ = LoadLibraryW(file.c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
    ASSERT_EQ(product::helpers::CreateModuleObject(module_, root_.get(), uvo::trace::kTracerClassId, uvo::ITracer::Iid,
                                                   tracer_.put_void()),
              uvo::sOk);
    path_ = folder_.File("plugin.log");
    widePath_ = uvo::types::u16string_t(std::u16string_view(std::filesystem::path(path_).u16string()));
  }
  void TearDown() override {
    // The tracer's code lives in the loaded module, so the tracer and the root go before
    // FreeLibrary. The null check serves a SetUp that stopped early, as TearDown runs then too.
    tracer_.reset();
    root_.Shutdown();
    if (module_ != nullptr) FreeLibrary(module_);
    product::helpers::ResetOsProductCacheForTesting();
  }

  // The file's lines once the tracer, and with it the chain, is gone.
  std::vector<std::string> FileLines() {
    tracer_.reset();
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      // Binary mode keeps the "\r" of a "\r\n" line end, which would otherwise spoil the
      // comparisons with line ends.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  // The whole file, one "\n" after each line.
  std::string FileText() {
    std::string all;
    for (const std::string& line : FileLines()) all += line + "\n";
    return all;
  }

  // Configures with `level`, writes one line at `lineLevel`, and gives the file.
  std::string ConfigureAndTrace(std::uint32_t level, std::uint32_t lineLevel, const char* text) {
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed configuration
    // is recorded and the trace goes on.
    EXPECT_EQ(product::helpers::ConfigureTracer(root_.get(), tracer_.get(), &module_, level, widePath_), uvo::sOk);
    UVO_TRACE(tracer_.get(), lineLevel, text);
    return FileText();
  }

  std::uint32_t Level() {
    auto control = uvo::query_interface_cast<uvo::tracer::ITracerControl>(tracer_.get());
    std::uint32_t level = 0;
    EXPECT_EQ(control->GetLevel(&level), uvo::sOk);
    return level;
  }

  uvo::test::FrameworkRoot root_;
  uvo::test::TempDirectory folder_;
  // Simulates the Windows version for the fixture's lifetime. It names no build, and the expected
  // product line accordingly ends in "build = 0".
  pal::test::ScopedEnvironmentVariable version_{"PAL_WINDOWS_VERSION", "10.0,x64"};
  HMODULE module_ = nullptr;
  iface_ptr_t<uvo::ITracer> tracer_;
  std::string path_;
  uvo::types::u16string_t widePath_;
};

TEST_F(ConfigureTracerTest, FileStartsWithTheProductLineAndTheLevel) {
  ASSERT_EQ(product::helpers::ConfigureTracer(root_.get(), tracer_.get(), &module_, 600, widePath_), uvo::sOk);
  EXPECT_EQ(Level(), 600u);
  // Both this line and the one at level 700 must be missing: this one for its component below 900,
  // the other for exceeding the configured 600.
  UVO_TRACE(tracer_.get(), 600, "krn\tfiltered below 900");
  UVO_TRACE(tracer_.get(), 600, "ADM\tkept");
  UVO_TRACE(tracer_.get(), 700, "ADM\tabove the level");
  const std::vector<std::string> lines = FileLines();
  ASSERT_GE(lines.size(), 4u);
  // After the file's header, first and in this order; the formatter puts its fields before each text.
  const std::string expected[] = {
      "\tproduct::helpers::TraceOsProductName Microsoft Windows 10  x64  build = 0",
      "\tTrace level: 600",
      "\tADM\tkept",
  };
  const auto endsWith = [](const std::string& line, const std::string& end) {
    // The length is tested first, because the unsigned subtraction would wrap around for a line
    // shorter than the expected end.
    return line.size() >= end.size() && line.compare(line.size() - end.size(), std::string::npos, end) == 0;
  };
  std::size_t first = 0;
  while (first < lines.size() && !endsWith(lines[first], expected[0])) ++first;
  // Requires room for all three expected lines before they are indexed. With 4 lines and first =
  // 1, 4 < 5 holds; if no line matched, first is 4 and 7 < 5 fails.
  ASSERT_LT(first + std::size(expected), lines.size() + 1) << "no product line";
  for (std::size_t i = 1; i < first; ++i) EXPECT_EQ(lines[i].find("\t"), std::string::npos) << "before: " << lines[i];
  // The three lines must follow each other directly, so a filtered line that slipped in between
  // would fail here as well.
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_TRUE(endsWith(lines[first + i], expected[i])) << lines[first + i];
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("filtered below 900"), std::string::npos);
    EXPECT_EQ(line.find("above the level"), std::string::npos);
  }
}

TEST_F(ConfigureTracerTest, NineHundredKeepsKernelLines) {
  // The line's own level is 600; it is the configured 900 that lets the kernel component through.
  const std::string all = ConfigureAndTrace(900, 600, "krn\tkept at 900");
  EXPECT_NE(all.find("\tkrn\tkept at 900"), std::string::npos) << all;
  EXPECT_NE(all.find("Trace level: 900"), std::string::npos) << all;
}

TEST_F(ConfigureTracerTest, BelowSixHundredNeitherLine) {
  // A line at exactly the configured level is written, so the file shows that tracing works while
  // the two introductory lines are absent.
  const std::string all = ConfigureAndTrace(500, 500, "ADM\twarning");
  EXPECT_EQ(all.find("TraceOsProductName"), std::string::npos) << all;
  EXPECT_EQ(all.find("Trace level"), std::string::npos) << all;
  EXPECT_NE(all.find("ADM\twarning"), std::string::npos) << all;
}

TEST_F(ConfigureTracerTest, ModuleWithoutFactoryExportFailsAfterTheLevelIsSet) {
  // GetModuleHandleW adds no reference, so this handle must not be freed. The fixture's own
  // module_ stays loaded for the tracer.
  HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
  EXPECT_EQ(product::helpers::ConfigureTracer(root_.get(), tracer_.get(), &kernel32, 700, widePath_),
            uvo::ResultFromWin32Error(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(Level(), 700u);
  auto control = uvo::query_interface_cast<uvo::tracer::ITracerControl>(tracer_.get());
  iface_ptr_t<uvo::tracer::IChannel> channel;
  // Having no channel is not an error for GetChannel: it answers success and leaves the pointer
  // empty.
  EXPECT_EQ(control->GetChannel(channel.put()), uvo::sOk);
  EXPECT_FALSE(channel) << "no chain attached";
}

// A failing product line fails the configuration but leaves the chain attached.
TEST_F(ConfigureTracerTest, FailedProductLineKeepsTheChain) {
  pal::test::ScopedFailure failing("RtlGetVersion", ERROR_GEN_FAILURE);
  EXPECT_EQ(product::helpers::ConfigureTracer(root_.get(), tracer_.get(), &module_, 600, widePath_),
            uvo::eUnspecified);
  auto control = uvo::query_interface_cast<uvo::tracer::ITracerControl>(tracer_.get());
  iface_ptr_t<uvo::tracer::IChannel> channel;
  EXPECT_EQ(control->GetChannel(channel.put()), uvo::sOk);
  EXPECT_TRUE(channel);
  // This reference would keep the chain alive after FileText releases the tracer, so it has to go
  // before the file is read.
  channel.reset();
  const std::string all = FileText();
  EXPECT_NE(all.find("helpers\t"), std::string::npos) << all;
  // The level line is written after the product line, so a failure there ends the configuration
  // before it.
  EXPECT_EQ(all.find("Trace level"), std::string::npos) << all;
}

TEST_F(ConfigureTracerTest, UnwritableFileAnswersTheChannelsError) {
  const uvo::types::u16string_t missing(std::u16string_view(
      std::filesystem::path(folder_.File("no/such/folder/plugin.log")).u16string()));
  // Failure codes are negative, so the test accepts whichever error the channel gives for the
  // missing folders.
  EXPECT_LT(product::helpers::ConfigureTracer(root_.get(), tracer_.get(), &module_, 600, missing), 0);
}

}  // namespace
