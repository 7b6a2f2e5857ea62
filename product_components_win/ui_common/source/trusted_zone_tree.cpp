// The trusted-zone trees: file operators, tree paths and where an inserted entry lands.
#include <ui_common/trusted_zone_tree.h>

#include <gui_runtime/root_trace.h>
#include <product/common/quindle_result.h>
#include <product/common/gui_records.h>
#include <product/common/ser_obj.h>
#include <product/common/settings_tree_helpers.h>
#include <quindle/file_storage.h>
#include <quindle/io.h>
#include <quindle/registry.h>
#include <tgbgui/node.h>
#include <tgbgui/node_args_ex.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/text/digits.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace product::ui {
namespace {

// Adds file export and import to the two trusted-zone trees and decides where an inserted entry
// goes. The operator nodes collect either the selected rows or the whole root, or read a file into
// a new set of groups, and exchange it with an XML or binary storage picked by the file extension.
// Failures inside travel as exceptions up to Export or Import, which turn them into an error code
// and a message box. ZoneKind holds what differs between the two record types, so the rest is
// written once as templates.
constexpr char kZoneSource[] = "product_components_win/ui_common/source/trusted_zone_tree";
// What a file holds that the tree cannot take.
constexpr tDWORD kErrorIcon = 0x10;
constexpr tPROPID kPropXmlStorageMode = 0x2040004a;
constexpr tPROPID kPropFileStorageMode = 0x20401003;
constexpr tPROPID kPropStorageCreate = 0x20601004;

// The position one step up: a row inside a node moves to the node's own row, a node's own row to
// its parent's.
CListRow ParentPosition(const CListRow& row) {
  if (row.number != 0) return {row.node, 0};
  return {row.node != nullptr ? row.node->GetParentNode() : nullptr, 0};
}

// Where a group keeps its name and how an entry joins the group of a name.
template <class T>
struct ZoneKind;
// The primary template has no definition, so a tree over another record type does not compile
// until it gets its own Name and Add.
template <>
struct ZoneKind<cDetectExcludeForUI> {
  static cWString& Name(cDetectExcludeForUI& group) noexcept { return group.Exclude3; }
  static bool Add(ExclusionEntries& groups, const char16_t* name, const cDetectExcludeForUI& entry) {
    return AddExclusionToGroupTree(groups, name, entry) != nullptr;
  }
};
template <>
struct ZoneKind<cBLTrustedAppForUI> {
  static cWString& Name(cBLTrustedAppForUI& group) noexcept { return group.UIText; }
  static bool Add(TrustedAppEntries& groups, const char16_t* name, const cBLTrustedAppForUI& entry) {
    return FindOrAddTrustedAppForUI(groups, name, entry) != nullptr;
  }
};

// The line is passed in by the caller through __LINE__, so the exception names the failing step
// and not this helper.
[[noreturn]] void ThrowCode(std::int32_t line, tERROR code, const std::u16string& description = {}) {
  throw uvo::CheckResultFailedException(kZoneSource, line, QlErrorToUvoResult(code),
                                        uvo::types::u16string_t(description.c_str()));
}
void CheckCode(std::int32_t line, tERROR code) {
  // Negative codes are failures; zero and positive codes pass.
  if (code < 0) ThrowCode(line, code);
}
void Check(std::int32_t line, bool condition) {
  if (!condition) throw uvo::CheckFailedException(kZoneSource, line);
}

// The characters after the last '.' when no folder separator follows it.
std::u16string_view FileExtension(std::u16string_view path) noexcept {
  // The test for a separator keeps a dot in a folder name from counting: "a.b\list" gives an empty
  // extension, "a.b\list.xml" gives "xml".
  const std::size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  const std::u16string_view after = path.substr(dot + 1);
  return after.find_first_of(u"\\/") == std::u16string_view::npos ? after : std::u16string_view();
}

// A storage object, closed when it goes.
class StorageHolder {
 public:
  StorageHolder() = default;
  // Copying is disabled because two holders of one object would both close it.
  StorageHolder(const StorageHolder&) = delete;
  StorageHolder& operator=(const StorageHolder&) = delete;
  ~StorageHolder() { Reset(); }
  void Reset() noexcept {
    if (object_ != nullptr) object_->system->CloseObject();
    object_ = nullptr;
  }
  hOBJECT& Cell() noexcept { return object_; }
  hOBJECT Get() const noexcept { return object_; }

