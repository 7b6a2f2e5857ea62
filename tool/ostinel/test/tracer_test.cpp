/*
 * Tests CreateTracer against two surroundings: the framework's real root locator, for the form,
 * filtering and destination of trace lines, and a stand-alone TestLocator with a ControlledTracer,
 * for failures at chosen steps. In the first kind a test creates the tracer, writes records, shuts
 * the locator down so that the channels close, and then parses the log file or captured standard
 * output. In the second kind it makes one step fail and looks at the message, the nested cause and
 * the reference counts. Results are read after shutdown, and tracers are released before it.
 */
#include "tracer.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/system_module.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <pal/windows.h>

#include <gtest/gtest.h>

#include "support/temp_directory.h"
#include "support/test_services.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostinel {
namespace {

using uvo::iface_ptr_t;

// A root service locator of the framework for one test, shut down at the end of its scope (which
// also closes the trace channels and so the log file).
class RootLocator {
 public:
  // Gets the factory first and the locator from it. The checks here do not stop the test, because
  // gtest's fatal ones cannot be used in a constructor; after a failure locator_ stays empty,
  // which ShutDown accepts.
  RootLocator() {
    iface_ptr_t<uvo::IObject> factoryObject;
    EXPECT_EQ(uvoCreateRootServiceLocatorFactory(nullptr, factoryObject.put()), uvo::sOk);
    const auto factory = uvo::query_interface_cast<uvo::IObjectFactory>(factoryObject.get());
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, uvo::IServiceLocator::Iid, locator_.put_void()), uvo::sOk);
    }
    EXPECT_TRUE(locator_);
  }
  ~RootLocator() { ShutDown(); }
  RootLocator(const RootLocator&) = delete;
  RootLocator& operator=(const RootLocator&) = delete;

  uvo::IServiceLocator* get() const { return locator_.get(); }

  // May be called early and again by the destructor: the pointer is empty after the first call, so
  // the second returns at once.
  void ShutDown() {
    if (!locator_) return;
    const auto shutdown = uvo::query_interface_cast<uvo::IShutdown>(locator_.get());
    EXPECT_TRUE(shutdown);
    if (shutdown) {
      EXPECT_EQ(shutdown->Shutdown(), uvo::sOk);
    }
    locator_.reset();
  }

 private:
  iface_ptr_t<uvo::IServiceLocator> locator_;
};

// Sends std::cout into a string for one scope.
class CapturedStandardOutput {
 public:
  CapturedStandardOutput() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
  ~CapturedStandardOutput() { std::cout.rdbuf(previous_); }
  CapturedStandardOutput(const CapturedStandardOutput&) = delete;
  CapturedStandardOutput& operator=(const CapturedStandardOutput&) = delete;
  std::string Text() const { return text_.str(); }

 private:
  // Must stay declared before previous_, whose initializer already redirects std::cout into this
  // stream's buffer.
  std::ostringstream text_;
  std::streambuf* previous_;
};

struct TraceLine {
  std::string level;
  std::string text;
  std::uint64_t threadId;
};

// The lines of the tool's form (time of day, thread, level name, text), in order; other lines,
// such as a log file's header and footer, are left out. Line ends are "\n" or "\r\n".
std::vector<TraceLine> ParseTraceLines(const std::string& output) {
  // The groups are hour, thread, level name and text; the hour is grouped only for its
  // alternatives, which refuse 24 and above. For example, "09:15:02.123 0x1f ERR disk full" gives
  // thread 31, level ERR and text "disk full".
  static const std::regex form(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3} 0x([0-9a-f]+) ([A-Z]{3}) (.*))");
  std::vector<TraceLine> lines;
  std::istringstream stream(output);
  std::string line;
  while (std::getline(stream, line)) {
    // std::getline removes only the line feed. A carriage return left at the end would keep the
    // whole line from matching, since the dot does not match it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch match;
    if (std::regex_match(line, match, form))
      lines.push_back({match[3].str(), match[4].str(), std::stoull(match[2].str(), nullptr, 16)});
  }
  return lines;
}

