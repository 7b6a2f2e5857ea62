// The root's file and principal browses, the data refresh and the items' data lookup. Headless:
// the test scripts what the user confirms and picks, and every browse is logged.
#include "internal.h"

#include <ornwick/test_api.h>

#include <ornwick/product_calls.h>

#include <thread_safety/thread_safety.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ornwick {

namespace {

// Holds both the scripted answers and the two browse logs, so that Reset can drop everything with
// one assignment.
struct BrowseScript {
  bool fileAnswer = false;
  std::string filePath;
  bool principalsAnswer = false;
  std::vector<test::ScriptedPrincipal> principals;
  bool principalAnswer = false;
  test::ScriptedPrincipal principal;
  // Neither pointer is owned. An entry stays until SetItemData is given null for that item or
  // Reset runs, whatever becomes of the item.
  std::map<CItemBase*, cSerializable*> itemData;
  std::vector<test::FileBrowseCall> fileBrowses;
  std::vector<test::PrincipalBrowseCall> principalBrowses;
};

tsa::Mutex g_browseMutex;
BrowseScript g_browse TSA_GUARDED_BY(g_browseMutex);

}  // namespace

namespace browses {

// Logs the browse before deciding anything, so a cancelled one or one with a null path shows up
// too. True means that the path was written.
bool BrowseFile(CRootItem& root, CItemBase* item, const char* title, const char* filter, cWString* path, bool save,
                bool top) {
  bool answer = false;
  std::string chosen;
  {
    tsa::Lock lock(g_browseMutex);
    // The path is read here, before the assignment below replaces it, so the log keeps the text
    // the caller came with.
    g_browse.fileBrowses.push_back(test::FileBrowseCall{item, title != nullptr ? title : "",
                                                        filter != nullptr ? filter : "", TextOf(path), save, top});
    answer = g_browse.fileAnswer;
    chosen = g_browse.filePath;
  }
  // The answer was copied out above, so the browse mutex is not held during this call or the
  // product's.
  RecordItemCall("BrowseFile", &root, path, answer, 0);
  if (!answer || path == nullptr) return false;
  return AssignText(*path, chosen.c_str(), quindle::kCodePageUtf8) >= 0;
}

bool BrowsePrincipals(CRootItem& root, CItemBase* owner, CPrincipalsInfo* info) {
  bool answer = false;
  std::vector<test::ScriptedPrincipal> picked;
  {
    tsa::Lock lock(g_browseMutex);
    // BrowsePrincipal shares this log. The last field tells them apart: true here, false there,
    // where the kind is passed on as well.
    g_browse.principalBrowses.push_back(test::PrincipalBrowseCall{owner, 0, true});
    answer = g_browse.principalsAnswer;
    picked = g_browse.principals;
  }
  RecordItemCall("BrowsePrincipals", &root, info, answer, 0);
  if (!answer || info == nullptr) return false;
  const ProductCalls* const calls = PublishedProductCalls();
  if (calls == nullptr) {
    RefuseWithoutProduct("BrowsePrincipals");
    return false;
  }
  // The first refusal ends the loop. With three picked and the second refused, the first has
  // already been handed over and the third is not tried. A confirmed but empty pick returns true.
  for (const test::ScriptedPrincipal& one : picked) {
    if (!calls->addPrincipal(*info, one.name.c_str(), one.secondText.c_str())) return false;
  }
  return true;
}

// Works as BrowsePrincipals does, but fills the texts of one object, and the kind only goes into
// the logs.
bool BrowsePrincipal(CRootItem& root, CItemBase* owner, CObjectInfo* info, tDWORD kind) {
  bool answer = false;
  test::ScriptedPrincipal picked;
  {
    tsa::Lock lock(g_browseMutex);
    g_browse.principalBrowses.push_back(test::PrincipalBrowseCall{owner, kind, false});
    answer = g_browse.principalAnswer;
    picked = g_browse.principal;
  }
  RecordItemCall("BrowsePrincipal", &root, info, answer, kind);
  if (!answer || info == nullptr) return false;
  // The name arrives in the system's narrow code page, as the directory gives it.
  const ProductCalls* const calls = PublishedProductCalls();
  if (calls == nullptr) {
    RefuseWithoutProduct("BrowsePrincipal");
    return false;
  }
  // The order matters on failure: the second text is tried only once the name is in, so false can
  // also mean that the name alone was written.
  return AssignText(calls->objectText(*info, ObjectText::kName), picked.name.c_str(), quindle::kCodePageNarrow) >= 0 &&
         AssignText(calls->objectText(*info, ObjectText::kText2), picked.secondText.c_str(),
                    quindle::kCodePageUtf8) >= 0;
}

cSerializable* ItemData(CItemBase& item, tDWORD type) {
  cSerializable* answer = nullptr;
  // Only this type consults the scripted map. Any other answers null, and the lookup is logged
  // either way.
  if (type == 0xFFFFFFFFu) {
    tsa::Lock lock(g_browseMutex);
    // Uses find because operator[] would add a null entry for each unknown item.
    const auto found = g_browse.itemData.find(&item);
    if (found != g_browse.itemData.end()) answer = found->second;
  }
  RecordItemCall("GetItemData", &item, answer, type, 0);
  return answer;
}

void Reset() {
  tsa::Lock lock(g_browseMutex);
  g_browse = BrowseScript();
}

}  // namespace browses

namespace test {

// The script is not used up: it answers each file browse until it is set again or Reset runs. With
// answer false the path is kept but not handed out.
void SetFileBrowse(bool answer, const std::string& path) {
  tsa::Lock lock(g_browseMutex);
  g_browse.fileAnswer = answer;
  g_browse.filePath = path;
}

void SetPrincipalsBrowse(bool answer, const std::vector<ScriptedPrincipal>& principals) {
  tsa::Lock lock(g_browseMutex);
  g_browse.principalsAnswer = answer;
  g_browse.principals = principals;
}

void SetPrincipalBrowse(bool answer, const ScriptedPrincipal& principal) {
  tsa::Lock lock(g_browseMutex);
  g_browse.principalAnswer = answer;
  g_browse.principal = principal;
}

// Null removes the entry, so the map holds no null objects. Removing an item that has none does
// nothing.
void SetItemData(CItemBase* item, cSerializable* object) {
  tsa::Lock lock(g_browseMutex);
  if (object == nullptr) {
    g_browse.itemData.erase(item);
  } else {
    g_browse.itemData[item] = object;
  }
}

std::vector<FileBrowseCall> FileBrowses() {
  tsa::Lock lock(g_browseMutex);
  return g_browse.fileBrowses;
}

// Holds single and multiple browses together, in the order they were made.
std::vector<PrincipalBrowseCall> PrincipalBrowses() {
  tsa::Lock lock(g_browseMutex);
  return g_browse.principalBrowses;
}

}  // namespace test

}  // namespace ornwick
