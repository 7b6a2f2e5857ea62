// Popup menus, owner lookups, the root's object browse and text output. Headless: the test
// scripts what the user picks, and every step is logged.
#include "internal.h"

#include <ornwick/test_api.h>

#include <ornwick/browse_callback.h>
#include <ornwick/product_calls.h>

#include <component/uvo/text/utf8.h>

#include <thread_safety/thread_safety.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace ornwick {

namespace {

// Plays the user and the windows for menus, lookups and browses: the test stores its answers in
// one shared script, and the functions here read them, log the call and return them. An owner
// lookup can leave a callback behind that the next object browse from that owner picks up, so the
// lookup has to come first. The browse also writes its own record back into the script, where the
// test reads it. Reset returns the whole script to its defaults.
struct Script {
  std::vector<std::u16string> drives;
  bool pathTestAnswer = true;
  std::optional<std::string> menuEntry;  // none: no entry is chosen
  std::map<std::string, bool, std::less<>> dataAnswers;
  bool positionedMenus = false;
  std::map<CItemBase*, std::pair<std::int32_t, std::int32_t>> windowPositions;
  bool browseAnswer = false;
  std::string browseName;
  // The element the user selects in the browse (kind, value name); none: the record keeps its own.
  std::optional<std::pair<tDWORD, std::string>> selection;
  // Callbacks handed over with an owner lookup (0, 0), by the owner answered; the next object
  // browse from that owner takes its callback.
  std::map<CItemBase*, CBrowseCallBack*> ownerCallbacks;
  std::vector<test::ObjectBrowseCall> browses;
};

// Callbacks and RecordItemCall run without this mutex held, so a callback may itself call
// functions that take it.
tsa::Mutex g_scriptMutex;
Script g_script TSA_GUARDED_BY(g_scriptMutex);

}  // namespace

