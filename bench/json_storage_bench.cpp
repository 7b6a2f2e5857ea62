// The JSON storage beside nlohmann-json and rapidjson on the same data: a
// structure holding 100000 records of a few typed fields and a short string,
// written through the storage serializer into a JSON storage and read back,
// and the JSON document alone (parse and write the same text). The peers write
// and read the same document: the same names (the storage's "unique_id"
// included), the same values, pretty-printed with a two-blank indentation.
// After Google Benchmark's table, a summary gives MB/s and our time over the
// peers' (below 1 means we are faster), in CPU time (a shared machine stretches
// wall time), from Google Benchmark's medians of the repetitions, with or
// without --benchmark_report_aggregates_only:
//   json_storage_bench --benchmark_repetitions=5

#include "bench_descriptors.h"
#include "bench_support.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/json_document.h>
#include <component/uvo/serialization/json_storage.h>
#include <component/uvo/serialization/storage_serializer.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace uvo;
using bench::Batch;
using bench::kItems;
using bench::Record;

// Descriptors by id, beside the shared malloc allocator and silent tracer.
class Provider final : public IMetaInfoProvider {
 public:
  // The counts are constants because the provider is a member of Services and lives as long as it
  // does; no Release ever reports zero.
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  // The comma expression clears the output pointer first and then returns the error.
  result_t QueryInterface(iid_t, void** out) override { return *out = nullptr, eNoInterface; }
  result_t GetMetaInfo(std::uint32_t id, const SerObjDescriptor** descriptor) override {
    *descriptor = bench::FindDescriptor(id);
    // An unknown id leaves a null descriptor and becomes eNotFound, so the caller can go by the
    // result alone.
    return *descriptor != nullptr ? sOk : eNotFound;
  }
  // The set of descriptors is fixed, so both ways of adding one are refused.
  result_t AddMetaInfo(const SerObjDescriptor*) override { return eNotImplemented; }
  result_t AddMetaInfoWithId(std::uint32_t, const SerObjDescriptor*) override { return eNotImplemented; }
};

using bench::PlainRecord;

// Recomputes what record i should hold. It must follow the same formulas as MakeBatch, or every
// read check fails. The port wraps at 16 bits: i = 99999 gives 34463.
PlainRecord RecordAt(std::uint32_t i) {
  return PlainRecord{i, 132000000000000000LL + i, static_cast<std::uint16_t>(i), (i & 1) != 0, bench::NameOf(i)};
}

std::vector<PlainRecord> MakePlainBatch() {
  return bench::MakeBatch<bench::PlainBatch>().records;
}

// The size is checked first, which keeps the indexing below in range. Then every 997th record is
// compared, 101 of the 100000, so the check adds little to the timed loops that call it. The odd
// step alternates even and odd records, so both values of active are met.
bool SameRecords(const std::vector<PlainRecord>& records) {
  if (records.size() != kItems) return false;
  for (std::uint32_t i = 0; i < kItems; i += 997) {
    const PlainRecord expected = RecordAt(i);
    const PlainRecord& r = records[i];
    if (r.id != expected.id || r.stamp != expected.stamp || r.port != expected.port || r.active != expected.active ||
        r.name != expected.name)
      return false;
  }
  return true;
}

// The same check for the library's own structure, whose string is compared through view().
bool SameRecords(const bench::Batch& batch) {
  if (batch.records.size() != kItems) return false;
  for (std::uint32_t i = 0; i < kItems; i += 997) {
    const PlainRecord expected = RecordAt(i);
    const bench::Record& r = batch.records[i];
    if (r.id != expected.id || r.stamp != expected.stamp || r.port != expected.port || r.active != expected.active ||
        r.name.view() != expected.name)
      return false;
  }
  return true;
}

// Member order matters: destruction runs backwards, so the serializer and the factory are released
// before the locator and the provider they were set up with.
struct Services {
  Provider provider;
  bench::Services locator{bench::Services::kWithAllocator};
  iface_ptr_t<IStorageSerializer2> serializer;
  iface_ptr_t<IJsonStorageFactory2> factory;
  Services() {
    // The provider joins the locator before the locator is handed to the serializer.
    locator.Add<IMetaInfoProvider>(&provider);
    CreateStorageSerializer(&locator, nullptr, 1, nullptr, IStorageSerializer2::Iid, serializer.put_void());
    CreateObjectInstance<JsonStorageFactory, SimpleObjectFactory>(nullptr, factory);
  }
};

