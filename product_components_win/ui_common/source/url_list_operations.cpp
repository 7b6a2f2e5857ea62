// The address text through files (UTF-8 behind a byte-order mark) and the clipboard (UTF-16).
#include <ui_common/url_list_operations.h>

#include <ui_common/list_csv.h>

#include <product/common/object_handle.h>

#include <tgbgui/node_value.h>

#include <pal/windows.h>
#include <quindle/io.h>
#include <quindle/root.h>

#include <cstring>
#include <string>

namespace {

// Kept apart from the array's own size, which would count the terminating zero and give 4 instead
// of 3.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr tDWORD kByteOrderMarkSize = 3;
constexpr char kMergeAttribute[] = "merge";

// Ties the name used in a GUI expression to the operation number that Exec switches on. Create
// compares the whole name with case, so a changed spelling here makes existing expressions fail to
// resolve.
struct OperatorName {
  const char* name;
  tDWORD operation;
};
constexpr OperatorName kOperators[] = {
    {"copy_urls", cNodeIEOperationsUrl::kCopy},
    {"past_urls", cNodeIEOperationsUrl::kPaste},
    {"import_urls", cNodeIEOperationsUrl::kImport},
    {"export_urls", cNodeIEOperationsUrl::kExport},
};

// A file object of the root for the name, opened with the access and mode.
tERROR OpenFile(cOwnedObject& file, const cWString& name, tDWORD access, tDWORD mode) {
  // The global root is read on each call, and a missing one is answered with an error before
  // anything is created.
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return quindle::kErrInvalidArgument;
  tERROR result = root->CreateObject(file.Put(), quindle::kIidIO, quindle::kPidFileIO, 0);
  if (result < 0) return result;
  // A success code with an empty holder is treated as a failure too, because the lines below
  // dereference the pointer.
  if (!file) return quindle::kErrInvalidArgument;
  // Name, access and mode must be in place before CreateObjectDone, which completes the object.
  // Each step runs only while the earlier ones succeeded, so the first error is the one returned.
  result = name.CopyTo(file.Get(), quindle::kPropIoName);
  if (result >= 0) result = file.Get()->system->SetPropertyDword(quindle::kPropIoAccess, access);
  if (result >= 0) result = file.Get()->system->SetPropertyDword(quindle::kPropIoOpenMode, mode);
  if (result >= 0) result = file.Get()->system->CreateObjectDone();
  return result;
}

// Dereferences the pointer without a test, so use it only after OpenFile succeeded on the same
// holder.
IQuindleIO& Io(cOwnedObject& file) { return *reinterpret_cast<IQuindleIO*>(file.Get()); }

// One block in UTF-8 at the position, which advances by the bytes written.
tERROR WriteBlock(cOwnedObject& file, tQWORD& position, const cWString& name, const cUrlVector& urls) {
  cWString text;
  product::ui::BuildUrlListBlockText(text, name, urls);
  std::string bytes;
  if (const tERROR converted = text.ToUtf8String(bytes); converted < 0) return converted;
  // An empty block writes nothing and leaves the position alone.
  if (bytes.empty()) return quindle::kOk;
  tDWORD written = 0;
  const tERROR result = Io(file).WriteAt(&written, position, bytes.data(), static_cast<tDWORD>(bytes.size()));
  // The position moves only after a good write. With the mark in place a block starts at 3;
  // "a.com" and its line end take 7 bytes, so the next block starts at 10.
  if (result >= 0) position += bytes.size();
  return result;
}

}  // namespace

// Returns a new node for a known name. A null or unknown name gives null and allocates nothing.
cNode* cNodeIEOperationsUrl::Create(const char* name, cNode** args, CItemBase* item, IListViewIE* list) {
  if (name == nullptr) return nullptr;
  for (const OperatorName& known : kOperators) {
    if (std::strcmp(name, known.name) == 0) return new cNodeIEOperationsUrl(args, known.operation, item, list);
  }
  return nullptr;
}

// Returns true on all paths. A failed operation shows through the error argument and, except for
// copying, through the result value, so callers must not read the return value as success.
bool cNodeIEOperationsUrl::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  if (!execute) {
    result.Clear();
    return true;
  }
  tDWORD status = 0;
  tERROR code = quindle::kOk;
  // Copy and paste take their option as argument 0 and the error target as argument 1. Import and
  // export have the file name in front, which moves the error target to 2.
  std::size_t errorArgument = 2;
  switch (m_nOperation) {
    case kCopy:
      code = CopyToClipboard(context);
      errorArgument = 1;
      break;
    case kPaste:
      code = PasteFromClipboard(context, status);
      errorArgument = 1;
      break;
    case kImport:
      code = ImportFile(context, status);
      break;
    case kExport:
      code = ExportFile(context, status);
      break;
    default:
      return true;
  }
  // A parse that stopped shows the parser's reason (UrlListStatus, 2 to 6) as the error number, in
  // place of the code; it is no code of either framework.
  if (code < 0) ReportError(context, errorArgument, status != 0 ? static_cast<tERROR>(status) : code);
  // Copying yields 0 even when it failed; its error is seen only in the error argument. The others
  // go through a signed 32-bit value, so a negative code stays negative once widened to 64 bits.
  result.SetInt64(m_nOperation == kCopy ? 0 : static_cast<std::int32_t>(code));
  return true;
}

