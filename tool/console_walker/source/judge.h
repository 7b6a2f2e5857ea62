// The judgement of a walk: what the host's transcript says happened, replayed through a model of
// pages, items and storages, and the run that reads the stored settings back.
#pragma once

#include "sections.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace walker {

// A command as the host echoed it ("> ..."), with the lines written under it until the next one.
// A click that opened a modal run holds the run's commands after it (`end` is the last of them) and
// the lines written once the run closed.
struct Executed {
  std::vector<std::string> words;
  std::vector<std::string> lines;
  std::size_t end = 0;
  std::string run;     // the dialog of the run it opened, empty when none
  std::string result;  // how that run closed: "OK", "cancel", empty when not known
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

// A list's rows as the walk left them: their count and the cells it set, by row.
struct ExpectedCell {
  std::size_t row;
  std::string column;
  std::string value;  // as the host writes a number or a text
  std::string what;
};
struct ExpectedList {
  std::string path;
  std::size_t count = 0;
  std::vector<ExpectedCell> cells;
};

// How to open, over a saved storage, the page whose apply stored it last.
struct StoredPage {
  std::string storage;  // POLICY_SETTINGS, LOCAL_SETTINGS or TASK_PARAMS
  std::string configuration;  // "KIND MODE TASK"
  int grouping = -1;
  int index = 0;
  std::vector<ExpectedValue> expected;
  std::vector<ExpectedList> lists;
};

// What a walk did that the judgement could not use, for the walker's totals.
struct Figures {
  int refusedLines = 0;    // lines the host refused: the plug-in never saw them
  int pagesNotOpened = 0;  // create_page that gave no page
  std::map<std::string, int> unjudged;  // the last clean edit of a field, not read back, by why
};

struct Judgement {
  std::string failure;  // empty: nothing wrong in the walk itself
  std::vector<StoredPage> stored;
  Figures figures;
  bool deinitInsideRun = false;  // a deinit ran inside a modal run
  // Paths the GUI's root found nothing at while a live page showed their dialog.
  std::set<std::string> missingOnShownPages;
};

// Why a console_host run did not run its script (it did not start, refused the script or the
// plug-in, or an init failed), empty when it did.
std::string HostNotRun(int status, const std::string& transcript);

// Where the answer begins in a line of the transcript: what the host wrote of the script's own
// words (a command's call and its arguments, the queued block's restatement) comes before it; the
// line's size when the whole line is such words.
std::size_t AnswerStart(const std::string& line);

// Whether a line holds the text so that it takes in some of what the plug-in or the host answered
// ("F.Enable() = 0x00000000, false"): the script's own words alone never do.
bool AnswerShows(const std::vector<Executed>& commands, const std::string& text);

// What a script says it reaches (`# reaches: TEXT` what the plug-in or host answered holds, or
// `# reaches: deinit inside a run`), judges (`# judges: ITEM`, a field or list read back) or finds
// refused (`# refuses: PATH`, a GetItem that found nothing on a page showing its dialog), and the
// first claim the run did not bear out; a script that claims nothing fails too.
std::string UnmetClaims(const std::string& script, const std::string& transcript, const Judgement& judgement);

// Replays the executed commands through the model: finds edits answered S_OK without a word that
// reached nothing, and what each storage must hold. Only the items `dialogs` bind to a field hold
// an edit that is read back.
Judgement JudgeTranscript(const std::string& transcript, const Dialogs& dialogs);

// The script that loads each saved storage (files storage-NAME.json in the working folder) and
// reads back what it must hold; empty when nothing is to be read.
std::string CheckScript(const std::vector<StoredPage>& stored);

// The failure the check run's transcript shows, empty when everything loaded and held its value.
std::string JudgeCheck(const std::vector<StoredPage>& stored, const std::string& transcript);

// The lines a walk's script ends with: every storage saved for the check run.
std::string Epilogue();

}  // namespace walker