 private:
  hOBJECT object_ = nullptr;
};

// "exportstruct_far" and "importstruct_far" of a tree: arguments (unused, file path, selection
// only / import mode, error text).
template <class T>
class cNodeImportExport final : public cNodeArgs<4> {
 public:
  using Entries = decltype(T::Children);

  cNodeImportExport(cNode** args, CTrustedZoneTreeBase<T>& tree, bool exporting) noexcept
      : cNodeArgs<4>(args), tree_(tree), exporting_(exporting) {}

  // Export and Import are noexcept and catch everything themselves, so a failure reaches the
  // script as a code in the result, never as an exception. Without execute the result is just
  // cleared and no file is touched.
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    result.Clear();
    if (!execute) return true;
    const tERROR code = QuindleErrorFromUvoResult(exporting_ ? Export(context) : Import(context));
    result.SetUInt32(static_cast<tDWORD>(code));
    return true;
  }

 private:
  CListItem* List() const noexcept { return dynamic_cast<CListItem*>(tree_.LinkItem()); }

  // The storage for the file, named and completed, chosen by the file's extension; throws.
  static void OpenStorage(const cWString& path, bool writing, StorageHolder& holder) {
    const std::u16string_view extension = FileExtension({path.Text(), path.Length()});
    tPID pid = 0;
    // The comparison is exact, so "XML" in capitals is refused like an unknown extension.
    if (extension == u"xml") {
      pid = quindle::kPidXmlStorage;
    } else if (extension == u"dat") {
      pid = quindle::kPidFileStorage;
    } else {
      ThrowCode(__LINE__, quindle::kErrNotAvailable, u"Unexpected file extension: " + std::u16string(extension));
    }
    holder.Reset();
    Check(__LINE__, g_QuindleRoot != nullptr);
    // The holder owns the object from its creation on, so a throw in a later step still closes it.
    // The properties are set between CreateObject and CreateObjectDone, which completes the
    // storage.
    CheckCode(__LINE__, g_QuindleRoot->System()->CreateObject(&holder.Cell(), quindle::kIidRegistry, pid, 0));
    IQuindleSystem& storage = *holder.Get()->system;
    tDWORD size = 0;
    // The length is given in bytes without a terminator: a path of 10 characters passes 20.
    CheckCode(__LINE__, storage.SetPropertyString(&size, quindle::kPropStorageFileName, path.Text(),
                                                  path.Length() * sizeof(char16_t), quindle::kCodePageUtf16));
    if (writing) {
      tDWORD made = 0;
      size = 0;
      // The write mode has a different property for each storage kind, so the plugin id is read
      // back from the object actually made and not taken from the extension.
      CheckCode(__LINE__, storage.GetProperty(&size, quindle::kPropPluginId, &made, sizeof made));
      if (made == quindle::kPidFileStorage) {
        CheckCode(__LINE__, storage.SetPropertyDword(kPropFileStorageMode, 1));
      } else if (made == quindle::kPidXmlStorage) {
        CheckCode(__LINE__, storage.SetPropertyDword(kPropXmlStorageMode, 7));
      } else {
        std::u16string text = u"Unexpected PID: 0x";
        uvo::text::AppendHex(text, made, uvo::text::HexCase::Lower);
        ThrowCode(__LINE__, quindle::kErrNotAvailable, text);
      }
      CheckCode(__LINE__, storage.SetPropertyDword(quindle::kPropRegistryReadOnly, 0));
      CheckCode(__LINE__, storage.SetPropertyDword(kPropStorageCreate, 1));
    }
    CheckCode(__LINE__, storage.CreateObjectDone());
  }

  tERROR Export(cNodeContext* context) noexcept {
    try {
      cSerObj<T> out;
      CheckCode(__LINE__, out.Create());
      CListItem* const list = List();
      cNodeValue only;
      // The third argument is evaluated only when rows are selected; with no selection the whole
      // tree is exported whatever it says.
      if (list != nullptr && list->GetSelectedCount() != 0 && EvalArg(Argument(2), context, only).ToBool()) {
        CollectSelection(*list, *out);
      } else {
        cSerializable* const root = tree_.Root();
        Check(__LINE__, root != nullptr && root->IsBasedOn(T::kSerId));
        Check(__LINE__, out.CopyFrom(root));
      }
      cWString path;
      path = EvalArgWideText(Argument(1), context).c_str();
      // An empty path ends the export with success and without a file. The data was collected
      // before this, so a missing or mistyped root is still reported as a failure.
      if (path.IsEmpty()) return quindle::kOk;
      StorageHolder storage;
      OpenStorage(path, true, storage);
      CheckCode(__LINE__, g_QuindleRoot->SerializeToStorage(out.Get(), quindle::kAnyClass, storage.Get(), nullptr));
      return quindle::kOk;
    } catch (...) {
      return Fail(context);
    }
  }

