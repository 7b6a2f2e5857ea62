/*
 * Runs expression operators that show browse dialogs, hash a file or cut a path down to its last
 * part. An Exec body evaluates its argument nodes, passes the values to a GUI root or the hashing
 * service, and stores the output by executing an argument node as an assignment target; the path
 * operator instead returns its text in result. Every Exec here returns true, so the outcome has to
 * be read from result, where 1 marks a completed dialog or hash.
 */
#include <ui_common/browse_nodes.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>

#include <product/common/mem_chunk.h>
#include <product/common/vector.h>

#include <ornwick/items.h>
#include <quindle/exports.h>
#include <quindle/serializable.h>
#include <quindle/type_ids.h>
#include <tovrin/sha256_hasher.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/text/digits.h>

#include <pal/windows.h>

#include <iterator>
#include <string>

namespace product::ui {

namespace {

constexpr char kSourceFile[] = "product_components_win\\ui_common\\browse_nodes";
constexpr tDWORD kBoundObject = 0xFFFFFFFFu;
// A principal's name given for resolution.
constexpr tDWORD kResolvePrincipalFlags = 0x2000;

// The assignment call: the target node stores the value.
void AssignTo(cNode* target, cNodeContext* context, cNodeValue value) { target->Exec(value, context, false); }

void AssignText(cNode* target, cNodeContext* context, const cWString& text) {
  AssignTo(target, context, cNodeValue(text.Text()));
}

// Copies the text out, so it outlives the temporary value and its c_str() can be handed to a
// dialog. The argument must not be null; callers test it first.
std::string NarrowTextOf(cNode* argument, cNodeContext* context) {
  cNodeValue value;
  std::string text;
  cNode::EvalArg(argument, context, value).ToString(text);
  return text;
}

// A non-null return also proves that context and context->item are set, which the principal
// operators rely on when they use context->item without a further test.
CRootItem* ItemRoot(const cNodeContext* context) {
  return context != nullptr && context->item != nullptr ? context->item->GetRoot() : nullptr;
}

}  // namespace

// ---- "browseobject", "browseanyapp", "browsefileopen", "browsefilesave" ----

bool cNodeBrowseObject::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeBrowseObject::Exec");
  if (!execute || context == nullptr || context->item == nullptr) return true;
  // Set before the remaining exits, so a missing argument or a cancelled dialog reads as 0.
  result.SetInt64(0);
  if (args_[0] == nullptr) return true;
  CItemBase* const item = context->item;
  // The target's present text seeds the dialog. The dialog works on this local copy, so a cancel
  // leaves the target node unchanged.
  cWString current;
  {
    cNodeValue target;
    EvalArg(args_[0], context, target).ToWString(current);
  }

  if (IsFileMode()) {
    // The descriptions always pass a title and a filter; a call without them, or an item outside a
    // GUI root, shows nothing.
    CRootItem* const root = item->GetRoot();
    if (args_[1] == nullptr || args_[2] == nullptr || root == nullptr) return true;
    const std::string title = NarrowTextOf(args_[1], context);
    const std::string filter = NarrowTextOf(args_[2], context);
    if (root->BrowseFile(item, title.c_str(), filter.c_str(), &current, mode_ == kModeFileSave, false)) {
      AssignText(args_[0], context, current);
      result.SetInt64(1);
    }
    return true;
  }

  if (args_[1] == nullptr) return true;
  // Used only when the third argument is absent. A supplied value replaces it rather than adding
  // to it, so passing 0 gives flags of 0, not 2.
  tDWORD flags = 2;
  if (args_[2] != nullptr) {
    cNodeValue flagsValue;
    flags = static_cast<tDWORD>(EvalArg(args_[2], context, flagsValue).ToInt64());
  }
  cSerializable* const bound = item->GetItemData(kBoundObject);
  // Declared in the same scope as info, so the text passed to its constructor stays valid through
  // the BrowseObject call.
  cNodeValue section;
  EvalArg(args_[1], context, section);
  CBrowseObjectInfo info(section.GetText(), flags, item, bound);
  info.Name = current;
  // Object browsing takes its root from the plugin, while file mode asks the item. Without a root
  // no dialog opens and result stays 0.
  CRootItem* const threadRoot = plugin::GuiStubGuiRoot();
  if (threadRoot != nullptr && threadRoot->BrowseObject(&info)) {
    AssignText(args_[0], context, info.Name);
    result.SetInt64(1);
  }
  return true;
}