// Starts from whether the list has selected rows, then lets the argument switch that off. With no
// item or no selection the answer is false and the whole list is exported.
bool cNodeIEOperationsUrl::SelectedOnly(cNodeContext* context, std::size_t index) {
  auto* const list = static_cast<CListItem*>(m_pItem);  // the item of a list sink
  CListSelection* const selection = list != nullptr ? list->GetSelection() : nullptr;
  return OptionTurnsOff(selection != nullptr && selection->GetCount() != 0, context, index);
}

// The item's attribute has to allow merging first; the argument can then only withdraw it. Without
// an item there is no merging.
bool cNodeIEOperationsUrl::Merge(cNodeContext* context, std::size_t index) {
  if (m_pItem == nullptr) return false;
  cNodeValue attribute;
  m_pItem->GetPropertyValue(kMergeAttribute, attribute);
  return OptionTurnsOff(attribute.ToBool(), context, index);
}

// The argument can turn a true preset into false but never a false one into true. Preset true with
// an argument of false gives false; preset false gives false without evaluating the argument at
// all. A missing argument leaves the preset.
bool cNodeIEOperationsUrl::OptionTurnsOff(bool preset, cNodeContext* context, std::size_t index) {
  cNode* const option = Argument(index);
  if (!preset || option == nullptr) return preset;
  cNodeValue value;
  return EvalArg(option, context, value).ToBool();
}

void cNodeIEOperationsUrl::ReportError(cNodeContext* context, std::size_t index, tERROR number) {
  product::ui::ReportErrorRecord(Argument(index), context, number);
}

cWString cNodeIEOperationsUrl::FileName(cNodeContext* context) {
  cNodeValue nameValue;
  cWString name;
  EvalArg(Argument(0), context, nameValue).ToWString(name);
  return name;
}

// Options and name are evaluated before the file is opened, so an empty name ends with success and
// creates no file. After a good open there is no early return: errors travel in result down to
// Close.
tERROR cNodeIEOperationsUrl::ExportFile(cNodeContext* context, tDWORD& /*status*/) {
  if (m_pItem == nullptr) return quindle::kErrInvalidArgument;
  const bool selectedOnly = SelectedOnly(context, 1);
  const cWString name = FileName(context);
  if (name.IsEmpty()) return quindle::kOk;

  cOwnedObject file;
  tERROR result = OpenFile(file, name, quindle::kIoWrite, quindle::kIoCreate);
  if (result < 0) return result;
  tDWORD written = 0;
  result = Io(file).WriteAt(&written, 0, kByteOrderMark, kByteOrderMarkSize);
  tQWORD position = kByteOrderMarkSize;
  cUrlVector urls;
  cVector<UrlListGroup> groups;
  if (result >= 0)
    result = m_pList != nullptr ? m_pList->Export(urls, groups, selectedOnly) : quindle::kErrInvalidArgument;
  // The first failing write ends the export: a later good write must not make it look whole, and
  // the file object keeps the old file.
  if (result >= 0 && !urls.IsEmpty()) result = WriteBlock(file, position, cWString(), urls);
  // Groups come after the ungrouped addresses because the parser counts each address below a
  // header as part of that group. Written the other way round, ungrouped addresses would be read
  // back as members of the last group.
  for (const UrlListGroup& group : groups) {
    if (result < 0) break;
    result = WriteBlock(file, position, group.Name, group.Urls);
  }
  const tERROR closed = file.Close();
  // The first write or export error wins. If there was none, the result of Close decides, since
  // closing may fail as well.
  return result < 0 ? result : closed;
}

