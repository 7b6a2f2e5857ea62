// console_walker: walks the console's call orders through console_host and judges each walk.
//   console_walker walk --host H --plugins F --work DIR --findings DIR [--seconds N] [--jobs N]
//                       [--seeds DIR] [--first SEED]
//   console_walker replay --host H --plugins F --work DIR SCRIPT...
//   console_walker show --plugins F SEED        the script a seed walks
#include "generator.h"
#include "judge.h"
#include "process.h"
#include "sections.h"

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <set>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace walker {
namespace {

// One set of options serves all three modes; Parse only fills it, and Walk, Replay and Show each
// check the ones they need.
struct Options {
  std::string mode;
  HostProgram host;
  std::string work, findings, seeds;
  int seconds = 600;
  int jobs = 1;
  std::uint64_t first = 0;
  // Tells `--first 0` from no `--first` at all, since `first` is 0 in both cases; without it seed
  // 0 could not be asked for.
  bool firstGiven = false;
  // The arguments that are no option, in their order: scripts or folders for replay, the seed for
  // show.
  std::vector<std::string> rest;
};

// Exits with status 2 and never returns, so callers go on after it as if the checked condition
// held.
[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "console_walker: " << why << "\n"
            << "usage: console_walker walk --host CONSOLE_HOST --plugins FOLDER --work DIR --findings DIR "
               "[--seconds N] [--jobs N] [--seeds DIR] [--first SEED]\n"
               "       console_walker replay --host CONSOLE_HOST --plugins FOLDER --work DIR SCRIPT...\n"
               "       console_walker show --plugins FOLDER SEED\n";
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options options;
  if (argc < 2) Usage("no mode");
  options.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves `i` on to the option's value, so a branch may call it only once; the value is taken as
    // it stands, even when it begins with "--".
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    // These paths are made absolute here, against the folder the walker was started in. Numbers go
    // through atoi, which gives 0 for text that is no number; for `--jobs` that becomes 1.
    // `--first` is read with base 0, so 0x10 is seed 16.
    if (arg == "--host") options.host.consoleHost = fs::absolute(value());
    else if (arg == "--plugins") options.host.pluginFolder = fs::absolute(value());
    else if (arg == "--work") options.work = fs::absolute(value());
    else if (arg == "--findings") options.findings = fs::absolute(value());
    else if (arg == "--seeds") options.seeds = value();
    else if (arg == "--seconds") options.seconds = std::atoi(value().c_str());
    else if (arg == "--jobs") options.jobs = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--timeout") options.host.timeout = std::chrono::seconds(std::atoi(value().c_str()));
    else if (arg == "--first") options.first = std::strtoull(value().c_str(), nullptr, 0), options.firstGiven = true;
    else if (arg.rfind("--", 0) == 0) Usage("unknown option " + arg);
    else options.rest.push_back(arg);
  }
  return options;
}

// The category of a run whose host did not run its script.
constexpr char kNotRun[] = "host";

// The three texts serve different readers: Minimise compares `category`, Walk tells repeated
// faults apart by `signature`, and people read `reason`.
struct Verdict {
  std::string category;  // empty: the walk holds
  std::string reason;
  std::string signature;  // what tells one fault from another: the report's kind and first frames
};

// The kind of a sanitizer's report and the functions of its first three frames.
std::string ReportSignature(const std::string& transcript) {
  // A report such as "==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x60" is cut
  // after its first ": " and before " on ", leaving "AddressSanitizer: heap-use-after-free". The
  // process number and the address would otherwise make each run look like a new fault. A report
  // without "Sanitizer" in it keeps its beginning.
  const std::string report = SanitizerReport(transcript);
  std::string signature = report.substr(report.find("Sanitizer") != std::string::npos ? report.find(": ") + 2 : 0);
  signature = signature.substr(0, signature.find(" on "));
  // Frames are looked for from the report onwards, so that similar lines written earlier are not
  // taken for its stack.
  const std::size_t start = transcript.find(report);
  for (int frame = 0; frame < 3; ++frame) {
    const std::size_t at = transcript.find("    #" + std::to_string(frame) + " ", start);
    if (at == std::string::npos) break;
    const std::size_t in = transcript.find(" in ", at);
    const std::size_t end = transcript.find('\n', at);
    // The " in " must stand on the frame's own line; a frame without a function name would
    // otherwise borrow one from a later line. The signature then ends with the frames found so
    // far.
    if (in == std::string::npos || in > end) break;
    // From "#0 0x55 in Foo::Bar(int) /a.cpp:3" this takes "Foo::Bar(int) /a.cpp:3", and the cut at
    // the first space or bracket leaves "Foo::Bar": arguments and source lines do not count.
    const std::string function = transcript.substr(in + 4, end - in - 4);
    signature += " | " + function.substr(0, function.find_first_of(" ("));
  }
  return signature;
}

// A script's judgement: the verdict, what the walk reached and, when it held, the judgement of
// its transcript.
struct Outcome {
  Verdict verdict;
  Judgement judgement;
  // The walk's transcript, never the check run's; Replay holds the script's claims against it.
  std::string transcript;
  bool checked = false;  // a check run read stored settings back
};

// Runs a script and its check in a fresh `folder` and judges both.
Outcome JudgeScript(const HostProgram& host, const Dialogs& dialogs, const std::string& folder,
                    const std::string& script) {
  // Whatever an earlier script left in the folder goes first, so that the check run cannot read
  // storages this walk did not save. Callers that need files from the folder must copy them before
  // the next call.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  Outcome outcome;
  // The epilogue saves the storages that the check run loads, which is why both runs share one
  // folder.
  const HostRun run = RunHost(host, folder, "walk", script + Epilogue());
  outcome.transcript = run.transcript;
  // The order of the tests matters: a run that was cut off or that a sanitizer ended may also have
  // a failing status, and the earlier tests give the more telling reason. An empty verdict means
  // only that the run can be judged, not that the walk holds.
  const auto ended = [](const HostRun& r, const char* which) -> Verdict {
    if (r.timedOut) return {"hang", std::string(which) + " did not end within its time", "hang"};
    const std::string report = SanitizerReport(r.transcript);
    if (!report.empty()) return {"sanitizer", std::string(which) + ": " + report, ReportSignature(r.transcript)};
    // By the shell's convention a status of 128 and more is 128 plus a signal's number, so 139
    // stands for signal 11, a segmentation fault.
    if (r.status >= 128) {
      const std::string reason = std::string(which) + " ended with status " + std::to_string(r.status);
      return {"signal", reason, reason};
    }
    // Nothing ran that could be judged: a walk over it would hold while testing nothing.
    if (const std::string why = HostNotRun(r.status, r.transcript); !why.empty())
      return {kNotRun, std::string(which) + ": the host did not run the script: " + why, kNotRun};
    return {};
  };
  // A judgement's reason without the script's own names and values.
  const auto judged = [](const std::string& failure) -> Verdict {
    // The category is the text before the first colon. "silent edit: F.Check = 1 after deinit"
    // gives "silent edit Check after deinit", and "lost edit: x on LOCAL_SETTINGS held 3" gives
    // "lost edit LOCAL_SETTINGS". Other failures keep their text with each digit as '#', so "row
    // 12" and "row 57" are one fault, but "row 7" is another. The wording of the failures is thus
    // something this code depends on.
    const std::string category = failure.substr(0, failure.find(':'));
    std::string signature = category;
    const std::size_t dot = failure.find('.');
    if (category == "silent edit" && dot != std::string::npos)
      signature += " " + failure.substr(dot + 1, failure.find(' ', dot) - dot - 1) +
                   (failure.find("after deinit") != std::string::npos ? " after deinit" : " after release");
    else if (category == "lost edit" && failure.find(" on ") != std::string::npos)
      signature += " " + failure.substr(failure.find(" on ") + 4, failure.find(' ', failure.find(" on ") + 4) -
                                                                     failure.find(" on ") - 4);
    else
      for (const char c : failure.substr(category.size())) signature += std::isdigit(static_cast<unsigned char>(c)) ? '#' : c;
    return {category, failure, signature};
  };
  // On this return the judgement stays empty, so a walk that ended badly adds nothing to the
  // totals' figures.
  if (outcome.verdict = ended(run, "the walk"); !outcome.verdict.category.empty()) return outcome;
  outcome.judgement = JudgeTranscript(run.transcript, dialogs);
  // A walk that is wrong in itself gets no check run; what its storages hold would add nothing to
  // the verdict.
  if (!outcome.judgement.failure.empty()) {
    outcome.verdict = judged(outcome.judgement.failure);
    return outcome;
  }
  const std::string check = CheckScript(outcome.judgement.stored);
  // With nothing to read back the walk holds, but `checked` stays false, so Totals does not count
  // it as one that reached a check run.
  if (check.empty()) return outcome;
  const HostRun checked = RunHost(host, folder, "check", check);
  // Set before the check is judged, so Totals counts the walk's fields and rows whatever the
  // check's verdict.
  outcome.checked = true;
  if (outcome.verdict = ended(checked, "the check run"); !outcome.verdict.category.empty()) return outcome;
  const std::string failure = JudgeCheck(outcome.judgement.stored, checked.transcript);
  if (!failure.empty()) outcome.verdict = judged(failure);
  return outcome;
}

// What the walks reached and judged, summed.
struct Totals {
  // Has no lock of its own; the walks' threads reach it through Findings, under that lock.
  int checked = 0;  // walks whose check run read something back
  int fields = 0, rows = 0;
  int refusedLines = 0, pagesNotOpened = 0;
  std::map<std::string, int> unjudged;

  // The figures are added for every outcome, fields and rows only for those with a check run. Rows
  // are counted by each list's length, not by the cells the walk set.
  void Add(const Outcome& outcome) {
    const Figures& figures = outcome.judgement.figures;
    refusedLines += figures.refusedLines;
    pagesNotOpened += figures.pagesNotOpened;
    for (const auto& [why, count] : figures.unjudged) unjudged[why] += count;
    if (!outcome.checked) return;
    ++checked;
    for (const StoredPage& page : outcome.judgement.stored) {
      fields += static_cast<int>(page.expected.size());
      for (const ExpectedList& list : page.lists) rows += static_cast<int>(list.count);
    }
  }

  void Print(std::ostream& out) const {
    out << checked << " reached a check run, " << fields << " fields and " << rows << " rows judged; "
        << refusedLines << " lines the host refused, " << pagesNotOpened << " pages did not open\n";
    out << "edits left unjudged:";
    if (unjudged.empty()) out << " none";
    for (const auto& [why, count] : unjudged) out << "\n  " << why << ": " << count;
    out << "\n";
  }
};

// What the walks' threads found, by fault, and their totals.
struct Findings {
  tsa::Mutex lock;
  std::map<std::string, int> categories TSA_GUARDED_BY(lock);
  // Inserting here decides which walk reports a fault: the one whose signature is new.
  std::set<std::string> signatures TSA_GUARDED_BY(lock);
  // Counts only the walks after a fault's first one, so the number of walks is this plus one.
  std::map<std::string, int> repeats TSA_GUARDED_BY(lock);
  Totals totals TSA_GUARDED_BY(lock);
  std::string notRunWhy TSA_GUARDED_BY(lock);
};

// Not recursive. A folder that cannot be opened gives an empty list instead of an exception, which
// lets Walk name a regressions folder that may not exist. The paths are sorted because a
// directory's order is unspecified and the order of the seeds is handed on to MutateScript.
std::vector<std::string> ScriptsIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    if (entry.path().extension() == ".script") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Lines dropped, big runs first, while the same kind of failure holds; a bounded number of runs.
std::string Minimise(const HostProgram& host, const Dialogs& dialogs, const std::string& folder, const std::string& script,
                     const std::string& category, std::chrono::steady_clock::time_point until) {
  // Greedy: each shorter script is judged by a full JudgeScript in the same `folder`, and is kept
  // if it still fails with the same category. With 40 lines the chunks are 10, 5, 2 and 1; with
  // fewer than 8 lines they start at 1. When nothing can be dropped, all lines come back.
  std::vector<std::string> lines = Lines(script);
  int runs = 0;
  // Counts judged scripts, each of which may start the host twice; the time is looked at only
  // between them, so the last one may end after `until`.
  const auto more = [&] { return runs < 60 && std::chrono::steady_clock::now() < until; };
  for (std::size_t chunk = std::max<std::size_t>(1, lines.size() / 4); chunk >= 1 && more(); chunk /= 2) {
    for (std::size_t at = 0; at < lines.size() && more();) {
      std::vector<std::string> shorter = lines;
      // The last chunk is clipped to the lines that are left, as erasing past the end would be
      // undefined.
      shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at),
                    shorter.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, lines.size())));
      ++runs;
      // After a successful cut `at` stays, because the following lines have moved down to it; only
      // a failed cut moves on. Comparing categories and not signatures lets the script shrink to
      // another fault of the same kind.
      if (JudgeScript(host, dialogs, folder, Join(shorter)).verdict.category == category) lines = std::move(shorter);
      else at += chunk;
    }
    if (chunk == 1) break;
  }
  return Join(lines);
}