// ---- "browsefilesave_top" ----

bool cNodeBrowseFileTop::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeBrowseFileTop::Exec");
  if (!execute || context == nullptr || context->item == nullptr) return true;
  result.SetInt64(0);
  if (args_[0] == nullptr) return true;
  cWString current;
  {
    cNodeValue target;
    EvalArg(args_[0], context, target).ToWString(current);
  }
  if (!IsFileMode() || args_[1] == nullptr || args_[2] == nullptr) return true;
  const std::string title = NarrowTextOf(args_[1], context);
  const std::string filter = NarrowTextOf(args_[2], context);
  CRootItem* const root = context->item->GetRoot();
  // Differs from the file branch of cNodeBrowseObject in the last argument, which is true here.
  if (root != nullptr &&
      root->BrowseFile(context->item, title.c_str(), filter.c_str(), &current, mode_ == kModeFileSave, true)) {
    AssignText(args_[0], context, current);
    result.SetInt64(1);
  }
  return true;
}

// ---- "calculateFileHashSha256" ----

std::string FileSha256Hex(std::u16string_view path) {
  // A string view need not end in a zero, but the file call takes a zero-terminated path.
  const std::u16string zeroEnded(path);
  uvo::FileIOObject* created = nullptr;
  UVO_CHECK_RESULT_AT(uvo::FileIOObject::Create(nullptr, &created), kSourceFile, __LINE__);
  uvo::iface_ptr_t<uvo::IIO> file;
  // From here file owns the object; created remains a plain pointer that is valid only while file
  // holds it.
  file.attach(created);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  // Share mode 0 keeps others from opening the file while it is hashed, and the open itself fails
  // if another handle already conflicts with that.
  UVO_CHECK_RESULT_AT(created->File().Create(zeroEnded.c_str(), GENERIC_READ, 0, &security, OPEN_EXISTING, 0),
                      kSourceFile, __LINE__);

  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  locator.attach(GetPluginServiceLocator());
  UVO_CHECK_AT(locator, kSourceFile, __LINE__);
  uvo::iface_ptr_t<tovrin::ISha256Hasher> hasher;
  UVO_CHECK_RESULT_AT(uvo::TryGetInterface(hasher, locator.get()), kSourceFile, __LINE__);

  // SHA-256 yields 32 bytes, so the returned text has 64 hex digits.
  std::uint8_t digest[32] = {};
  UVO_CHECK_RESULT_AT(hasher->HashStream(file.get(), digest), kSourceFile, __LINE__);
  std::string hex;
  uvo::text::AppendHexBytes(hex, std::begin(digest), std::end(digest));
  return hex;
}

bool cNodeCalculateFileHashSha256::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceOperatorName("product::ui::cNodeCalculateFileHashSha256::Exec");
  try {
    // Failed checks end in the catch block below, which leaves result as the caller passed it;
    // only a stored hash sets 1.
    UVO_CHECK_AT(args_[0] != nullptr, kSourceFile, __LINE__);
    cWString path;
    {
      cNodeValue pathValue;
      EvalArg(args_[0], context, pathValue).ToWString(path);
    }
    const std::string hex = FileSha256Hex(path.ToStdString());
    UVO_CHECK_AT(args_[1] != nullptr, kSourceFile, __LINE__);
    cNodeValue value;
    value.SetString(hex);
    AssignTo(args_[1], context, std::move(value));
    result.SetInt64(1);
  } catch (...) {
    ManageCurrentGuiException("ui\t");
  }
  return true;
}

