// The judgement of a walk: what the host's transcript says happened, replayed through a model of
// pages, items and storages, and the run that reads the stored settings back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace walker {

// A command as the host echoed it ("> ..."), with the lines written under it until the next one.
struct Executed {
  std::vector<std::string> words;
  std::vector<std::string> lines;
};

std::vector<Executed> SplitTranscript(const std::string& transcript);
std::vector<std::string> SplitWords(const std::string& line);

// The first line of a sanitizer's report in a transcript, empty when there is none.
std::string SanitizerReport(const std::string& transcript);

// Whether a command's own lines say that something went wrong beneath it.
bool HasErrorLine(const Executed& command);

// An edit the walk expects in the stored settings: read back through `item` on a page of a fresh
// configurator over the saved storage.
struct ExpectedValue {
  std::string item;    // the automation path
  std::string member;  // ValueInteger, Text or Check
  std::string value;   // as the host writes the answer
  std::string what;    // the edit, for the report
};

// How to open, over a saved storage, the page whose apply stored it last.
struct StoredPage {
  std::string storage;  // POLICY_SETTINGS, LOCAL_SETTINGS or TASK_PARAMS
  std::string configuration;  // "KIND MODE TASK"
  int grouping = -1;
  int index = 0;
  std::vector<ExpectedValue> expected;
};

struct Judgement {
  std::string failure;  // empty: nothing wrong in the walk itself
  std::vector<StoredPage> stored;
};

// Replays the executed commands through the model: finds edits answered S_OK without a word that
// reached nothing, and what each storage must hold.
Judgement JudgeTranscript(const std::string& transcript);

// The script that loads each saved storage (files storage-NAME.json in the working folder) and
// reads back what it must hold; empty when nothing is to be read.
std::string CheckScript(const std::vector<StoredPage>& stored);

// The failure the check run's transcript shows, empty when everything loaded and held its value.
std::string JudgeCheck(const std::vector<StoredPage>& stored, const std::string& transcript);

// The lines a walk's script ends with: every storage saved for the check run.
std::string Epilogue();

}  // namespace walker