// Built on first use and then shared by all benchmarks, so setting up the services is not
// repeated.
Services& Shared() {
  static Services services;
  return services;
}

// The document the storage saves for the batch: the text every reader reads.
const types::byte_vector_t& SavedDocument() {
  // Made once, on the first call. The benchmarks ask for it before their loops, so the making is
  // not timed.
  static const types::byte_vector_t document = [] {
    types::byte_vector_t bytes;
    const bench::Batch batch = bench::MakeBatch<bench::Batch>();
    // The pair takes a non-const pointer, hence the cast; the batch is only serialized here.
    const detail::DescribedObjectPtr pair(const_cast<bench::Batch*>(&batch), &bench::kBatchDescriptor);
    iface_ptr_t<IIO> io;
    iface_ptr_t<IStorage> root;
    // The chain stops at the first failure. Flush comes last, as the bytes are complete only after
    // it.
    if (UVO_FAILED(memory_io::CreateMemoryIO(bytes, io)) ||
        UVO_FAILED(Shared().factory->Create(io.get(), nullptr, false, root.put())) ||
        UVO_FAILED(Shared().serializer->Serialize(pair, root.get(), 0, nullptr)) || UVO_FAILED(root->Flush())) {
      std::fprintf(stderr, "the storage could not write the batch\n");
      // Every read and document benchmark depends on this text, so there is no point in going on
      // without it.
      std::exit(1);
    }
    return bytes;
  }();
  return document;
}

// A view into the static vector, so it stays valid for the whole run. It is not zero-terminated,
// which is why the parsers below get a length.
std::string_view DocumentText() {
  const types::byte_vector_t& bytes = SavedDocument();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ---------------------------------------------------------------------------
// Through the storage serializer (structure to text and back)

void UvoStorageWrite(benchmark::State& state) {
  const bench::Batch batch = bench::MakeBatch<bench::Batch>();
  const detail::DescribedObjectPtr pair(const_cast<bench::Batch*>(&batch), &bench::kBatchDescriptor);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // A new output for each iteration, so growing the buffer is part of the measured write.
    types::byte_vector_t out;
    iface_ptr_t<IIO> io;
    iface_ptr_t<IStorage> root;
    if (UVO_FAILED(memory_io::CreateMemoryIO(out, io)) ||
        UVO_FAILED(Shared().factory->Create(io.get(), nullptr, false, root.put())) ||
        UVO_FAILED(Shared().serializer->Serialize(pair, root.get(), 0, nullptr)) || UVO_FAILED(root->Flush())) {
      // SkipWithError doesn't leave the loop by itself, hence the break. The run is marked as
      // failed and the summary ignores it.
      state.SkipWithError("write failed");
      break;
    }
    // Releases the storage before the output's size is counted.
    root.reset();
    bytes += out.size();
  }
  // This total becomes the bytes_per_second counter that SummaryReporter reads.
  state.SetBytesProcessed(bytes);
}

void UvoStorageRead(benchmark::State& state) {
  const types::byte_vector_t& document = SavedDocument();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // A new target for each iteration, so filling an empty structure and destroying it are both
    // timed.
    bench::Batch back;
    detail::DescribedObjectPtr target(&back, &bench::kBatchDescriptor);
    iface_ptr_t<IIO> io;
    iface_ptr_t<IStorage> root;
    // The check of the records sits in the same chain and is timed, as it is in the peers' read
    // benchmarks.
    if (UVO_FAILED(memory_io::CreateReadOnlyMemoryIO(document, io)) ||
        UVO_FAILED(Shared().factory->Load(io.get(), true, nullptr, false, root.put())) ||
        UVO_FAILED(Shared().serializer->Deserialize(&target, root.get(), 0, nullptr)) || !SameRecords(back)) {
      state.SkipWithError("read failed");
      break;
    }
    bytes += document.size();
  }
  state.SetBytesProcessed(bytes);
}

// ordered_json keeps the keys in insertion order. The default json type sorts them, and the
// document would no longer match the storage's.
nlohmann::ordered_json ToNlohmann(const std::vector<PlainRecord>& batch) {
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (const PlainRecord& r : batch) {
    // A list made up of pairs that begin with a string becomes a JSON object, not an array.
    records.push_back({{"unique_id", Record::SerializationId},
                       {"id", r.id},
                       {"stamp", r.stamp},
                       {"port", r.port},
                       {"active", r.active},
                       {"name", r.name}});
  }
  return {{"unique_id", Batch::SerializationId}, {"records", std::move(records)}};
}

