/*
 * Script nodes that load a file picked by the user into an RDW settings object, drop that data
 * again, or tell whether there is any. All three take the settings from argument 0 through
 * HoldRdwSettings; loading and deleting also write a flag to the variable in argument 1, 0 after a
 * load and 1 after a delete. Failures inside the try blocks are thrown and handed to
 * ManageCurrentGuiException, and Exec's return value does not show them, so success has to be read
 * from the result value.
 */
#include <ui_common/rdw_nodes.h>

#include <ui_common/node_entry_trace.h>

#include <tgbgui/threats_list.h>

#include <product/common/script_node_records.h>
#include <product/common/ser_obj.h>

#include <ornwick/items.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <pal/windows.h>

#include <cstring>
#include <string>

namespace product::ui {
namespace {

constexpr char kRdwSource[] = "product_components_win/ui_common/source/rdw_nodes";
constexpr char kFileSource[] = "include/product_components/helpers/filesystem";
constexpr tDWORD kErrorIcon = 0x10;

// The settings argument held by one root reference of the operator's; anything else throws.
void HoldRdwSettings(cNode* argument, cNodeContext* context, cSerObj<cRdwSettings>& held) {
  cNodeValue value;
  cNode::EvalArg(argument, context, value);
  cSerializable* const object = value.GetObject(cRdwSettings::kSerId);
  // A null object, a negative code from Assign and a holder left empty all end in the same
  // exception, so a caller that gets past this function may dereference held without a test.
  if (object == nullptr || held.Assign(object, true) < 0 || !held) {
    uvo::CheckFailedException failure(kRdwSource, __LINE__);
    failure.Description() = u"No RDW settings, argument type is invalid.";
    throw failure;
  }
}

// Runs the variable's own Exec with the flag already in the value and execute false. A null
// variable is skipped, which makes the flag argument optional.
void AssignFlag(cNode* variable, cNodeContext* context, std::int64_t flag) {
  if (variable == nullptr) return;
  cNodeValue value;
  value.SetInt64(flag);
  variable->Exec(value, context, false);
}

// Owns one Win32 file handle and closes it on scope exit, so the throws in ReadWholeFile leak
// nothing. Copying is deleted because two owners would close the same handle twice.
// INVALID_HANDLE_VALUE is the empty state, since CreateFileW returns that, not null, on failure.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) noexcept : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE Get() const noexcept { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

// Reads everything with one ReadFile call into a buffer sized beforehand, and throws rather than
// return part of the data. An empty file is no error here: it gives an empty vector, which the
// browse node tests for.
std::vector<std::uint8_t> ReadWholeFile(const cWString& path) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  const FileHandle file(
      CreateFileW(path.Text(), GENERIC_READ, FILE_SHARE_READ, &attributes, OPEN_EXISTING, 0, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) {
    throw uvo::CheckResultFailedException::FromSystemError(kFileSource, __LINE__, GetLastError());
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size)) {
    throw uvo::CheckResultFailedException::FromSystemError(kFileSource, __LINE__, GetLastError());
  }
  // ReadFile takes a 32-bit count, so larger sizes are refused before the cast below could cut
  // them: 0x100000001 bytes would otherwise become 1.
  if ((static_cast<std::uint64_t>(size.QuadPart) >> 32) != 0) throw uvo::CheckFailedException(kFileSource, __LINE__);
  const auto bytes = static_cast<DWORD>(size.QuadPart);
  std::vector<std::uint8_t> content(bytes);
  DWORD read = 0;
  if (!ReadFile(file.Get(), content.data(), bytes, &read, nullptr)) {
    throw uvo::CheckResultFailedException::FromSystemError(kFileSource, __LINE__, GetLastError());
  }
  // ReadFile can succeed with fewer bytes than asked; the rest of the vector would then be zeros,
  // not file data.
  if (read != bytes) throw uvo::CheckFailedException(kFileSource, __LINE__);
  return content;
}

bool cNodeBrowseFileBlob::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeBrowseFileBlob::Exec", 600);
  try {
    result.Clear();
    if (!execute || Argument(0) == nullptr) return true;
    if (Argument(2) == nullptr || Argument(3) == nullptr) throw uvo::CheckFailedException(kRdwSource, __LINE__);
    const std::string first = EvalArgText(Argument(2), context);
    const std::string second = EvalArgText(Argument(3), context);
    CItemBase* const item = context != nullptr ? context->item : nullptr;
    CRootItem* const root = item != nullptr ? item->GetRoot() : nullptr;
    if (root == nullptr) throw uvo::CheckFailedException(kRdwSource, __LINE__);
    cWString chosen;
    if (!root->BrowseFile(item, first.c_str(), second.c_str(), &chosen, false, false)) return true;
    const std::vector<std::uint8_t> content = ReadWholeFile(chosen);
    if (content.empty()) {
      ShowGuiMessageBox(item, "$RDW_IMPORT_FILE_EMPTY", "$RDW_IMPORT_FILE_ERROR", kErrorIcon);
      return true;
    }
    cSerObj<cRdwSettings> settings;
    // Looked up only once the file has been read, so a cancelled dialog, an unreadable file or an
    // empty one leaves the settings and the flag untouched.
    HoldRdwSettings(Argument(0), context, settings);
    // The new blob is complete before the old one goes, so a refused allocation keeps the old.
    cVector<std::uint8_t> blob;
    // The count is not zero, because empty files have returned above, and it fits because
    // ReadWholeFile refuses sizes of 4 GiB and more.
    if (const tERROR resized = blob.Resize(static_cast<tDWORD>(content.size())); resized < 0) {
      throw uvo::CheckResultFailedException(kRdwSource, __LINE__, resized);
    }
    std::memcpy(blob.begin(), content.data(), content.size());
    settings->Blob.TakeOver(blob);
    AssignFlag(Argument(1), context, 0);
    result.SetInt64(1);
  } catch (...) {
    ManageCurrentGuiException("GUI\t");
  }
  return true;
}

bool cNodeDeleteRDWBlob::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceOperatorName("product::ui::cNodeDeleteRDWBlob::Exec", 600);
  try {
    // A missing settings argument is tolerated: the flag and the result still become 1. An
    // argument that is not RDW settings throws before either is written.
    if (Argument(0) != nullptr) {
      cSerObj<cRdwSettings> settings;
      HoldRdwSettings(Argument(0), context, settings);
      settings->Blob.Clear();
    }
    AssignFlag(Argument(1), context, 1);
    result.SetInt64(1);
  } catch (...) {
    ManageCurrentGuiException("GUI\t");
  }
  return true;
}

bool cNodeIsBlobEmpty::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceOperatorName("product::ui::cNodeIsBlobEmpty::Exec", 600);
  try {
    // The answer goes into result alone; without an argument result stays as the caller passed it.
    if (Argument(0) == nullptr) return true;
    cSerObj<cRdwSettings> settings;
    HoldRdwSettings(Argument(0), context, settings);
    result.SetBool(settings->Blob.IsEmpty());
  } catch (...) {
    ManageCurrentGuiException("GUI\t");
  }
  return true;
}

}  // namespace product::ui