  // The selected rows as groups by name, in UTF-16 order; a selected group brings all its entries.
  void CollectSelection(CListItem& list, T& out) {
    // Keyed by name, so selected groups with equal names are merged into one. The pointers are
    // borrowed from the tree and stay usable because nothing changes it until the copies are made
    // below.
    std::map<std::u16string, std::vector<const T*>> groups;
    Check(__LINE__, list.GetSelection() != nullptr);
    for (CListRow row{}; list.GetNextSelected(&row) != 0xFFFFFFFFu;) {
      auto* const data = static_cast<T*>(list.GetRowData(&row));
      Check(__LINE__, data != nullptr && data->IsBasedOn(T::kSerId));
      // An entry selected on its own is filed under the name of the group its row belongs to.
      // Three rows from one group thus give one exported group with three entries.
      if (!CTrustedZoneTreeBase<T>::IsGroup(data)) {
        CListRow parent = ParentPosition(row);
        auto* const group = static_cast<T*>(parent.node != nullptr ? list.GetRowData(&parent) : nullptr);
        Check(__LINE__, group != nullptr && group->IsBasedOn(T::kSerId) && CTrustedZoneTreeBase<T>::IsGroup(group));
        groups[ZoneKind<T>::Name(*group).ToStdString()].push_back(data);
        continue;
      }
      auto& entries = groups[ZoneKind<T>::Name(*data).ToStdString()];
      for (const T& entry : data->Children) entries.push_back(&entry);
      // The rows of a group taken whole.
      if (!list.SkipSubtree(&row)) break;
    }
    for (const auto& [name, entries] : groups) {
      Check(__LINE__, out.Children.Resize(out.Children.Count() + 1) >= 0);
      // The reference is taken after Resize, which may move the elements, and is not kept into the
      // next round, when the vector grows again.
      T& group = out.Children.begin()[out.Children.Count() - 1];
      group.UIValue = 1;
      ZoneKind<T>::Name(group) = name.c_str();
      Check(__LINE__, group.Children.Resize(static_cast<tDWORD>(entries.size())) >= 0);
      for (std::size_t i = 0; i < entries.size(); ++i) group.Children.begin()[i] = *entries[i];
    }
  }

  tERROR Import(cNodeContext* context) noexcept {
    try {
      cSerializable* const root = tree_.Root();
      Check(__LINE__, root != nullptr && root->IsBasedOn(T::kSerId));
      T& top = *static_cast<T*>(root);
      bool merge = false;
      // An empty tree has nothing to merge with or lose, so the mode argument is not evaluated.
      // Otherwise 0 leaves the tree alone and counts as success, 1 merges, and other numbers
      // replace the content.
      if (top.Children.Count() != 0) {
        cNodeValue modeValue;
        const auto mode = static_cast<std::uint32_t>(ScanNumberArgument(EvalArg(Argument(2), context, modeValue)));
        if (mode == 0) return quindle::kOk;
        merge = mode == 1;
      }
      cWString path;
      path = EvalArgWideText(Argument(1), context).c_str();
      if (path.IsEmpty()) return quindle::kOk;
      StorageHolder storage;
      OpenStorage(path, false, storage);
      cSerializable* loaded = nullptr;
      CheckCode(__LINE__, g_QuindleRoot->DeserializeFromStorage(&loaded, storage.Get(), nullptr, quindle::kAnyClass));
      if (loaded == nullptr || !loaded->IsBasedOn(T::kSerId)) {
        // Nothing owns the loaded object yet, so it must be released by hand before the throw.
        // Once its type is accepted, Attach hands it to the cSerObj.
        product::SerObjCell::Clear(loaded);
        ThrowCode(__LINE__, quindle::kErrBadType);
      }
      cSerObj<T> read;
      read.Attach(loaded);
      // The new children are built aside and swapped in whole, so a failing import leaves the tree.
      Entries children;
      // A merge starts from a copy of the present groups, a replacement from an empty vector; the
      // loop below is the same for both.
      if (merge) Check(__LINE__, children.Assign(top.Children) >= 0);
      for (T& group : read->Children) {
        const cWString& name = ZoneKind<T>::Name(group);
        // Entries are added one by one under their group's name, so two groups of the same name in
        // the file end up as one, and a group without entries adds nothing. A single refused entry
        // fails the whole import.
        for (const T& entry : group.Children) Check(__LINE__, ZoneKind<T>::Add(children, name.Text(), entry));
      }
      top.Children.TakeOver(children);
      top.UIValue = 1;
      // The rows still reflect the old children after the swap, so they are refreshed before the
      // change is announced.
      if (CListItem* const list = List()) {
        list->RefreshRows();
        list->NotifyDataChanged();
      }
      return quindle::kOk;
    } catch (...) {
      return Fail(context);
    }
  }

