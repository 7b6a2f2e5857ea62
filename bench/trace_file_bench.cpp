// Trace lines committed through the tracer and the pattern formatter into each file channel
// (mapped, rotating, buffered), with 1 and 8 committing threads, beside the same formatted lines
// written with plain write(2) to one file. Each figure runs until the channel is released and its
// file closed, so a channel that writes behind the callers' backs pays for that too. The best of
// interleaved rounds, as lines per second. Last, the plug-in's chain: the component filter in front
// of the formatter and the mapped channel, beside the same chain without the filter.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/tracer/file_channels.h>
#include <component/uvo/tracer/pattern_formatter.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <product_components/trace_helpers/tracer_configuration.h>

#include "bench_records.h"
#include "tracer/file_channel_classes.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <pal/windows.h>

#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace uvo;
using namespace uvo::bench;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLines = 400000;
constexpr int kRounds = 3;
constexpr const char kMessage[] =
    "CacheManager\tFlushSector(): sector 0x00001f40 of source 'volume-3' written, 65536 bytes, 12 pages";

std::u16string Wide(const std::string& path) {
  return std::filesystem::path(path).u16string();
}

// A channel made by one of the system module's creators; null when the creator is not there yet.
using ChannelMaker = std::function<iface_ptr_t<tracer::IChannel>(const std::string& folder)>;

template <class Factory>
iface_ptr_t<Factory> Creator(ModuleClassEntry entry) {
  iface_ptr_t<IObjectFactory> factory;
  iface_ptr_t<Factory> creator;
  if (entry.createFactory(nullptr, factory.put()) != sOk) return creator;
  if (factory->CreateInstance(nullptr, Factory::Iid, creator.put_void()) != sOk) creator.reset();
  return creator;
}

iface_ptr_t<tracer::IChannel> FileChannel(ModuleClassEntry entry, const std::string& folder) {
  iface_ptr_t<tracer::IChannel> channel;
  if (iface_ptr_t<tracer::IFileChannelFactory> creator = Creator<tracer::IFileChannelFactory>(entry)) {
    const std::u16string path = Wide(folder + "/trace.log");
    if (creator->CreateChannel(path.c_str(), channel.put()) != sOk) channel.reset();
  }
  return channel;
}

iface_ptr_t<tracer::IChannel> RotatingChannel(const std::string& folder) {
  iface_ptr_t<tracer::IChannel> channel;
  auto creator = Creator<tracer::IRotatingFileChannelFactory>(trace::RotatingFileChannelClass());
  if (!creator) return channel;
  trace::RotatingFileOptions options;
  options.prefix = types::u16string_t(u"trace");
  options.folder = types::u16string_t(Wide(folder).c_str());
  options.maximumFileSize = 64ull << 20;
  if (creator->CreateRotatingChannelFromOptions(&options, nullptr, channel.put()) != sOk) channel.reset();
  return channel;
}

// Seconds until `threads` threads have committed kLines lines in all and the channel is gone;
// negative when the channel cannot be made. `filtered` puts the plug-in's component filter (at the
// plug-in's default level, so every line is compared and passed on) in front of the formatter.
double RunChannel(Services& services, const ChannelMaker& make, unsigned threads, bool filtered = false) {
  const std::string folder = std::filesystem::temp_directory_path() / "uvo-trace-bench-XXXXXX";
  std::string pattern = folder;
  Check(::mkdtemp(pattern.data()) != nullptr, "temporary folder");
  double seconds = -1;
  {
    iface_ptr_t<tracer::IChannel> file = make(pattern);
    if (file) {
      iface_ptr_t<tracer::IChannel> formatter;
      Check(CreateObjectInstance<trace::PatternFormatter, LocatorObjectFactory>(&services, formatter) == sOk,
            "pattern formatter");
      iface_ptr_t<tracer::IPatternFormatter> control = query_interface_cast<tracer::IPatternFormatter>(formatter.get());
      Check(control && control->SetChannel(file.get()) == sOk, "formatter channel");
      file.reset();
      iface_ptr_t<ITracer> tracer;
      Check(CreateObjectInstance<trace::Tracer, LocatorObjectFactory>(&services, tracer) == sOk, "tracer");
      iface_ptr_t<tracer::ITracerControl> tracerControl = query_interface_cast<tracer::ITracerControl>(tracer.get());
      iface_ptr_t<tracer::IChannel> head = formatter;
      if (filtered) {
        iface_ptr_t<product::helpers::ComponentsFilteringChannelWrapper> wrapper(
            new product::helpers::ComponentsFilteringChannelWrapper(formatter.get()));
        wrapper->SetLevel(trace::LevelImportant);
        head.assign(wrapper.get());
      }
      Check(tracerControl && tracerControl->SetChannel(head.get()) == sOk, "tracer channel");
      head.reset();
      formatter.reset();
      control.reset();

      std::barrier start(static_cast<std::ptrdiff_t>(threads) + 1);
      std::vector<std::thread> workers;
      for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
          start.arrive_and_wait();
          for (std::uint32_t i = 0; i < kLines / threads; ++i) {
            char* buffer = nullptr;
            Check(tracer->GetTraceBuffer(trace::LevelWarning, &buffer, sizeof(kMessage)) == sOk, "trace buffer");
            std::memcpy(buffer, kMessage, sizeof(kMessage));
            Check(tracer->CommitTraceBuffer(buffer, sizeof(kMessage) - 1) == sOk, "commit");
          }
        });
      }
      const Clock::time_point begin = Clock::now();
      start.arrive_and_wait();
      for (std::thread& worker : workers) worker.join();
      // Releasing the tracer releases the formatter and the channel: the file is closed.
      tracerControl.reset();
      tracer.reset();
      seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    }
  }
  std::filesystem::remove_all(pattern);
  return seconds;
}

