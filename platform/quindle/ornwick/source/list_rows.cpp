// List rows, the item scripts a test gives and the root's expressions over "newItem".
#include "internal.h"

#include <ornwick/test_api.h>

#include <product/common/wstring.h>
#include <ui_common/list_view.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace ornwick {

namespace {

// Rows are this many pixels high, one under the other, this many wide.
constexpr std::int32_t kRowHeight = 16;
constexpr std::int32_t kRowWidth = 200;

// One mutex guards the four maps. Their keys hold plain item and root addresses, and nothing here
// drops an entry when its item or root goes away; Reset empties them together.
struct Scripts {
  std::mutex mutex;
  std::map<std::pair<CItemBase*, tDWORD>, std::function<bool(void*)>> itemScripts;
  std::map<std::pair<CRootItem*, std::string>, std::function<bool(void*)>> expressions;
  std::map<std::pair<CRootItem*, std::string>, void*> variables;
  std::map<CRootItem*, std::vector<std::u16string>> lines;
};

Scripts& TheScripts() {
  static Scripts scripts;
  return scripts;
}

// Keeps its own copy of the function, so it still works after Reset or after the text is given
// another function. Destroy deletes the object, so it must come from new, as in Compile, and must
// not be used afterwards.
class Expression final : public CScriptExpression {
 public:
  explicit Expression(std::function<bool(void*)> body) : body_(std::move(body)) {}
  bool Evaluate(void* current) override { return body_(current); }
  void Destroy() override { delete this; }

 private:
  std::function<bool(void*)> body_;
};

// The list sink's own count and rows (slots 48 and 49); false when the sink keeps none.
bool SinkRows(CItemSink* sink, std::vector<void*>& rows) {
  // The cast is unchecked: the caller must pass a sink that really is a list sink. When GetInfo
  // answers false, the caller's rows stay as they were.
  auto* listSink = static_cast<CListItemSink*>(sink);
  CVectorViewInfo info;
  if (!listSink->GetInfo(reinterpret_cast<CItemSink::tWord>(&info))) return false;
  rows.clear();
  for (tDWORD i = 0; i < info.count; ++i) rows.push_back(listSink->GetItem(i));
  return true;
}

}  // namespace