// All three modes read the dialogs from here, so `show` generates a seed's script from the same
// dialogs as `walk` does.
std::string DialogsFile(const Options& options) { return options.host.pluginFolder + "/sample/sections"; }

// Each worker takes a seed, makes its script, judges it and, for a fault not seen before, writes a
// transcript and a minimised script to the findings folder. Returns 0 when no walk failed, 1 when
// some did and 2 when the host did not run a script.
int Walk(const Options& options) {
  if (options.host.consoleHost.empty() || options.host.pluginFolder.empty() || options.work.empty() ||
      options.findings.empty())
    Usage("walk needs --host, --plugins, --work and --findings");
  const Dialogs dialogs = ParseSections(ReadWhole(DialogsFile(options)));
  if (dialogs.empty()) Usage("no dialogs in " + DialogsFile(options));
  std::vector<std::string> seeds;
  // Takes the scripts of the given folder and of the `regressions` folder beside it.
  if (!options.seeds.empty())
    for (const std::string& folder : {options.seeds, options.seeds + "/../regressions"})
      for (const std::string& file : ScriptsIn(folder)) seeds.push_back(ReadWhole(file));
  fs::create_directories(options.findings);
  // Widened before the shift, so that the random bits are not lost at the top. The low 20 bits
  // start at zero, which leaves 1,048,576 seeds before a walk runs into the next possible starting
  // point.
  const std::uint64_t first =
      options.firstGiven ? options.first : static_cast<std::uint64_t>(std::random_device{}()) << 20;
  std::atomic<std::uint64_t> next{first};
  std::atomic<int> walks{0}, failed{0};
  std::atomic<bool> notRun{false};
  Findings found;
  // Ends the starting of new walks; one already running is finished and judged.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  std::vector<std::thread> workers;
  for (int j = 0; j < options.jobs; ++j) {
    // `j` is copied because the loop changes it while the thread runs; the rest is shared by
    // reference and outlives the threads, which are joined below.
    workers.emplace_back([&, j] {
      // One folder per worker, since JudgeScript empties the folder it is given.
      const std::string folder = options.work + "/" + std::to_string(j);
      while (std::chrono::steady_clock::now() < deadline && !notRun) {
        // The atomic increment gives each seed to one worker only.
        const std::uint64_t seed = next++;
        // A third of the walks start from the seeds' scripts.
        const bool mutated = !seeds.empty() && seed % 3 == 0;
        // A generated script follows from the seed and the dialogs, a mutated one also from the
        // seeds' scripts; to get the latter again, the same scripts are needed.
        const std::string script = mutated ? MutateScript(seed, seeds, dialogs) : GenerateWalk(seed, dialogs);
        const Outcome outcome = JudgeScript(options.host, dialogs, folder, script);
        const Verdict& verdict = outcome.verdict;
        ++walks;
        {
          // Held only for the bookkeeping and released before any minimising, so that the other
          // workers go on walking meanwhile.
          const tsa::Lock<tsa::Mutex> hold(found.lock);
          found.totals.Add(outcome);
          // A host that runs nothing fails every walk alike: walking on finds nothing.
          if (verdict.category == kNotRun) {
            found.notRunWhy = verdict.reason;
            // The other workers see this before their next walk and stop too; `notRunWhy` keeps
            // the reason for the end of Walk.
            notRun = true;
            break;
          }
        }
        if (verdict.category.empty()) continue;
        ++failed;
        {
          // One finding per fault: a walk that fails as one before only counts.
          const tsa::Lock<tsa::Mutex> hold(found.lock);
          ++found.categories[verdict.category];
          // Looking up and inserting are one step under the lock, so of two workers that hit the
          // same fault at once only one writes a finding.
          if (!found.signatures.insert(verdict.signature).second) {
            ++found.repeats[verdict.signature];
            continue;
          }
        }
        // A "silent edit" on seed 42 is written to silent_edit-42.script and
        // silent_edit-42.transcript.
        std::string name = verdict.category;
        for (char& c : name) c = c == ' ' ? '_' : c;
        const std::string file = options.findings + "/" + name + "-" + std::to_string(seed);
        // Must come before Minimise, whose runs empty this folder and would replace the transcript
        // of the full walk.
        fs::copy_file(folder + "/walk.transcript", file + ".transcript", fs::copy_options::overwrite_existing);
        // Minimising may take a few minutes past the walking time, not more.
        const std::string small =
            Minimise(options.host, dialogs, folder, script, verdict.category, deadline + std::chrono::seconds(240));
        // The minimised script is run once more, because a failure may depend on timing. If it
        // holds this time, the full script is written with the reason first seen.
        const Verdict again = JudgeScript(options.host, dialogs, folder, small).verdict;
        WriteWhole(file + ".script", "# seed: " + std::to_string(seed) + (mutated ? " (mutated seeds)" : "") +
                             "\n# failure: " + (again.category.empty() ? verdict.reason : again.reason) + "\n" +
                             (again.category.empty() ? script : small));
        // Also keeps the workers' messages on std::cout from mixing.
        const tsa::Lock<tsa::Mutex> hold(found.lock);
        std::cout << "walk " << seed << " failed (" << verdict.reason << "): " << file << ".script\n  fault: "
                  << verdict.signature << std::endl;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  // No worker is left to compete for the lock; it is taken because the fields are declared as
  // guarded by it.
  const tsa::Lock<tsa::Mutex> hold(found.lock);
  if (notRun) {
    std::cout << "console_walker: " << found.notRunWhy << "\n";
    return 2;
  }
  // The seconds are those asked for, not those that passed: the last walks and the minimising may
  // take longer.
  std::cout << walks << " walks from seed " << first << " in " << options.seconds << " s with " << options.jobs
            << " jobs, " << failed << " failed";
  for (const auto& [category, count] : found.categories) std::cout << "; " << category << ": " << count;
  std::cout << "\n";
  found.totals.Print(std::cout);
  std::cout << found.signatures.size() << " distinct faults:\n";
  // A fault seen once has no entry in `repeats`; operator[] then gives 0, and the line says 1
  // walks.
  for (const std::string& signature : found.signatures)
    std::cout << "  " << signature << " (" << found.repeats[signature] + 1 << " walks)\n";
  return failed == 0 ? 0 : 1;
}

// Runs the scripts one after another and goes on after a failure, so that one call reports them
// all; nothing is minimised.
int Replay(const Options& options) {
  if (options.host.consoleHost.empty() || options.host.pluginFolder.empty() || options.work.empty())
    Usage("replay needs --host, --plugins and --work");
  std::vector<std::string> scripts;
  for (const std::string& arg : options.rest) {
    // A folder stands for its .script files, sorted; a path that is no folder is taken whatever
    // its extension.
    if (fs::is_directory(arg)) {
      for (const std::string& file : ScriptsIn(arg)) scripts.push_back(file);
    } else {
      scripts.push_back(arg);
    }
  }
  if (scripts.empty()) Usage("no scripts to replay");
  const Dialogs dialogs = ParseSections(ReadWhole(DialogsFile(options)));
  int failed = 0;
  for (const std::string& file : scripts) {
    // The folder is left in place after the run, so the transcripts named in a failure's line can
    // be read.
    const std::string folder = options.work + "/" + fs::path(file).stem().string();
    const std::string script = ReadWhole(file);
    const Outcome outcome = JudgeScript(options.host, dialogs, folder, script);
    Verdict verdict = outcome.verdict;
    // A script that holds without reaching what it is for tests nothing.
    if (verdict.category.empty()) verdict.reason = UnmetClaims(script, outcome.transcript, outcome.judgement);
    // An unmet claim comes back as a reason without a category; giving it one turns a walk that
    // holds into a failure. A walk that failed already keeps its own verdict, as its claims are
    // not looked at.
    if (verdict.category.empty() && !verdict.reason.empty()) verdict.category = "unreached";
    if (verdict.category.empty()) {
      std::cout << "holds: " << file << "\n";
    } else {
      ++failed;
      std::cout << "FAILS: " << file << ": " << verdict.reason << " (transcripts in " << folder << ")\n";
    }
  }
  return failed == 0 ? 0 : 1;
}

// Starts no host and needs only the dialogs. The seed is read as `--first` is, so a decimal or a
// 0x number does.
int Show(const Options& options) {
  if (options.rest.size() != 1 || options.host.pluginFolder.empty()) Usage("show needs --plugins and a seed");
  std::cout << GenerateWalk(std::strtoull(options.rest[0].c_str(), nullptr, 0),
                            ParseSections(ReadWhole(DialogsFile(options))));
  return 0;
}

}  // namespace
}  // namespace walker

// Exit status 2 stands for a wrong call, an exception caught here or a walk whose host did not
// run; 0 and 1 tell whether the scripts held.
int main(int argc, char** argv) {
  try {
    const walker::Options options = walker::Parse(argc, argv);
    if (options.mode == "walk") return walker::Walk(options);
    if (options.mode == "replay") return walker::Replay(options);
    if (options.mode == "show") return walker::Show(options);
    walker::Usage("unknown mode " + options.mode);
  } catch (const std::exception& error) {
    std::cerr << "console_walker: " << error.what() << "\n";
    return 2;
  }
}