namespace menus {

CItemBase* Owner(CItemBase& item, tDWORD first, tDWORD second, cSerializable* object, CBrowseCallBack* callback) {
  RecordItemCall("GetOwner", &item, object, first, second);
  CItemBase* owner = nullptr;
  // The nearest dialog wins, and the item itself counts. Without one on the way up, the root's top
  // item is the owner.
  for (CItemBase* up = &item; up != nullptr && owner == nullptr; up = up->GetParent()) {
    if (up->m_strItemType == "dialog") owner = up;
  }
  if (owner == nullptr) {
    CRootItem* const root = item.GetRoot();
    owner = root != nullptr ? root->m_pTopItem : nullptr;
  }
  // A later lookup that answers the same owner replaces the waiting callback. The pointer is kept
  // as it is, so the callback must live until the browse takes it or Reset drops it.
  if (first == 0 && second == 0 && callback != nullptr && owner != nullptr) {
    tsa::Lock lock(g_scriptMutex);
    g_script.ownerCallbacks[owner] = callback;
  }
  return owner;
}

// A null section builds nothing, but the call is still logged, with a null menu.
CItemBase* CreatePopupMenu(CItemBase& owner, const char* section) {
  CItemBase* const menu = section != nullptr ? test::Build(owner.GetRoot(), section, &owner) : nullptr;
  RecordItemCall("CreatePopupMenu", &owner, menu, 0, 0);
  return menu;
}

// A name the test never set answers false, as does null, and both are logged.
bool LoadData(CItemBase& item, const char* name) {
  bool answer = false;
  if (name != nullptr) {
    tsa::Lock lock(g_scriptMutex);
    const auto found = g_script.dataAnswers.find(std::string_view(name));
    answer = found != g_script.dataAnswers.end() && found->second;
  }
  RecordItemCall((std::string("LoadData ") + (name != nullptr ? name : "")).c_str(), &item, nullptr, answer, 0);
  return answer;
}

CItemBase* Track(CItemBase& menu, bool positioned, std::int32_t x, std::int32_t y) {
  std::optional<std::string> entry;
  {
    tsa::Lock lock(g_scriptMutex);
    entry = g_script.menuEntry;
  }
  CItemBase* const chosen = entry ? test::FindItem(&menu, entry->c_str()) : nullptr;
  // Coordinates pass through 32-bit unsigned first, so a negative one is not sign-extended in the
  // log: x = -5 is logged as 4294967291.
  RecordItemCall(positioned ? "TrackMenuAt" : "TrackMenu", &menu, chosen,
                 positioned ? static_cast<std::uintptr_t>(static_cast<std::uint32_t>(x)) : 0,
                 positioned ? static_cast<std::uintptr_t>(static_cast<std::uint32_t>(y)) : 0);
  // An entry id that resolves to the menu itself is no choice: the log shows it, but the caller
  // gets null.
  return chosen != &menu ? chosen : nullptr;
}

bool UsesPositionedMenus(CItemBase& /*item*/) {
  tsa::Lock lock(g_scriptMutex);
  return g_script.positionedMenus;
}

// On false, x and y keep what the caller had in them.
bool WindowPosition(CItemBase& /*item*/, CItemBase* of, std::int32_t* x, std::int32_t* y) {
  if (x == nullptr || y == nullptr) return false;
  tsa::Lock lock(g_scriptMutex);
  const auto found = g_script.windowPositions.find(of);
  if (found == g_script.windowPositions.end()) return false;
  *x = found->second.first;
  *y = found->second.second;
  return true;
}

// Runs a whole browse in the order of a dialog: the owner callback fills info, the request is
// logged, the object types are collected, the scripted choice is written into the record, and the
// callbacks check and receive it. Any failed step makes the result false, but what was already
// written to the record stays there.
bool BrowseObject(CRootItem& root, CBrowseObjectInfo* info) {
  const ProductCalls* const calls = PublishedProductCalls();
  if (calls == nullptr) {
    RefuseWithoutProduct("BrowseObject");
    return false;
  }
  BrowseRequest request;
  if (info != nullptr) calls->browseRequest(info, request);
  bool answer = false;
  std::string name;
  std::optional<std::pair<tDWORD, std::string>> selection;
  // The owner's callback fills the dialog from the caller's object before it opens.
  CBrowseCallBack* ownerCallback = nullptr;
  if (info != nullptr) {
    tsa::Lock lock(g_scriptMutex);
    if (const auto found = g_script.ownerCallbacks.find(request.item); found != g_script.ownerCallbacks.end()) {
      ownerCallback = found->second;
      // Taken out of the map, so one lookup serves one browse; a second browse needs a new lookup.
      g_script.ownerCallbacks.erase(found);
    }
  }
  if (ownerCallback != nullptr) ownerCallback->TransferData(false, info);
  if (info != nullptr) {
    tsa::Lock lock(g_scriptMutex);
    // Logged before the choice is written below, so the entry holds the name and text the caller
    // passed in. The two empty lists are filled at the end.
    g_script.browses.push_back(test::ObjectBrowseCall{
        request.section != nullptr ? request.section : "", request.flags, request.item,
        TextOf(calls->objectText(*request.record, ObjectText::kName)), {}, {},
        TextOf(calls->objectText(*request.record, ObjectText::kText1))});
    answer = g_script.browseAnswer;
    name = g_script.browseName;
    selection = g_script.selection;
  }
  RecordItemCall("BrowseObject", &root, info, answer, 0);
  CBrowseCallBack* const callback = request.callback;
  std::vector<tDWORD> types;
  std::vector<std::string> steps;
  if (callback != nullptr) {
    // A callback that never says "no more" still ends: the dialog shows a bounded list.
    constexpr std::size_t kMostTypes = 64;
    // The same variable is passed each time, so the callback sees the type it gave last. The size
    // is tested first: one that always answers true is asked exactly 64 times.
    for (tDWORD type = 0; types.size() < kMostTypes && callback->NextObjectType(&type);) types.push_back(type);
  }
  bool chosen = answer && info != nullptr &&
                AssignText(calls->objectText(*request.record, ObjectText::kName), name.c_str(),
                           quindle::kCodePageUtf8) >= 0;
  if (chosen && selection) {
    calls->setObjectType(*request.record, selection->first);
    chosen = AssignText(calls->objectText(*request.record, ObjectText::kText1), selection->second.c_str(),
                        quindle::kCodePageUtf8) >= 0;
  }
  if (chosen && callback != nullptr) {
    // The user's choice passes the callback's checks, then the callback hears of it.
    const auto step = [&steps](const char* name, bool passed) {
      steps.push_back(name);
      return passed;
    };
    // Stops at the first refusal, and the refusing step is still listed. If CanClose says no, the
    // steps are "CanSelect", "CanClose", and neither Accept nor OnAddObject is called.
    chosen = step("CanSelect", callback->CanSelect(info)) && step("CanClose", callback->CanClose(info)) &&
             step("Accept", callback->Accept(info));
    if (chosen) {
      steps.push_back("OnAddObject");
      callback->OnAddObject(info);
    }
  }
  // The owner's callback takes the result back only after the request's own callback has accepted
  // it.
  if (chosen && ownerCallback != nullptr) {
    steps.push_back("TransferData");
    ownerCallback->TransferData(true, info);
  }
  if (info != nullptr) {
    tsa::Lock lock(g_scriptMutex);
    g_script.browses.back().offeredTypes = std::move(types);
    g_script.browses.back().callbackSteps = std::move(steps);
  }
  return chosen;
}

// Returns the number of drives even when the caller passes no list to fill.
tDWORD EnumDrives(CRootItem& root, std::vector<std::u16string>* drives) {
  std::vector<std::u16string> known;
  {
    tsa::Lock lock(g_scriptMutex);
    known = g_script.drives;
  }
  RecordItemCall("EnumDrives", &root, drives, known.size(), 0);
  if (drives != nullptr) *drives = known;
  return static_cast<tDWORD>(known.size());
}

// The cookie is the index of the next drive. With two drives, cookies 0 and 1 yield names and
// become 1 and 2; at 2 the call returns false and the cookie stays. A larger cookie is pulled back
// to the drive count.
bool EnumDefaultObjects(CRootItem& root, std::string& name, std::uintptr_t& cookie) {
  std::u16string drive;
  {
    tsa::Lock lock(g_scriptMutex);
    if (cookie < g_script.drives.size()) drive = g_script.drives[cookie];
    else cookie = g_script.drives.size();
  }
  RecordItemCall("EnumDefaultObjects", &root, nullptr, cookie, 0);
  name.clear();
  if (drive.empty()) return false;
  ++cookie;
  return uvo::text::Utf16ToUtf8(drive, name) >= 0;
}

// The path does not influence the answer and is only logged; a null or unconvertible one is logged
// as empty text.
bool TestPath(CRootItem& root, const char16_t* path) {
  std::string text;
  if (path != nullptr && uvo::text::Utf16ToUtf8(std::u16string_view(path), text) < 0) text.clear();
  bool answer = true;
  {
    tsa::Lock lock(g_scriptMutex);
    answer = g_script.pathTestAnswer;
  }
  RecordItemCall("TestPath", &root, nullptr, answer, 0, text);
  return answer;
}

tERROR OutputText(CRootItem& root, cWString* value, const char* text, tCODEPAGE codePage) {
  RecordItemCall("OutputText", &root, value, static_cast<std::uint32_t>(codePage), 0);
  if (value == nullptr || text == nullptr) return quindle::kErrInvalidArgument;
  return AssignText(*value, text, codePage);
}

void Reset() {
  tsa::Lock lock(g_scriptMutex);
  g_script = Script();
}

}  // namespace menus