namespace lists {

// A new row takes the sink's element at the index it is about to fill: with two rows here and
// three in the sink, it takes element 2. If the sink has no further element, the row's data is
// null. The result is the new row's number, counted from 1.
tDWORD ListRows::AddRow() {
  std::vector<void*> rows;
  if (list_.m_pSink != nullptr && SinkRows(list_.m_pSink, rows) && rows.size() > rows_.size()) {
    rows_.push_back(rows[rows_.size()]);
  } else {
    rows_.push_back(nullptr);
  }
  return static_cast<tDWORD>(rows_.size());
}

bool ListRows::DeleteRow(tDWORD number) {
  if (number < 1 || number > rows_.size()) return false;
  rows_.erase(rows_.begin() + (number - 1));
  // Selected numbers above the deleted row move down by one so that they keep naming the same
  // data. Deleting row 2 from the selection 3, 2, 1 leaves 2, 1, still in selection order.
  std::vector<tDWORD> kept;
  for (tDWORD selected : selected_) {
    if (selected == number) continue;
    kept.push_back(selected > number ? selected - 1 : selected);
  }
  selected_ = std::move(kept);
  return true;
}

void* ListRows::Data(const CListRow* row) const { return Valid(row) ? rows_[row->number - 1] : nullptr; }

// No focus is stored: the focused row is the one selected first, not the one with the lowest
// number. With nothing selected, the caller's row is also cleared.
bool ListRows::Focused(CListRow* row) {
  if (row == nullptr) return false;
  if (selected_.empty()) {
    *row = CListRow{};
    return false;
  }
  *row = CListRow{this, selected_.front()};
  return true;
}

void ListRows::Refresh(const CListRow* row) {
  if (Valid(row)) ++counters_.refreshes;
}

// Replaces the whole selection; a row that is not valid leaves it alone.
void ListRows::SelectOne(const CListRow* row) {
  if (Valid(row)) selected_.assign(1, row->number);
}

void ListRows::Reload() {
  // Counted before the sink is asked, so a reload without a sink or without rows still shows in
  // the counters.
  ++counters_.reloads;
  std::vector<void*> rows;
  if (list_.m_pSink == nullptr || !SinkRows(list_.m_pSink, rows)) return;
  rows_ = std::move(rows);
  // The selection holds numbers, not elements. When the sink shrinks to three rows, a selection of
  // 4, 2 becomes 2, and row 2 may now stand for other data.
  selected_.erase(std::remove_if(selected_.begin(), selected_.end(), [&](tDWORD n) { return n > rows_.size(); }),
                  selected_.end());
}

// Edges are inclusive, so neighbouring rows do not overlap: row 1 gives 0, 0, 199, 15 and row 2
// gives 0, 16, 199, 31.
bool ListRows::Rect(const CListRow* row, CItemRect* rect) const {
  if (!Valid(row) || rect == nullptr) return false;
  const auto index = static_cast<std::int32_t>(row->number - 1);
  *rect = CItemRect{0, index * kRowHeight, kRowWidth - 1, (index + 1) * kRowHeight - 1};
  return true;
}

bool ListRows::SetDataType(tDWORD typeId) {
  dataType_ = typeId;
  return true;
}

// Starts afresh: the old selection and call counts do not carry over to the new rows.
void ListRows::SetRows(std::vector<void*> rows) {
  rows_ = std::move(rows);
  selected_.clear();
  counters_ = test::ListCounters{};
}

// Keeps the given order and drops repeats and numbers out of range: with three rows, 3, 1, 3, 7
// selects 3, 1.
void ListRows::Select(const std::vector<tDWORD>& numbers) {
  selected_.clear();
  for (tDWORD number : numbers) {
    if (number >= 1 && number <= rows_.size() &&
        std::find(selected_.begin(), selected_.end(), number) == selected_.end()) {
      selected_.push_back(number);
    }
  }
}

// The caller's row is both cursor and result. A null node starts the walk, and passing the filled
// row back moves it on: a selection of 3, 1 gives 3, then 1, then kNone. The row is left unchanged
// at the end.
tDWORD ListRows::Walk::GetNext(CListRow* row) {
  constexpr tDWORD kNone = 0xFFFFFFFFu;
  if (row == nullptr) return kNone;
  const auto& selected = rows_.selected_;
  std::size_t next = 0;
  if (row->node == &rows_) {
    const auto at = std::find(selected.begin(), selected.end(), row->number);
    // If the cursor's row has been deselected in the meantime, its place is lost and the walk
    // ends.
    next = at == selected.end() ? selected.size() : static_cast<std::size_t>(at - selected.begin()) + 1;
  } else if (row->node != nullptr) {
    // A row of some other node has no place in this selection.
    return kNone;
  }
  if (next >= selected.size()) return kNone;
  *row = CListRow{&rows_, selected[next]};
  return row->number;
}

// The return value says whether a script was set; the script's own result goes to answer, which
// may be null.
bool RunScript(CItemBase& item, tDWORD property, void* data, bool* answer) {
  std::function<bool(void*)> script;
  {
    Scripts& scripts = TheScripts();
    std::lock_guard lock(scripts.mutex);
    const auto found = scripts.itemScripts.find({&item, property});
    if (found == scripts.itemScripts.end()) return false;
    // Copied so that the script runs after the lock is released. The mutex is not recursive, so a
    // script that set another script or bound a variable under it would deadlock.
    script = found->second;
  }
  const bool value = script(data);
  if (answer != nullptr) *answer = value;
  return true;
}

void BindVariable(CRootItem& root, const char* name, void* object) {
  if (name == nullptr) return;
  Scripts& scripts = TheScripts();
  std::lock_guard lock(scripts.mutex);
  // Binding null removes the entry, so a null from BoundVariable means that the name is not bound.
  if (object == nullptr) {
    scripts.variables.erase({&root, name});
  } else {
    scripts.variables[{&root, name}] = object;
  }
}

// Nothing is parsed: the text must match one given to SetCompiledExpression for this root exactly,
// otherwise the result is null. The caller owns the returned object and ends it with Destroy.
CScriptExpression* Compile(CRootItem& root, const char* text) {
  if (text == nullptr || *text == '\0') return nullptr;
  Scripts& scripts = TheScripts();
  std::lock_guard lock(scripts.mutex);
  const auto found = scripts.expressions.find({&root, text});
  return found != scripts.expressions.end() ? new Expression(found->second) : nullptr;
}

// Lines are kept per root in call order, for PreparedLines to hand back.
void PrepareImportedLine(CRootItem& root, cWString& line) {
  Scripts& scripts = TheScripts();
  std::lock_guard lock(scripts.mutex);
  scripts.lines[&root].push_back(line.ToStdString());
}

void Reset() {
  Scripts& scripts = TheScripts();
  std::lock_guard lock(scripts.mutex);
  scripts.itemScripts.clear();
  scripts.expressions.clear();
  scripts.variables.clear();
  scripts.lines.clear();
}

}  // namespace lists

namespace test {

// May give null; the functions below then return an empty result or do nothing.
lists::ListRows* RowsOf(CListItem* list);

ListCounters ListCallCounts(CListItem* list) {
  auto* rows = RowsOf(list);
  return rows != nullptr ? rows->Counters() : ListCounters{};
}

std::vector<void*> ListRowData(CListItem* list) {
  auto* rows = RowsOf(list);
  return rows != nullptr ? rows->RowData() : std::vector<void*>{};
}

std::vector<tDWORD> ListSelection(CListItem* list) {
  auto* rows = RowsOf(list);
  return rows != nullptr ? rows->Selected() : std::vector<tDWORD>{};
}

void SetListColumns(CListItem* list, std::vector<CListColumn> columns) {
  if (auto* rows = RowsOf(list)) rows->SetColumns(std::move(columns));
}

// A second script for the same item and property replaces the first.
void SetItemScript(CItemBase* item, tDWORD property, std::function<bool(void* data)> script) {
  Scripts& scripts = TheScripts();
  std::lock_guard lock(scripts.mutex);
  scripts.itemScripts[{item, property}] = std::move(script);
}

void SetCompiledExpression(CRootItem* root, const char* text, std::function<bool(void* current)> expression) {
  if (text == nullptr) return;
  Scripts& scripts = TheScripts();
  std::lock_guard lock(scripts.mutex);
  scripts.expressions[{root, text}] = std::move(expression);
}

void* BoundVariable(CRootItem* root, const char* name) {
  Scripts& scripts = TheScripts();
  std::lock_guard lock(scripts.mutex);
  const auto found = scripts.variables.find({root, name != nullptr ? name : ""});
  return found != scripts.variables.end() ? found->second : nullptr;
}

std::vector<std::u16string> PreparedLines(CRootItem* root) {
  Scripts& scripts = TheScripts();
  std::lock_guard lock(scripts.mutex);
  const auto found = scripts.lines.find(root);
  return found != scripts.lines.end() ? found->second : std::vector<std::u16string>{};
}

}  // namespace test

}  // namespace ornwick