void NlohmannWrite(benchmark::State& state) {
  const std::vector<PlainRecord> batch = MakePlainBatch();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // Building the tree is timed too, because the work compared is structure to text. The argument
    // 2 is the indentation.
    const std::string text = ToNlohmann(batch).dump(2);
    bytes += static_cast<std::int64_t>(text.size());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(bytes);
}

void NlohmannRead(benchmark::State& state) {
  const std::string_view text = DocumentText();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // parse throws on malformed text, as at() does on a missing key, so neither needs a result
    // check here.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(text);
    std::vector<PlainRecord> back;
    const auto& records = document.at("records");
    back.reserve(records.size());
    for (const auto& r : records) {
      back.push_back(PlainRecord{r.at("id").get<std::uint32_t>(), r.at("stamp").get<std::int64_t>(),
                                 r.at("port").get<std::uint16_t>(), r.at("active").get<bool>(),
                                 r.at("name").get<std::string>()});
    }
    if (!SameRecords(back)) {
      state.SkipWithError("read failed");
      break;
    }
    bytes += static_cast<std::int64_t>(text.size());
  }
  state.SetBytesProcessed(bytes);
}

// Writes straight from the records to the text without building a document first, unlike the
// nlohmann benchmark.
void RapidjsonWrite(benchmark::State& state) {
  const std::vector<PlainRecord> batch = MakePlainBatch();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    writer.StartObject();
    writer.Key("unique_id");
    writer.Uint(Batch::SerializationId);
    writer.Key("records");
    writer.StartArray();
    for (const PlainRecord& r : batch) {
      // The order of these calls is the order in the text, so it must stay the same as in
      // ToNlohmann for the documents to match.
      writer.StartObject();
      writer.Key("unique_id");
      writer.Uint(Record::SerializationId);
      writer.Key("id");
      writer.Uint(r.id);
      writer.Key("stamp");
      writer.Int64(r.stamp);
      writer.Key("port");
      writer.Uint(r.port);
      writer.Key("active");
      writer.Bool(r.active);
      writer.Key("name");
      // The explicit length saves a search for the terminator.
      writer.String(r.name.data(), static_cast<rapidjson::SizeType>(r.name.size()));
      writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    bytes += static_cast<std::int64_t>(buffer.GetSize());
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(bytes);
}

void RapidjsonRead(benchmark::State& state) {
  const std::string_view text = DocumentText();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    rapidjson::Document document;
    // Errors are recorded in the document rather than thrown, so they are asked for below.
    document.Parse(text.data(), text.size());
    std::vector<PlainRecord> back;
    // By default rapidjson asserts on a wrong type or a missing member, so both are tested first.
    // If a test fails, back stays empty and SameRecords rejects it.
    if (!document.HasParseError() && document.IsObject() && document.HasMember("records")) {
      const auto& records = document["records"];
      back.reserve(records.Size());
      for (const auto& r : records.GetArray()) {
        // rapidjson has no 16-bit getter, so the port is read as unsigned and narrowed; the
        // writers took it from a 16-bit field.
        back.push_back(PlainRecord{r["id"].GetUint(), r["stamp"].GetInt64(),
                                   static_cast<std::uint16_t>(r["port"].GetUint()), r["active"].GetBool(),
                                   std::string(r["name"].GetString(), r["name"].GetStringLength())});
      }
    }
    if (!SameRecords(back)) {
      state.SkipWithError("read failed");
      break;
    }
    bytes += static_cast<std::int64_t>(text.size());
  }
  state.SetBytesProcessed(bytes);
}

// ---------------------------------------------------------------------------
// The document alone (text to tree and back)

void UvoDocumentParse(benchmark::State& state) {
  const std::string_view text = DocumentText();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // Reading moves through the source, so each iteration starts with a new one.
    json::RangeSource source(text);
    json::Holder holder = nullptr;
    const result_t read = json::ReadValue(source, holder, 0);
    // Takes ownership before the result is looked at, so whatever the parser left in holder is
    // released on the error path too. Freeing the tree falls within the timed iteration.
    const json::node_ptr_t<json::Node> owner(holder);
    if (read != sOk) {
      state.SkipWithError("parse failed");
      break;
    }
    bytes += static_cast<std::int64_t>(text.size());
  }
  state.SetBytesProcessed(bytes);
}