// The same formatted lines with one write(2) each, appended to one file.
double RunPeer(unsigned threads) {
  std::string folder = std::filesystem::temp_directory_path() / "uvo-trace-bench-XXXXXX";
  Check(::mkdtemp(folder.data()) != nullptr, "temporary folder");
  const int fd = ::open((folder + "/peer.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  Check(fd >= 0, "peer file");
  std::barrier start(static_cast<std::ptrdiff_t>(threads) + 1);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      start.arrive_and_wait();
      char line[trace::kTracePrefixCapacity + sizeof(kMessage) + 2];
      tracer::TraceRecord record{};
      record.level = trace::LevelWarning;
      record.threadId = GetCurrentThreadId();
      for (std::uint32_t i = 0; i < kLines / threads; ++i) {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        record.time = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
        const std::uint32_t prefix = trace::FormatTracePrefix(
            trace::kDefaultTracePattern, record, std::span<char, trace::kTracePrefixCapacity>(line, trace::kTracePrefixCapacity));
        std::memcpy(line + prefix, kMessage, sizeof(kMessage) - 1);
        std::memcpy(line + prefix + sizeof(kMessage) - 1, "\r\n", 2);
        const std::size_t size = prefix + sizeof(kMessage) + 1;
        Check(::write(fd, line, size) == static_cast<ssize_t>(size), "peer write");
      }
    });
  }
  const Clock::time_point begin = Clock::now();
  start.arrive_and_wait();
  for (std::thread& worker : workers) worker.join();
  ::close(fd);
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  std::filesystem::remove_all(folder);
  return seconds;
}

}  // namespace

// An argument names the one channel to run, without the peer (to profile it alone).
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  Services services{Services::kWithAllocator};
  struct Channel {
    const char* name;
    ChannelMaker make;
  };
  const Channel channels[] = {
      {"mapped", [](const std::string& folder) { return FileChannel(trace::FileChannelClass(), folder); }},
      {"rotating", [](const std::string& folder) { return RotatingChannel(folder); }},
      {"buffered", [](const std::string& folder) { return FileChannel(trace::FileChannelExClass(), folder); }},
  };
  std::printf("%u trace lines of %zu message bytes through the pattern formatter (\"%s\"), best of %d rounds\n",
              kLines, sizeof(kMessage) - 1, "%X\\t%I\\t%p\\t", kRounds);
  std::printf("%-10s %8s %16s %16s %8s\n", "channel", "threads", "lines/s", "peer lines/s", "ratio");
  for (const unsigned threads : {1u, 8u}) {
    double best[3] = {1e9, 1e9, 1e9};
    bool available[3] = {true, true, true};
    for (int c = 0; c < 3; ++c) available[c] = only.empty() || only == channels[c].name;
    double peer = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      if (only.empty()) KeepBest(peer, RunPeer(threads));
      for (int c = 0; c < 3; ++c) {
        if (!available[c]) continue;
        const double seconds = RunChannel(services, channels[c].make, threads);
        if (seconds < 0) available[c] = false;
        else KeepBest(best[c], seconds);
      }
    }
    const double peerRate = kLines / peer;
    for (int c = 0; c < 3; ++c) {
      if (!only.empty() && only != channels[c].name) continue;
      if (!available[c]) {
        std::printf("%-10s %8u %16s %16.0f %8s\n", channels[c].name, threads, "not available", peerRate, "-");
        continue;
      }
      const double rate = kLines / best[c];
      if (!only.empty()) {
        std::printf("%-10s %8u %16.0f %16s %8s\n", channels[c].name, threads, rate, "-", "-");
        continue;
      }
      std::printf("%-10s %8u %16.0f %16.0f %8.2f\n", channels[c].name, threads, rate, peerRate, rate / peerRate);
    }
  }
  if (!only.empty() && only != "filtered") return 0;
  std::printf("\nThe plug-in's chain: component filter, formatter, mapped channel, beside the chain without the filter\n");
  std::printf("%-10s %8s %16s %16s %8s\n", "chain", "threads", "lines/s", "unfiltered/s", "ratio");
  for (const unsigned threads : {1u, 8u}) {
    double filtered = 1e9;
    double plain = 1e9;
    bool available = true;
    for (int round = 0; round < kRounds && available; ++round) {
      const double with = RunChannel(services, channels[0].make, threads, true);
      const double without = RunChannel(services, channels[0].make, threads);
      available = with >= 0 && without >= 0;
      KeepBest(filtered, with);
      KeepBest(plain, without);
    }
    if (!available) {
      std::printf("%-10s %8u %16s %16s %8s\n", "filtered", threads, "not available", "-", "-");
      continue;
    }
    std::printf("%-10s %8u %16.0f %16.0f %8.2f\n", "filtered", threads, kLines / filtered, kLines / plain,
                plain / filtered);
  }
  return 0;
}