namespace test {

// Null means the user closes the menu without choosing.
void ChooseMenuEntry(const char* id) {
  tsa::Lock lock(g_scriptMutex);
  g_script.menuEntry = id != nullptr ? std::optional<std::string>(id) : std::nullopt;
}

void SetDataAnswer(const char* name, bool answer) {
  if (name == nullptr) return;
  tsa::Lock lock(g_scriptMutex);
  g_script.dataAnswers.insert_or_assign(std::string(name), answer);
}

void SetPositionedMenus(bool positioned) {
  tsa::Lock lock(g_scriptMutex);
  g_script.positionedMenus = positioned;
}

void SetWindowPosition(CItemBase* item, std::int32_t x, std::int32_t y) {
  tsa::Lock lock(g_scriptMutex);
  g_script.windowPositions.insert_or_assign(item, std::make_pair(x, y));
}

void SetDrives(std::vector<std::u16string> drives) {
  tsa::Lock lock(g_scriptMutex);
  g_script.drives = std::move(drives);
}

void SetPathTestAnswer(bool answer) {
  tsa::Lock lock(g_scriptMutex);
  g_script.pathTestAnswer = answer;
}

// Leaves a selection set by SetObjectBrowseSelection in place; only Reset removes that.
void SetObjectBrowse(bool answer, const std::string& name) {
  tsa::Lock lock(g_scriptMutex);
  g_script.browseAnswer = answer;
  g_script.browseName = name;
}

void SetObjectBrowseSelection(tDWORD kind, const std::string& valueName) {
  tsa::Lock lock(g_scriptMutex);
  g_script.selection.emplace(kind, valueName);
}

std::vector<ObjectBrowseCall> ObjectBrowses() {
  tsa::Lock lock(g_scriptMutex);
  return g_script.browses;
}

}  // namespace test

}  // namespace ornwick