void UvoDocumentWrite(benchmark::State& state) {
  const std::string_view text = DocumentText();
  json::RangeSource source(text);
  json::Holder holder = nullptr;
  const result_t read = json::ReadValue(source, holder, 0);
  // Keeps the tree alive for the whole function; it is parsed once and written in every iteration.
  const json::node_ptr_t<json::Node> owner(holder);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // Into memory through the stream sink, as the storage saves.
    types::byte_vector_t out;
    iface_ptr_t<IIO> io;
    // The result of the parse above is tested here, so that a failure ends through the same
    // SkipWithError as the others.
    if (read != sOk || UVO_FAILED(memory_io::CreateMemoryIO(out, io))) {
      state.SkipWithError("write failed");
      break;
    }
    json::IoSink sink(io.get());
    // Flush follows Write so that anything the sink still holds reaches out before its size is
    // counted.
    if (owner->Write(sink, false, 0, json::WriterOptions{}) != sOk || sink.Flush() != sOk) {
      state.SkipWithError("write failed");
      break;
    }
    bytes += out.size();
  }
  state.SetBytesProcessed(bytes);
}

void NlohmannParse(benchmark::State& state) {
  const std::string_view text = DocumentText();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // The tree dies at the end of each iteration, so its destruction is timed, as it is for the
    // other two parsers.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(&document);
    bytes += static_cast<std::int64_t>(text.size());
  }
  state.SetBytesProcessed(bytes);
}

void NlohmannDump(benchmark::State& state) {
  // Parsed before the loop, so only turning the tree into text is measured.
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(DocumentText());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::string out = document.dump(2);
    benchmark::DoNotOptimize(out.data());
    bytes += static_cast<std::int64_t>(out.size());
  }
  state.SetBytesProcessed(bytes);
}

void RapidjsonParse(benchmark::State& state) {
  const std::string_view text = DocumentText();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // A new document each time keeps one iteration from reusing the memory of the last.
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) {
      state.SkipWithError("parse failed");
      break;
    }
    bytes += static_cast<std::int64_t>(text.size());
  }
  state.SetBytesProcessed(bytes);
}

void RapidjsonDump(benchmark::State& state) {
  const std::string_view text = DocumentText();
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    // Walks the tree and sends each value to the writer as an event, the same calls RapidjsonWrite
    // makes by hand.
    document.Accept(writer);
    bytes += static_cast<std::int64_t>(buffer.GetSize());
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(bytes);
}

// Two things in this list matter to the summary. The function names are its lookup keys, so a
// renamed benchmark loses its place in the table. The millisecond unit is what makes the stored
// times milliseconds.
BENCHMARK(UvoStorageWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidjsonWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(UvoStorageRead)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannRead)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidjsonRead)->Unit(benchmark::kMillisecond);
BENCHMARK(UvoDocumentWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidjsonDump)->Unit(benchmark::kMillisecond);
BENCHMARK(UvoDocumentParse)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidjsonParse)->Unit(benchmark::kMillisecond);