// ---- "browseprincipals" ----

bool cNodeBrowsePrincipals::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeBrowsePrincipals::Exec");
  if (!execute) return true;
  // The member survives between calls, so earlier picks must be dropped before the dialog fills it
  // again.
  principals_.Principals.Clear();
  CRootItem* const root = ItemRoot(context);
  if (root == nullptr || args_[0] == nullptr) return true;
  CItemBase* const owner = context->item->GetOwner(1, 0, nullptr, nullptr);
  if (owner == nullptr) return true;
  if (!root->BrowsePrincipals(owner, &principals_)) {
    result.SetInt64(0);
    return true;
  }
  cVector<cWString> names;
  for (const CPrincipalInfo& principal : principals_.Principals) {
    cWString* const name = names.Add();
    // Giving up here means the target never receives a partial list.
    if (name == nullptr) return true;
    *name = principal.Name;
  }
  cNodeValue list;
  // The list handed to a principal list's target: texts, the list owned by the caller.
  list.SetDataRef(cNodeDataRef{&names, quindle::kTypeWString, quindle::kFieldVector});
  // The value refers to the local names by address, so this assignment must finish before the
  // function returns.
  AssignTo(args_[0], context, std::move(list));
  result.SetInt64(1);
  return true;
}

// ---- "browseprincipal", "browseuseronly" ----

bool cNodeBrowsePrincipal::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeBrowsePrincipal::Exec");
  CRootItem* const root = ItemRoot(context);
  if (!execute || args_[0] == nullptr || root == nullptr) return true;
  CItemBase* const owner = context->item->GetOwner(1, 0, nullptr, nullptr);
  if (owner == nullptr) return true;
  // Both texts persist from the previous run and would otherwise reach the dialog again.
  principal_.Name.Clear();
  principal_.Text2.Clear();
  if (!root->BrowsePrincipal(owner, &principal_, userOnly_ ? kUsersOnly : kAnyPrincipal)) {
    result.SetInt64(0);
    return true;
  }
  cMemChunk narrow;
  // If conversion fails, the target is still overwritten, with an empty text, and result still
  // becomes 1.
  const bool converted = principal_.Name.ToCharBuff(quindle::kCodePageNarrow, narrow) >= 0 && narrow.data != nullptr;
  AssignTo(args_[0], context, cNodeValue(converted ? static_cast<const char*>(narrow.data) : ""));
  if (args_[1] != nullptr) AssignText(args_[1], context, principal_.Text2);
  result.SetInt64(1);
  return true;
}

// Writes output only on success; on false the caller's text is untouched. A lookup that succeeds
// but yields an empty Text2 counts as failure.
bool ResolvePrincipalName(CRootItem* root, const cWString& name, cWString& output) {
  if (root == nullptr) return false;
  cMemChunk narrow;
  if (name.ToCharBuff(quindle::kCodePageNarrow, narrow) < 0 || narrow.data == nullptr) return false;
  CObjectInfo info(static_cast<const char*>(narrow.data), kResolvePrincipalFlags);
  if (!root->GetObjectInfo(&info) || info.Text2.IsEmpty()) return false;
  output = info.Text2;
  return true;
}

// ---- "pathLastChild" ----

bool cNodePathLastChild::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodePathLastChild::Exec");
  if (!execute || args_[0] == nullptr) return true;
  cWString path;
  // Here result doubles as scratch space for the evaluation; SetString below replaces whatever it
  // holds.
  EvalArg(args_[0], context, result).ToWString(path);
  // For a\b\c the last backslash is at index 3, so four characters go and c remains. A path ending
  // in a backslash gives an empty text, and one without any is kept whole.
  if (const tDWORD slash = path.FindLastOf(u"\\"); slash != quindle::kStringNotFound) path.Erase(0, slash + 1);
  std::string utf8;
  if (path.ToUtf8String(utf8) < 0) utf8.clear();
  result.SetString(utf8);
  return true;
}

}  // namespace product::ui