  // Must be called from inside a catch block, since it works on the exception being handled. An
  // exception thrown while showing the message is handled here too, because it must not leave a
  // noexcept function, and the code of the first failure is still returned.
  tERROR Fail(cNodeContext* context) noexcept {
    const tERROR code = ManageCurrentGuiException("gui\t");
    try {
      ReportError(context, code);
    } catch (...) {
      ManageCurrentGuiException("gui\t");
    }
    return code;
  }

  void ReportError(cNodeContext* context, tERROR code) {
    std::string text;
    // The error text argument is optional; without it the box gets an empty text along with the
    // error info.
    if (Argument(3) != nullptr) text = EvalArgText(Argument(3), context);
    CItemBase* const item = tree_.LinkItem();
    CRootItem* const root = item != nullptr ? item->GetRoot() : nullptr;
    if (root == nullptr) return;
    cGuiErrorInfo info(QuindleErrorFromUvoResult(code));
    root->ShowMsgBox(item, text.c_str(), 0, kErrorIcon, &info, 0, 0);
  }

  CTrustedZoneTreeBase<T>& tree_;
  const bool exporting_;
};

}  // namespace

// Names other than the two handled here, and a null name, go on to CSerTreeView, so "moveTo" works
// in these trees as well.
template <class T>
cNode* CTrustedZoneTreeBase<T>::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    const bool exporting = std::strcmp(name, "exportstruct_far") == 0;
    if (exporting || std::strcmp(name, "importstruct_far") == 0) {
      return new cNodeImportExport<T>(args, *this, exporting);
    }
  }
  return CSerTreeView::CreateOperator(name, args, allocator);
}

// Ignores the caller's flag and reads the path as a tree path. The flat reading would use just the
// last index and lose the group an entry belongs to.
template <class T>
void* CTrustedZoneTreeBase<T>::GetTreeData(tWord path, tWord /*asTree*/) {
  return CSerTreeView::GetTreeData(path, 1);
}

// The passed row is ignored. A group goes to the top level, while an entry goes into the focused
// group or, if an entry is focused, into the group around it. With entry 2 of a group focused, the
// new entry is appended to that same group and not placed behind entry 2.
template <class T>
bool CTrustedZoneTreeBase<T>::InsertItem(const CListRow& /*row*/, void* object) {
  auto* const entry = static_cast<cSerializable*>(object);
  CListItem* const list = List();
  if (entry == nullptr || list == nullptr || !entry->IsBasedOn(T::kSerId)) return false;
  CListRow position{list->GetRootRowNode(), 0};
  if (!IsGroup(entry)) {
    position = {};
    list->GetFocusedRow(&position);
    auto* data = static_cast<cSerializable*>(list->GetRowData(&position));
    if (data == nullptr) return false;
    if (data->IsBasedOn(T::kSerId) && !IsGroup(data)) {
      // From an entry, one step up is its group; a position without data there cannot take the new
      // entry, so the insertion is refused.
      position = ParentPosition(position);
      if (list->GetRowData(&position) == nullptr) return false;
    }
  }
  return CSerTreeView::InsertItem(position, object);
}

// The member templates are defined in this source file, so both trees are instantiated here for
// use from elsewhere; a further record type needs its own line.
template class CTrustedZoneTreeBase<cDetectExcludeForUI>;
template class CTrustedZoneTreeBase<cBLTrustedAppForUI>;

CItemSink* CreateExclusionsTreeSink(CItemBase* /*item*/, void* /*context*/) { return new CExclusionsTree(); }
CItemSink* CreateTrustedAppsTreeSink(CItemBase* /*item*/, void* /*context*/) { return new CTrustedAppsTree(); }

}  // namespace product::ui