// Reads in binary mode so that the line ends stay as written. A file that cannot be opened gives
// an empty string, which then fails the caller's comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void TraceAtLevels(uvo::ITracer* tracer, std::initializer_list<std::uint32_t> levels) {
  for (const std::uint32_t level : levels) UVO_TRACE(tracer, level, "record at " << level);
}

TEST(Tracer, LogFileLinesCarryTimeThreadAndLevelNameAndTheLevelCutsDeeperRecords) {
  // A record passes when its level is no greater than the limit: at 600 the record at 600 is
  // written and the one at 700 is not. A limit of 0 still lets level 0 through. The record at 550
  // shows that a level between the round ones gets a name too.
  const struct {
    std::uint32_t level;
    std::vector<std::string> expected;  // "<name> <text>"
  } cases[] = {
      {600, {"NON record at 0", "ERR record at 300", "WRN record at 550", "IMP record at 600"}},
      {0, {"NON record at 0"}},
      {1000,
       {"NON record at 0", "ERR record at 300", "WRN record at 550", "IMP record at 600", "INF record at 700",
        "DBG record at 800", "ANY record at 1000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    uvo::test::TempDirectory directory;
    const std::string logFile = directory.File("ostinel.log");
    {
      RootLocator locator;
      iface_ptr_t<uvo::ITracer> tracer = CreateTracer(locator.get(), c.level, logFile);
      TraceAtLevels(tracer.get(), {0, 300, 550, 600, 700, 800, 1000});
      // Released before the locator's destructor shuts the framework down at the end of this
      // block. The file is read only after that, when its channel is closed.
      tracer.reset();
    }
    std::vector<std::string> seen;
    for (const TraceLine& line : ParseTraceLines(ReadFile(logFile))) {
      seen.push_back(line.level + " " + line.text);
      EXPECT_EQ(line.threadId, GetCurrentThreadId());
    }
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(Tracer, WithoutALogFileLinesGoToStandardOutputAndTheToolsTracerIsOnlyATracer) {
  RootLocator locator;
  // Declared after the locator, so it is destroyed first and std::cout gets its own buffer back
  // even when a fatal check leaves the test early.
  CapturedStandardOutput output;
  {
    iface_ptr_t<uvo::ITracer> tracer = CreateTracer(locator.get(), 600, std::nullopt);
    UVO_TRACE(tracer.get(), uvo::trace::LevelError, "text");
    UVO_TRACE(tracer.get(), uvo::trace::LevelInfo, "left out");

    void* answer = nullptr;
    // The control interface is withheld, so a holder of the tool's tracer cannot use it to change
    // the level or the channel.
    EXPECT_EQ(tracer->QueryInterface(uvo::tracer::ITracerControl::Iid, &answer), uvo::eNoInterface);
    iface_ptr_t<uvo::IObject> same;
    // Interface 0 is the base object. Asking for it must give the same address each time, because
    // that address is how two interface pointers are recognised as one object.
    ASSERT_EQ(tracer->QueryInterface(0, same.put_void()), uvo::sOk);
    EXPECT_EQ(same.get(), static_cast<uvo::IObject*>(tracer.get()));
  }
  // Shut down by hand while the capture is still in place, so that anything written on closing
  // also lands in the text checked below.
  locator.ShutDown();

  // regex_match has to cover the whole output, so a header, a footer or the record at the info
  // level would make it fail, which ParseTraceLines alone would not notice for the first two.
  static const std::regex line(R"(\d\d:\d\d:\d\d\.\d{3} 0x[0-9a-f]+ ERR text\n)");
  EXPECT_TRUE(std::regex_match(output.Text(), line)) << output.Text();
  const std::vector<TraceLine> lines = ParseTraceLines(output.Text());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].threadId, GetCurrentThreadId());
}

TEST(Tracer, AnExistingLogFileIsAppendedTo) {
  uvo::test::TempDirectory directory;
  const std::string logFile = directory.File("ostinel.log");
  {
    std::ofstream earlier(logFile, std::ios::binary);
    // This line is not in the tool's form, so ParseTraceLines skips it and the count below is 2,
    // not 3.
    earlier << "an earlier program's line\r\n";
  }
  for (const char* run : {"first run", "second run"}) {
    // Each run has its own locator, and with it its own opening and closing of the file. The
    // tracer is declared later and so released before the locator shuts down.
    RootLocator locator;
    iface_ptr_t<uvo::ITracer> tracer = CreateTracer(locator.get(), 600, logFile);
    UVO_TRACE(tracer.get(), uvo::trace::LevelError, run);
  }
  const std::string content = ReadFile(logFile);
  // rfind with position 0 can match only at the very start, so this shows that the earlier content
  // was neither cut off nor moved.
  EXPECT_EQ(content.rfind("an earlier program's line\r\n", 0), 0u) << content;
  const std::vector<TraceLine> lines = ParseTraceLines(content);
  ASSERT_EQ(lines.size(), 2u) << content;
  EXPECT_EQ(lines[0].text, "first run");
  EXPECT_EQ(lines[1].text, "second run");
}

// The cause that the "Can't create tracer" error carries.
template <class Cause>
std::optional<Cause> CauseOf(const std::runtime_error& error) {
  // rethrow_if_nested throws the nested exception if there is one and otherwise simply returns. A
  // missing cause and a cause of another type both end as nullopt, so the caller's check fails
  // without a stray exception.
  try {
    std::rethrow_if_nested(error);
  } catch (const Cause& cause) {
    return cause;
  } catch (...) {
  }
  return std::nullopt;
}

TEST(Tracer, ADirectoryAsLogFileIsRefusedBeforeTheLocatorsTracerIsTouched) {
  uvo::test::TempDirectory directory;
  RootLocator locator;
  try {
    static_cast<void>(CreateTracer(locator.get(), 600, directory.Path()));
    FAIL() << "a directory was taken as the log file";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Can't create tracer. Reason: Trace path " + directory.Path() + " is not a file");
    EXPECT_TRUE(CauseOf<std::invalid_argument>(error));
  }

  // Asks the locator for its own tracer and finds that it has no channel, which shows that the
  // directory was refused before a channel was set.
  iface_ptr_t<uvo::ITracer> tracer;
  ASSERT_EQ(locator.get()->GetInterface(uvo::ITracer::Iid, 0, tracer.put_void()), uvo::sOk);
  const auto control = uvo::query_interface_cast<uvo::tracer::ITracerControl>(tracer.get());
  ASSERT_TRUE(control);
  iface_ptr_t<uvo::tracer::IChannel> channel;
  EXPECT_EQ(control->GetChannel(channel.put()), uvo::sOk);
  EXPECT_FALSE(channel);
}

TEST(Tracer, ALogFileInAMissingDirectoryFailsAtOpeningIt) {
  uvo::test::TempDirectory directory;
  RootLocator locator;
  try {
    // The path names nothing that exists, so it is not refused as a directory; the error arises
    // later, when the log file is opened.
    static_cast<void>(CreateTracer(locator.get(), 600, directory.File("missing/ostinel.log")));
    FAIL() << "a log file in a missing directory was opened";
  } catch (const std::runtime_error& error) {
    const auto cause = CauseOf<uvo::CheckResultFailedException>(error);
    ASSERT_TRUE(cause);
    EXPECT_STREQ(cause->File(), "tool/ostinel/source/tracer");
    // This is the position that the failed check reports, so moving that check within the tracer's
    // source means adapting the number here.
    EXPECT_EQ(cause->Line(), 69);
    EXPECT_TRUE(UVO_FAILED(cause->ResultCode()));
    EXPECT_EQ(std::string(error.what()),
              "Can't create tracer. Reason: " + std::string(uvo::GetResultCodeText(cause->ResultCode())));
  }
}

// A framework tracer whose control can be refused step by step.
class ControlledTracer final : public uvo::ITracer, public uvo::tracer::ITracerControl {
 public:
  bool answerControl = true;
  uvo::result_t setLevelResult = uvo::sOk;
  uvo::result_t setChannelResult = uvo::sOk;

  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  // Both interfaces share one reference count. A successful query adds a reference that the caller
  // must release; a refused one sets the pointer to null and adds none.
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    if (iid == 0 || iid == uvo::ITracer::Iid) {
      *out = static_cast<uvo::ITracer*>(this);
    } else if (iid == uvo::tracer::ITracerControl::Iid && answerControl) {
      *out = static_cast<uvo::tracer::ITracerControl*>(this);
    } else {
      *out = nullptr;
      return uvo::eNoInterface;
    }
    AddRef();
    return uvo::sOk;
  }
  uvo::result_t GetTraceBuffer(std::uint32_t, char**, std::int32_t) override { return uvo::eNotMatched; }
  uvo::result_t CommitTraceBuffer(char*, std::int32_t) override { return uvo::eInvalidArgument; }
  // Keeps no reference: the test only needs the answer.
  uvo::result_t SetChannel(uvo::tracer::IChannel*) override { return setChannelResult; }
  uvo::result_t GetChannel(uvo::tracer::IChannel** out) override {
    *out = nullptr;
    return uvo::sOk;
  }
  uvo::result_t SetLevel(std::uint32_t) override { return setLevelResult; }
  uvo::result_t GetLevel(std::uint32_t* out) override {
    *out = 0;
    return uvo::sOk;
  }
  std::int32_t RefCount() const { return refs_; }

 private:
  // Starts at 1 for the test's own hold, and Release never deletes, so the object can live on the
  // stack and its count can be read after CreateTracer has failed.
  std::int32_t refs_ = 1;
};

TEST(Tracer, EachFailedStepNamesItsLineAndLeavesNothingHeld) {
  enum Setup { kNoTracer, kNoControl, kLevelRefused, kNoAllocator, kChannelRefused };
  // The rows follow the order of the steps, from fetching the tracer to setting the channel. Each
  // setup breaks one step and leaves the earlier ones working, so the reported position tells
  // which step failed.
  const struct {
    const char* step;
    Setup setup;
    int line;
    uvo::result_t code;
  } cases[] = {
      {"the locator has no tracer", kNoTracer, 58, uvo::eNoInterface},
      {"the tracer has no control", kNoControl, 60, uvo::eNoInterface},
      {"the level is refused", kLevelRefused, 61, uvo::eInvalidArgument},
      {"the pattern channel gets no memory", kNoAllocator, 84, uvo::eNoInterface},
      {"the channel is refused", kChannelRefused, 92, uvo::eUnspecified},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    uvo::test::CountingAllocator allocator;
    ControlledTracer frameworkTracer;
    // Declared last and so destroyed first, while the allocator and the tracer registered with it
    // still exist.
    uvo::test::TestLocator locator;
    if (c.setup != kNoTracer) locator.Set(uvo::ITracer::Iid, static_cast<uvo::ITracer*>(&frameworkTracer));
    if (c.setup != kNoAllocator) locator.Set(uvo::IAllocator::Iid, &allocator);
    frameworkTracer.answerControl = c.setup != kNoControl;
    if (c.setup == kLevelRefused) frameworkTracer.setLevelResult = uvo::eInvalidArgument;
    if (c.setup == kChannelRefused) frameworkTracer.setChannelResult = uvo::eUnspecified;

    try {
      // No log file is given, so opening one cannot be the cause of a failure here.
      static_cast<void>(CreateTracer(&locator, 600, std::nullopt));
      ADD_FAILURE() << "created";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()),
                "Can't create tracer. Reason: " + std::string(uvo::GetResultCodeText(c.code)));
      const auto cause = CauseOf<uvo::CheckResultFailedException>(error);
      ASSERT_TRUE(cause);
      EXPECT_STREQ(cause->File(), "tool/ostinel/source/tracer");
      EXPECT_EQ(cause->Line(), c.line);
      EXPECT_EQ(cause->ResultCode(), c.code);
    }
    // A count of 1 is each object's own, so every reference taken before the failing step has been
    // given back. No live blocks means that a channel already allocated when SetChannel refuses it
    // is freed too.
    EXPECT_EQ(frameworkTracer.RefCount(), 1);
    EXPECT_EQ(locator.RefCount(), 1);
    EXPECT_EQ(allocator.RefCount(), 1);
    EXPECT_EQ(allocator.LiveBlocks(), 0);
  }
}

}  // namespace
}  // namespace ostinel