// Gathers each benchmark's figures for the summary: Google Benchmark's median
// over --benchmark_repetitions (what it prints as <name>_median), or the one
// run when there is a single repetition. With
// --benchmark_report_aggregates_only only the aggregates arrive here, without
// it the repetitions arrive too: either way the median is the same.
class SummaryReporter final : public benchmark::ConsoleReporter {
 public:
  // Prints the usual table first, then collects. Repetitions and aggregates may come in separate
  // calls, so the figures gather in measured_ under the function's name.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A failed run leaves no figures, so it shows up as a dash or a dropped row instead of a
      // false time.
      if (run.error_occurred) continue;
      Measured& measured = measured_[run.run_name.function_name];
      // The adjusted time is per iteration and in the benchmark's own unit. Dividing by 1e6 gives
      // decimal megabytes.
      const Figures figures{run.GetAdjustedCPUTime(), BytesPerSecond(run) / 1e6};
      if (run.run_type == Run::RT_Iteration) {
        // Other aggregates, such as the mean, match neither branch and are ignored, though they
        // still create an entry for the name.
        measured.runs.push_back(figures);
      } else if (run.aggregate_name == "median") {
        measured.median = figures;
        measured.hasMedian = true;
      }
    }
  }

  // Call it after the benchmarks have run. Each row pairs our benchmark with the two peers doing
  // the same work.
  void PrintSummary() const {
    const struct {
      const char* ours;
      const char* nlohmann;
      const char* rapidjson;
    } rows[] = {
        {"UvoStorageWrite", "NlohmannWrite", "RapidjsonWrite"},
        {"UvoStorageRead", "NlohmannRead", "RapidjsonRead"},
        {"UvoDocumentWrite", "NlohmannDump", "RapidjsonDump"},
        {"UvoDocumentParse", "NlohmannParse", "RapidjsonParse"},
    };
    // Asking for the text may build the document here, if a filter left out every benchmark that
    // needs it.
    std::printf("\n%u records, %zu bytes of text; medians of the repetitions\n", kItems, DocumentText().size());
    std::printf("%-18s %11s %10s %12s %12s %14s %14s\n", "work", "ours cpu ms", "ours MB/s", "nlohmann MB/s",
                "rapidjson MB/s", "ours/nlohmann", "ours/rapidjson");
    for (const auto& row : rows) {
      const std::optional<Figures> ours = Median(row.ours);
      // With a filter our side may not have run, and then the whole row is dropped. A missing peer
      // only leaves dashes.
      if (!ours) continue;
      const std::optional<Figures> nlohmann = Median(row.nlohmann);
      const std::optional<Figures> rapidjson = Median(row.rapidjson);
      std::printf("%-18s %11.1f %10.1f %12s %12s %14s %14s\n", row.ours, ours->milliseconds, ours->megabytesPerSecond,
                  Shown(nlohmann, &Figures::megabytesPerSecond, "%.1f").c_str(),
                  Shown(rapidjson, &Figures::megabytesPerSecond, "%.1f").c_str(), Ratio(*ours, nlohmann).c_str(),
                  Ratio(*ours, rapidjson).c_str());
    }
    std::printf("(time ratios: below 1 means ours is faster; - : not run)\n");
  }

 private:
  struct Figures {
    double milliseconds = 0;
    double megabytesPerSecond = 0;
  };
  // hasMedian tells a real median from the zeros that median starts with.
  struct Measured {
    bool hasMedian = false;
    Figures median;
    std::vector<Figures> runs;
  };

  // The counter exists only where SetBytesProcessed was called; otherwise the speed counts as 0.
  static double BytesPerSecond(const Run& run) {
    const auto bytes = run.counters.find("bytes_per_second");
    return bytes != run.counters.end() ? bytes->second.value : 0;
  }

  // Google Benchmark's median, or the median of the runs when it made none (a single repetition).
  std::optional<Figures> Median(const std::string& name) const {
    const auto found = measured_.find(name);
    if (found == measured_.end()) return std::nullopt;
    const Measured& measured = found->second;
    // The library's own median comes first, so repetitions that arrived as well don't change the
    // result.
    if (measured.hasMedian) return measured.median;
    // Happens when the entry was created by some other aggregate alone.
    if (measured.runs.empty()) return std::nullopt;
    // Time and speed get separate medians, which may come from different runs.
    return Figures{MedianOf(measured.runs, &Figures::milliseconds),
                   MedianOf(measured.runs, &Figures::megabytesPerSecond)};
  }

  // The member pointer picks the field, so one function serves both. The values are copied, since
  // the shared Median takes over the vector it is given.
  static double MedianOf(const std::vector<Figures>& runs, double Figures::*field) {
    std::vector<double> values;
    values.reserve(runs.size());
    for (const Figures& run : runs) values.push_back(run.*field);
    return uvo::bench::Median(std::move(values));
  }

  static std::string Shown(const std::optional<Figures>& figures, double Figures::*field, const char* format) {
    if (!figures) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, (*figures).*field);
    return text;
  }

  // Our time over theirs: 12 ms against 24 ms gives "0.50". A peer time of zero gives a dash
  // instead of a division by zero.
  static std::string Ratio(const Figures& ours, const std::optional<Figures>& theirs) {
    if (!theirs || theirs->milliseconds <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ours.milliseconds / theirs->milliseconds);
    return text;
  }

  // Keyed by the bare function name, so all repetitions of a benchmark share one entry.
  std::map<std::string, Measured> measured_;
};

}  // namespace

int main(int argc, char** argv) {
  // UVO_JSON_BENCH_DOCUMENT=<file> saves the storage's document there instead, for comparing builds.
  if (const char* path = std::getenv("UVO_JSON_BENCH_DOCUMENT")) {
    // This path makes the document and exits without running any benchmark.
    const std::string_view text = DocumentText();
    std::FILE* file = std::fopen(path, "wb");
    const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered data may reach the disk only at fclose, so its failure counts as a failed write. An
    // open failure skips this and is reported below.
    if (file != nullptr && std::fclose(file) != 0) return 1;
    return written ? 0 : 1;
  }
  // Initialize removes the flags it knows from argv, so whatever is left for the next line is
  // unknown and ends the program.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  // The reporter passed here replaces the default console one, which is why it derives from
  // ConsoleReporter and still prints the normal table.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