// Reads the whole file, closes it and parses the text before the list is touched, so a file that
// cannot be read or parsed leaves the list as it was.
tERROR cNodeIEOperationsUrl::ImportFile(cNodeContext* context, tDWORD& status) {
  if (m_pItem == nullptr) return quindle::kErrInvalidArgument;
  const bool merge = Merge(context, 1);
  const cWString name = FileName(context);
  if (name.IsEmpty()) return quindle::kOk;

  cOwnedObject file;
  tERROR result = OpenFile(file, name, quindle::kIoRead, quindle::kIoOpenExisting);
  tQWORD size = 0;
  if (result >= 0) result = Io(file).GetSize(&size, 0);
  // The limit keeps the later casts to tDWORD from cutting off the size.
  if (result >= 0 && size > 0x7FFFFFFFu) result = quindle::kErrOutOfMemory;
  std::string bytes;
  tQWORD offset = 0;
  // Text without the mark is read in the narrow code page; only a complete mark of three bytes
  // switches to UTF-8.
  tCODEPAGE codePage = quindle::kCodePageNarrow;
  if (result >= 0) {
    char mark[kByteOrderMarkSize] = {};
    tDWORD got = 0;
    result = Io(file).ReadAt(&got, 0, mark, kByteOrderMarkSize);
    if (result >= 0 && got == kByteOrderMarkSize && std::memcmp(mark, kByteOrderMark, kByteOrderMarkSize) == 0) {
      offset = kByteOrderMarkSize;
      codePage = quindle::kCodePageUtf8;
    }
  }
  // A file of 10 bytes with the mark is read from offset 3 for 7 bytes. A file holding nothing but
  // the mark skips this step.
  if (result >= 0 && size > offset) {
    bytes.resize(static_cast<std::size_t>(size - offset));
    tDWORD got = 0;
    result = Io(file).ReadAt(&got, offset, bytes.data(), static_cast<tDWORD>(bytes.size()));
    // After a short read the buffer is cut to what arrived. The zero bytes left by resize would
    // otherwise become part of the text.
    if (result >= 0) bytes.resize(got);
  }
  const tERROR closed = file.Close();
  if (result >= 0) result = closed;
  if (result < 0) return result;

  cUrlVector urls;
  cVector<UrlListGroup> groups;
  // An empty file skips the parser but still reaches Import, with both lists empty.
  if (!bytes.empty()) {
    cWString text;
    result = text.Assign(bytes.c_str(), codePage, static_cast<tDWORD>(bytes.size()));
    if (result >= 0) result = product::ui::ParseUrlListText(text, urls, groups, status);
    if (result < 0) return result;
  }
  return m_pList != nullptr ? m_pList->Import(urls, groups, merge) : quindle::kErrInvalidArgument;
}

tERROR cNodeIEOperationsUrl::CopyToClipboard(cNodeContext* context) {
  const bool selectedOnly = SelectedOnly(context, 0);
  if (m_pList == nullptr) return quindle::kErrInvalidArgument;
  cUrlVector urls;
  cVector<UrlListGroup> groups;
  if (const tERROR exported = m_pList->Export(urls, groups, selectedOnly); exported < 0) return exported;
  const cWString text = product::ui::BuildUrlListText(urls, groups);
  // With nothing to copy, the clipboard keeps its present content.
  if (text.IsEmpty()) return quindle::kOk;

  // Room for the text and its terminating zero: 5 characters need 12 bytes. An overlong text asks
  // for 0 bytes, and such a block cannot be locked, so the error return below is taken.
  const SIZE_T bytes = text.Length() >= 0x7FFFFFFFu ? 0 : (SIZE_T{text.Length()} + 1) * sizeof(char16_t);
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return quindle::kErrInvalidArgument;
  auto* const units = static_cast<char16_t*>(GlobalLock(block));
  if (units == nullptr) {
    GlobalFree(block);
    return quindle::kErrInvalidArgument;
  }
  // Copies the characters without the zero, which the next line sets.
  std::memcpy(units, text.Text(), bytes - sizeof(char16_t));
  units[text.Length()] = u'\0';
  GlobalUnlock(block);
  // Once SetClipboardData succeeds the system owns the block and it must not be freed here. The
  // flag stays false if the clipboard could not be opened or refused the data.
  bool taken = false;
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    taken = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
  }
  // A block the clipboard did not take stays ours.
  if (!taken) GlobalFree(block);
  return quindle::kOk;
}

tERROR cNodeIEOperationsUrl::PasteFromClipboard(cNodeContext* context, tDWORD& status) {
  const bool merge = Merge(context, 0);
  cWString text;
  if (OpenClipboard(nullptr)) {
    // The handle belongs to the clipboard: it is locked and read but not freed, and the text has
    // to be copied out before CloseClipboard.
    if (const HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
      const auto* const units = static_cast<const char16_t*>(GlobalLock(block));
      if (units != nullptr) {
        // Up to the terminating zero, never past the block.
        const SIZE_T room = GlobalSize(block) / sizeof(char16_t);
        SIZE_T length = 0;
        while (length < room && units[length] != u'\0') ++length;
        // Assign is given a size in bytes, so 5 characters are passed as 10.
        text.Assign(units, quindle::kCodePageUtf16, static_cast<tDWORD>(length * sizeof(char16_t)));
        GlobalUnlock(block);
      }
    }
    CloseClipboard();
  }
  cUrlVector urls;
  cVector<UrlListGroup> groups;
  // Without clipboard text the parser gets an empty string, which it accepts, and Import runs with
  // two empty lists.
  const tERROR parsed = product::ui::ParseUrlListText(text, urls, groups, status);
  if (parsed < 0) return parsed;
  return m_pList != nullptr ? m_pList->Import(urls, groups, merge) : quindle::kErrInvalidArgument;
}
