/*
 * Builds a tree of named nodes and values over a profile's settings objects, then lets callers
 * select a node and read, write or copy fields through it. LoadProfile fills root_ by walking the
 * descriptors that g_QuindleRoot supplies; the records point into the profile's own memory, so the
 * setters change the profile itself. selectBase finds a starting node, select follows names down
 * from it to current_, and the value, object and vector methods work on current_. copyObject and
 * copyVector pull their data from another TContext. setLBState and copyLBFrom look up policy
 * fields by dotted path and mark or unmark them.
 */
#include <tgb/upg_profile_context.h>

#include <gui_runtime/root_trace.h>
#include <product/common/profile_records.h>
#include <product/common/root_client.h>
#include <product/common/serializable.h>
#include <product/common/settings_catalogue.h>

#include <component/uvo/text/utf8.h>
#include <component/uvo/types/basic_string.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace upgrade;

namespace {

// setLBStateOne tests an object against this id with IsBasedOn before it casts to cPolicySettings,
// so the id and that class must stay in step.
constexpr tDWORD kPolicySettingsId = 0x600;
// Flags a field may carry and still be writable by setValue; a single bit outside this mask makes
// setValue return kErrNotSupported.
constexpr tDWORD kSetValueFlags = kFieldVector | kFieldByteBuffer | 0x200 | 0x800 | 0x10000000 | kFieldStructureMark;

// Returns null exactly when result is negative: a lookup that succeeds but yields no descriptor is
// turned into kErrEntryNotFound. Callers can therefore test the pointer alone and pass result on
// as the error.
const cSerDescriptor* FindRootDescriptor(tDWORD serId, tERROR& result) {
  const cSerDescriptor* descriptor = nullptr;
  IQuindleRoot* const root = g_QuindleRoot;
  result = root != nullptr ? root->FindDescriptor(&descriptor, serId, nullptr) : product::kErrNoRoot;
  if (result >= 0 && descriptor == nullptr) result = quindle::kErrEntryNotFound;
  return result >= 0 ? descriptor : nullptr;
}

bool KnowsDescriptor(tDWORD serId) {
  tERROR result = kOk;
  return FindRootDescriptor(serId, result) != nullptr;
}

// The path with a name behind a '.' (the name alone for an empty path).
// The settings object a node stands for: the pointee of a pointer field.
cSerializable* NodeObject(const TProfileTreeNode& node) {
  if (node.object == nullptr) return nullptr;
  // For a pointer field, object holds the address of the pointer and not the pointee. Reading
  // through it on each call gives the object the field refers to now, even after copyObject has
  // put another one there.
  if ((node.flags & kFieldPointer) != 0) return *static_cast<cSerializable**>(node.object);
  return static_cast<cSerializable*>(node.object);
}

// Frees a vector record's elements (through the descriptor unless they are pointers or
// primitives) and its block.
void DestroyVectorRecord(QlVectorData& vector, tDWORD type, tDWORD flags) {
  IQuindleSystem* const heap = product::RootHeap();
  // Types above kLastPrimitiveType need their descriptor to be destroyed. Of the primitives,
  // cWString is the one given a destructor call here; the others need just their block freed.
  if (vector.data != nullptr && type > kLastPrimitiveType) {
    tERROR result = kOk;
    if (const cSerDescriptor* descriptor = FindRootDescriptor(type, result)) {
      if ((flags & kFieldPointer) != 0) {
        auto** cells = static_cast<cSerializable**>(vector.data);
        for (tDWORD i = 0; i < vector.used / sizeof(void*); ++i) {
          if (cells[i] != nullptr) g_QuindleRoot->DestroySerializable(cells[i]);
        }
      } else if (descriptor->size != 0) {
        // The bound keeps a partial last element from being touched: with size 24 and used 60, the
        // elements at 0 and 24 are destroyed, and the loop stops at 48 because 72 is past 60.
        for (tDWORD at = 0; at + descriptor->size <= vector.used; at += descriptor->size) {
          DestroyInPlace(*descriptor, static_cast<char*>(vector.data) + at);
        }
      }
    }
  } else if (vector.data != nullptr && type == kTypeWString) {
    auto* texts = static_cast<cWString*>(vector.data);
    for (tDWORD i = 0; i < vector.used / sizeof(cWString); ++i) texts[i].~cWString();
  }
  if (vector.data != nullptr && heap != nullptr) heap->Free(vector.data);
  // Zeroing the record leaves no dangling block pointer, so destroying the same record twice does
  // no harm.
  vector = {};
}

// A deep copy of a vector record's elements into a new block.
tERROR CopyVectorRecord(const QlVectorData& source, QlVectorData& target, tDWORD type, tDWORD flags) {
  // The target is overwritten without being freed, so it must not own a block on entry. This also
  // means that it is empty on the early error returns and for a source with no elements.
  target = {};
  IQuindleSystem* const heap = product::RootHeap();
  if (heap == nullptr) return product::kErrNoRoot;
  const bool pointers = (flags & kFieldPointer) != 0;
  // Vectors of pointers are stepped by pointer size whatever the element type is; other vectors
  // use the size of the type itself, and a type of size zero cannot be copied.
  const tDWORD elementSize = pointers ? static_cast<tDWORD>(sizeof(void*)) : TypeSize(type);
  if (elementSize == 0) return kErrNotSupported;
  // Whole elements only: used 20 with elementSize 8 gives 2, so the new block has 16 bytes and the
  // trailing 4 are dropped.
  const tDWORD count = source.used / elementSize;
  if (count == 0) return kOk;
  tERROR result = heap->Alloc(&target.data, count * elementSize);
  if (result < 0) return result;
  target.allocated = count * elementSize;
  const cSerDescriptor* descriptor = nullptr;
  if (type > kLastPrimitiveType) {
    // The descriptor is looked up once, before the loop. On failure no element exists yet, so
    // freeing the block is enough.
    descriptor = FindRootDescriptor(type, result);
    if (descriptor == nullptr) {
      heap->Free(target.data);
      target = {};
      return result;
    }
  }
  for (tDWORD i = 0; i < count; ++i) {
    const void* from = static_cast<const char*>(source.data) + i * elementSize;
    void* to = static_cast<char*>(target.data) + i * elementSize;
    if (pointers) {
      const auto* cell = static_cast<cSerializable* const*>(from);
      auto** made = static_cast<cSerializable**>(to);
      result = *cell != nullptr ? g_QuindleRoot->CopySerializable(made, *cell) : kOk;
    } else if (descriptor != nullptr) {
      result = ConstructInPlace(*descriptor, to, from);
    } else if (type == kTypeWString) {
      // The block is raw memory, so the string has to be constructed in place; assigning to it
      // would treat unset bytes as a live string.
      new (to) cWString(*static_cast<const cWString*>(from));
    } else {
      std::memcpy(to, from, elementSize);
    }
    if (result < 0) {
      // Limits the rollback to elements that were finished. If the copy fails at i = 2 with 8-byte
      // elements, used becomes 16 and DestroyVectorRecord handles elements 0 and 1 before it frees
      // the block.
      target.used = i * elementSize;
      DestroyVectorRecord(target, type, flags);
      return result;
    }
    target.used = (i + 1) * elementSize;
  }
  return kOk;
}

}  // namespace

// Empties the lists and the name but leaves object, type and flags as they are. The settings
// objects are not destroyed, since the node merely points at them.
void TProfileTreeNode::Clear() noexcept {
  children.Clear();
  values.Clear();
  // Swapping with a local empty string hands the old text to that local, which releases it on
  // return.
  cWString freed;
  name.Swap(freed);
}

// Linear search among direct children; with duplicate names the first one added wins. The result
// points into the children list, so it should not be kept across changes to that list.
TProfileTreeNode* TProfileTreeNode::FindChild(const char16_t* wanted) noexcept {
  for (TProfileTreeNode& child : children) {
    if (child.name.Equals(wanted)) return &child;
  }
  return nullptr;
}

TProfileTreeValue* TProfileTreeNode::FindValue(const char16_t* wanted) noexcept {
  for (TProfileTreeValue& value : values) {
    if (value.name.Equals(wanted)) return &value;
  }
  return nullptr;
}

// The fields of the profile's settings go straight onto the node, while child profiles go under an
// extra node named "profiles". A profile B inside A is thus reached as A, profiles, B. Building is
// best effort: a failed walk or Add does not change the kOk result, and the tree keeps what was
// built so far.
tERROR TProfileContext::BuildProfileTree(const cProfileEx& profile, TProfileTreeNode& node) {
  node.name = profile.Name;
  if (cSerializable* const settings = profile.Config.Settings.Get()) {
    WalkSettingsObject(settings, node, settings->GetSerId());
  }
  const tDWORD count = profile.Children.Profiles.Count();
  if (count != 0) {
    TProfileTreeNode* const list = node.children.Add();
    if (list == nullptr) return kOk;
    list->name = u"profiles";
    for (tDWORD i = 0; i < count; ++i) {
      const auto* child = static_cast<const cProfileEx*>(profile.Children.Profiles[i].Get());
      // An empty slot in the list gets no node, so positions under "profiles" can differ from
      // indexes in the profile's own list.
      if (child == nullptr) continue;
      TProfileTreeNode* const childNode = list->children.Add();
      if (childNode == nullptr) break;
      BuildProfileTree(*child, *childNode);
    }
  }
  return kOk;
}

// The tree stores addresses inside the profile, so the profile must outlive the use of this
// context. The const on the parameter does not stop later setters from writing to it.
tERROR TProfileContext::LoadProfile(const cProfileEx* profile) {
  if (profile == nullptr) return quindle::kErrInvalidArgument;
  return BuildProfileTree(*profile, root_);
}

// Turns one object into records by reading its descriptor: primitives and byte buffers become
// values, while vectors, pointers and embedded structures become child nodes. Base parts are
// merged into the same node. serId chooses the descriptor and can differ from the object's own id
// when a base part is walked.
tERROR TProfileContext::WalkSettingsObject(cSerializable* object, TProfileTreeNode& node, tDWORD serId) {
  if (object == nullptr) return quindle::kErrInvalidArgument;
  tERROR result = kOk;
  const cSerDescriptor* const descriptor = FindRootDescriptor(serId, result);
  if (descriptor == nullptr) return result;
  // The type is taken only when the ids match, so walking a part under another id leaves the type
  // of the whole object in place.
  if (object->GetSerId() == serId) {
    // A pointer child already holds the address of its pointer here. Replacing that with the
    // pointee would break NodeObject and copyObject, which both dereference it according to the
    // flags.
    if (node.object == nullptr) node.object = object;
    node.type = serId;
  }
  result = kOk;
  // The table ends at an entry whose flags equal kFieldsEnd; a null table simply means no fields.
  for (const cSerDescField* field = descriptor->fields; field != nullptr && field->flags != quindle::kFieldsEnd;
       ++field) {
    void* const data = reinterpret_cast<char*>(object) + field->offset;
    const char* const name = field->name != nullptr ? field->name : "";
    if (field->type <= kLastPrimitiveType) {
      // A byte buffer counts as a single value even though it is stored as a vector. Other
      // primitive vectors become child nodes, whose object is the vector record that getVector and
      // setVector use.
      if ((field->flags & kFieldByteBuffer) != 0 || (field->flags & kFieldVector) == 0) {
        TProfileTreeValue* const value = node.values.Add();
        if (value == nullptr) return product::kErrNoRoot;
        value->name.AssignNarrow(name);
        value->data = data;
        value->type = (field->flags & kFieldByteBuffer) != 0 ? kTypeByteBuffer : field->type;
        value->flags = field->flags;
        value->size = field->size;
      } else {
        TProfileTreeNode* const child = node.children.Add();
        if (child == nullptr) return product::kErrNoRoot;
        child->name.AssignNarrow(name);
        child->object = data;
        child->type = field->type;
        child->flags = field->flags;
      }
      continue;
    }
    if ((field->flags & kFieldVector) != 0) {
      // Without a descriptor the elements could be neither copied nor destroyed, so such a vector
      // is left out of the tree.
      if (!KnowsDescriptor(field->type)) continue;
      TProfileTreeNode* const child = node.children.Add();
      if (child == nullptr) return product::kErrNoRoot;
      child->name.AssignNarrow(name);
      child->object = data;
      child->type = field->type;
      child->flags = field->flags;
    } else if ((field->flags & kFieldBasePart) != 0) {
      // Passing the same node makes inherited fields appear beside the object's own, so they are
      // found without an extra path step. A failure here ends the walk, whereas a failed child
      // below is dropped and the loop goes on.
      result = WalkSettingsObject(static_cast<cSerializable*>(data), node, field->type);
      if (result < 0) return result;
    } else if ((field->flags & kFieldPointer) != 0) {
      TProfileTreeNode* const child = node.children.Add();
      if (child == nullptr) return product::kErrNoRoot;
      // Must be set before the nested walk, which fills object only while it is null.
      child->object = data;
      cSerializable* const pointee = *static_cast<cSerializable**>(data);
      child->name.AssignNarrow(name);
      child->flags = field->flags;
      if (pointee != nullptr) {
        result = WalkSettingsObject(pointee, *child, pointee->GetSerId());
        // The child was just appended to this list, and the nested walk adds to the child's own
        // lists, so the last entry is still the one to remove.
        if (result < 0) node.children.Remove(node.children.Count() - 1);
      } else {
        // With no object to ask, the declared type is kept, so that copyObject can still request a
        // matching object for the empty pointer.
        child->type = field->type;
      }
    } else if ((field->flags & ~kFieldStructureMark) != 0) {
      continue;
    } else {
      TProfileTreeNode* const child = node.children.Add();
      if (child == nullptr) return product::kErrNoRoot;
      child->name.AssignNarrow(name);
      child->flags = field->flags;
      result = WalkSettingsObject(static_cast<cSerializable*>(data), *child, field->type);
      if (result < 0) node.children.Remove(node.children.Count() - 1);
    }
  }
  return result;
}

// Reads the version by moving the selection: on success base_ is the "Product" node and current_
// its "settings" child, so a caller must select again afterwards. version needs room for four
// numbers.
tERROR TProfileContext::getVersion(tDWORD* version) {
  tERROR result = selectBase(u"Product");
  if (result < 0) return result;
  TNamesIter names(u"settings");
  result = select(&names);
  if (result < 0) return result;
  TValue value;
  result = getValue(&value, u"SettingsVersion");
  if (result < 0) return result;
  if (value.type != kTypeWString || value.data == nullptr) return quindle::kErrNotAvailable;
  std::string text;
  if (static_cast<const cWString*>(value.data)->ToUtf8String(text) < 0) return quindle::kErrNotAvailable;
  unsigned parts[4] = {};
  const int parsed = std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
  // Two numbers are enough and missing ones stay zero: "5.2" parses as 2 and gives 5, 2, 0, 0,
  // while "5" parses as 1 and is refused.
  if (parsed < 2) return quindle::kErrNotAvailable;
  for (int i = 0; i < 4; ++i) version[i] = parts[i];
  return kOk;
}

// Finds the first node with this name anywhere in the tree and makes it both base and current. The
// old selection is cleared first, so after a failed search nothing is selected.
tERROR TProfileContext::selectBase(const char16_t* name) {
  current_ = nullptr;
  base_ = nullptr;
  currentPath_.Clear();
  basePath_.Clear();
  // Pre-order, depth first, with the path of names kept beside.
  struct Step {
    TProfileTreeNode* node;
    tDWORD next;
  };
  // The vector is the search stack and also the chain of ancestors. Looking for C in a root A with
  // children B and C, it holds A, then A and B, then A again, then A and C, and the path is joined
  // from those last two names.
  std::vector<Step> path{{&root_, 0}};
  while (!path.empty()) {
    Step& top = path.back();
    // next is zero on the first visit, before a child has been entered, so a node is not compared
    // again each time the search returns to it.
    if (top.next == 0 && top.node->name.Equals(name)) {
      cWString joined;
      for (const Step& step : path) AppendKeyPath(joined, step.node->name);
      base_ = current_ = top.node;
      basePath_ = joined;
      currentPath_ = joined;
      return kOk;
    }
    if (top.next < top.node->children.Count()) {
      // The index is advanced before push_back, because growing the vector can move its elements
      // and leave top dangling; top is not used after that.
      TProfileTreeNode* const child = &top.node->children[top.next++];
      path.push_back({child, 0});
      continue;
    }
    path.pop_back();
  }
  return quindle::kErrEntryNotFound;
}

// Walks from base_, not from current_, so repeated calls do not build on each other. With no names
// left the base itself is selected. The iterator is not reset here and must stand at its start. A
// failure clears current_ but keeps base_, so another select can follow.
tERROR TProfileContext::select(TStrIter* names) {
  if (names == nullptr) return quindle::kErrInvalidArgument;
  TProfileTreeNode* node = base_;
  cWString path;
  if (node != nullptr) {
    path = basePath_;
  } else {
    // With no base the names are absolute, and the first one has to be the root's own name.
    const char16_t* const first = names->Next();
    if (first == nullptr || !root_.name.Equals(first)) {
      current_ = nullptr;
      currentPath_.Clear();
      return quindle::kErrEntryNotFound;
    }
    node = &root_;
    AppendKeyPath(path, root_.name);
  }
  while (const char16_t* const name = names->Next()) {
    TProfileTreeNode* const child = node->FindChild(name);
    if (child == nullptr) {
      current_ = nullptr;
      currentPath_.Clear();
      return quindle::kErrEntryNotFound;
    }
    node = child;
    AppendKeyPath(path, child->name);
  }
  current_ = node;
  currentPath_ = path;
  return current_ != nullptr ? kOk : quindle::kErrEntryNotFound;
}

// Hands out the address of the field itself, not a copy, so later writes to the field show through
// value->data.
tERROR TProfileContext::getValue(TValue* value, const char16_t* name) {
  if (value == nullptr) return quindle::kErrInvalidArgument;
  TProfileTreeValue* const record = current_ != nullptr ? current_->FindValue(name) : nullptr;
  if (record == nullptr) return quindle::kErrEntryNotFound;
  *value = {record->data, record->type, record->size, 0};
  return kOk;
}

tERROR TProfileContext::setValue(const TValue* value, const char16_t* name) {
  TProfileTreeValue* const record = current_ != nullptr ? current_->FindValue(name) : nullptr;
  // An unknown name is ignored and reported as kOk, so a caller cannot tell from the result
  // whether a field was written. This check comes before the one for a null value.
  if (record == nullptr || record->data == nullptr) return kOk;
  if (value == nullptr) return quindle::kErrInvalidArgument;
  // A value flagged as coming from params with type 1 is read as wide text; in other cases the
  // type is taken as given.
  const tDWORD source = value->fromParams == 1 && value->type == 1 ? kTypeWideText : value->type;
  const bool vector = (record->flags & kFieldVector) != 0;
  const bool buffer = (record->flags & kFieldByteBuffer) != 0;
  // Vector and byte buffer flags must be both set or both clear, since only those two layouts are
  // handled below.
  if (record->type > kLastPrimitiveType || (record->flags & ~kSetValueFlags) != 0 || vector != buffer) {
    return kErrNotSupported;
  }
  if (value->data == nullptr) return quindle::kErrInvalidArgument;
  const auto* bytes = static_cast<const char*>(value->data);
  const auto* wide = static_cast<const char16_t*>(value->data);
  // Counts up to the terminating zero and ignores value->size, so wide text written to a framework
  // string must be terminated.
  const auto wideLength = [&] { return static_cast<tDWORD>(std::char_traits<char16_t>::length(wide)); };
  switch (record->type) {
    case kTypeNarrowText:
    case kTypeWideText:
      return kErrNotSupported;
    case kTypeBoolByte:
      *static_cast<char*>(record->data) = *bytes;
      return kOk;
    case kTypeWString: {
      auto& out = *static_cast<cWString*>(record->data);
      switch (source) {
        case kTypeNarrowText: return out.Assign(bytes, quindle::kCodePageNarrow, value->size);
        case kTypeWideText: return out.Assign(bytes, quindle::kCodePageUtf16, value->size);
        case kTypeWString: return out.Assign(*static_cast<const cWString*>(value->data));
        case kTypeFrameworkWide: {
          const auto& text = *static_cast<const uvo::types::u16string_t*>(value->data);
          // The length is passed in bytes, hence the doubling: 5 UTF-16 units give 10. The UTF-8
          // case below passes size() unchanged.
          return out.Assign(text.c_str(), quindle::kCodePageUtf16, static_cast<tDWORD>(text.size() * 2));
        }
        case kTypeFrameworkNarrow: {
          const auto& text = *static_cast<const uvo::types::string_t*>(value->data);
          return out.Assign(text.c_str(), quindle::kCodePageUtf8, static_cast<tDWORD>(text.size()));
        }
        default: return kErrNotSupported;
      }
    }
    case kTypeFrameworkWide: {
      auto& out = *static_cast<uvo::types::u16string_t*>(record->data);
      switch (source) {
        case kTypeNarrowText: return uvo::text::Utf8ToUtf16(bytes, static_cast<std::uint32_t>(std::strlen(bytes)), out) < 0 ? kErrNotSupported : kOk;
        case kTypeWideText: out.assign(wide, wideLength()); return kOk;
        case kTypeWString: {
          const auto& text = *static_cast<const cWString*>(value->data);
          out.assign(text.Text(), text.Length());
          return kOk;
        }
        case kTypeFrameworkWide: out = *static_cast<const uvo::types::u16string_t*>(value->data); return kOk;
        case kTypeFrameworkNarrow: {
          const auto& text = *static_cast<const uvo::types::string_t*>(value->data);
          return uvo::text::Utf8ToUtf16(text.c_str(), static_cast<std::uint32_t>(text.size()), out) < 0 ? kErrNotSupported : kOk;
        }
        default: return kErrNotSupported;
      }
    }
    case kTypeFrameworkNarrow: {
      auto& out = *static_cast<uvo::types::string_t*>(record->data);
      switch (source) {
        case kTypeNarrowText: out.assign(bytes); return kOk;
        case kTypeWideText: return uvo::text::Utf16ToUtf8(wide, wideLength(), out) < 0 ? kErrNotSupported : kOk;
        case kTypeWString: {
          const auto& text = *static_cast<const cWString*>(value->data);
          return uvo::text::Utf16ToUtf8(text.Text(), text.Length(), out) < 0 ? kErrNotSupported : kOk;
        }
        case kTypeFrameworkWide: {
          const auto& text = *static_cast<const uvo::types::u16string_t*>(value->data);
          return uvo::text::Utf16ToUtf8(text.c_str(), static_cast<std::uint32_t>(text.size()), out) < 0 ? kErrNotSupported : kOk;
        }
        case kTypeFrameworkNarrow: out = *static_cast<const uvo::types::string_t*>(value->data); return kOk;
        default: return kErrNotSupported;
      }
    }
    default:
      break;
  }
  if (buffer) {
    IQuindleSystem* const heap = product::RootHeap();
    if (heap == nullptr) return product::kErrNoRoot;
    auto& vectorRecord = *static_cast<QlVectorData*>(record->data);
    void* block = nullptr;
    if (value->size != 0) {
      // The new block is made and filled before the old one is freed, so a failed allocation
      // leaves the field as it was, and a source inside the old block is still readable during the
      // copy. Size 0 skips this and leaves an empty record.
      const tERROR made = heap->Alloc(&block, value->size);
      if (made < 0) return made;
      std::memcpy(block, value->data, value->size);
    }
    if (vectorRecord.data != nullptr) heap->Free(vectorRecord.data);
    vectorRecord = {block, value->size, value->size};
    return kOk;
  }
  const tDWORD size = TypeSize(record->type);
  if (size != 1 && size != 2 && size != 4 && size != 8) return kErrNotSupported;
  // The source may hold fewer bytes than the field: the rest is zero.
  const tDWORD copied = value->size < size ? value->size : size;
  std::memset(record->data, 0, size);
  std::memcpy(record->data, value->data, copied);
  return kOk;
}

tERROR TProfileContext::copyObject(TContext* source) {
  if (current_ == nullptr) return quindle::kErrEntryNotFound;
  if (source == nullptr) return quindle::kErrInvalidArgument;
  TProfileTreeNode& node = *current_;
  if ((node.flags & kFieldVector) != 0) {
    // Vectors of pointers and byte buffers are refused; plain element vectors go through
    // getVector.
    if ((node.flags & (kFieldByteBuffer | kFieldPointer)) != 0) return kErrNotSupported;
    return source->getVector(static_cast<QlVectorData*>(node.object), node.type);
  }
  // For a pointer field the result goes into the profile's own pointer; otherwise it goes into the
  // node's object slot.
  cSerializable** const place = (node.flags & kFieldPointer) != 0 ? static_cast<cSerializable**>(node.object)
                                                                  : reinterpret_cast<cSerializable**>(&node.object);
  const tERROR result = source->getObject(place, node.type);
  if (result >= 0) {
    // The old records point into the previous object, so they are dropped and rebuilt from the new
    // one. When the result is a null object the node stays empty.
    node.values.Clear();
    node.children.Clear();
    if (cSerializable* const object = *place) WalkSettingsObject(object, node, node.type);
  }
  return result;
}

// Gives the caller a deep copy that it then owns. The requested type must equal the node's type
// exactly. A record without a block is reported as kErrDamaged and not returned as an empty
// vector.
tERROR TProfileContext::getVector(QlVectorData* vector, tDWORD elementType) {
  if (current_ == nullptr || current_->type != elementType) return quindle::kErrEntryNotFound;
  if ((current_->flags & kFieldVector) == 0) return kErrNotSupported;
  if (vector == nullptr) return quindle::kErrInvalidArgument;
  const auto* record = static_cast<const QlVectorData*>(current_->object);
  if (record == nullptr) return quindle::kErrMissingValue;
  if (record->data == nullptr || record->used > record->allocated) return quindle::kErrDamaged;
  return CopyVectorRecord(*record, *vector, elementType, current_->flags);
}

tERROR TProfileContext::copyVector(TContext* source) {
  if (current_ == nullptr) return quindle::kErrEntryNotFound;
  // An exact comparison, not a mask test: a vector with a further flag, such as one of pointers,
  // is refused.
  if (current_->flags != kFieldVector && current_->flags != (kFieldVector | kFieldByteBuffer)) return kErrNotSupported;
  if (source == nullptr) return quindle::kErrInvalidArgument;
  QlVectorData made{};
  // Fetched into a local first, so when the source fails the field still has its old elements.
  const tERROR result = source->getVector(&made, current_->type);
  if (result < 0) {
    if (made.data != nullptr) product::RootHeap()->Free(made.data);
    return result;
  }
  // The old elements are destroyed before their block goes, else they leak.
  auto& record = *static_cast<QlVectorData*>(current_->object);
  DestroyVectorRecord(record, current_->type, current_->flags);
  // Ownership of the new block moves to the field; made is not freed after this.
  record = made;
  return result;
}

tERROR TProfileContext::setVector(const QlVectorData* vector, tDWORD elementType) {
  if (current_ == nullptr || current_->type != elementType) return quindle::kErrEntryNotFound;
  if ((current_->flags & kFieldVector) == 0) return kErrNotSupported;
  auto* record = static_cast<QlVectorData*>(current_->object);
  if (record == nullptr) return quindle::kErrMissingValue;
  if (record->used > record->allocated) return quindle::kErrDamaged;
  if (vector == nullptr) return quindle::kErrInvalidArgument;
  if (vector->used > vector->allocated) return quindle::kErrDamaged;
  QlVectorData made{};
  // Copying before destroying keeps the field intact on failure, and also lets a caller pass the
  // field's own record as the source.
  const tERROR result = CopyVectorRecord(*vector, made, elementType, current_->flags);
  if (result < 0) return result;
  DestroyVectorRecord(*record, elementType, current_->flags);
  *record = made;
  return kOk;
}

// Tries three places in order: a field of this node's own policy object when the path has one
// part, then children named after the first part, then the whole path again inside each child. The
// last step lets a path start at a deeper level than this node. Any flag other than 1 unmarks the
// field.
tERROR TProfileContext::setLBStateOne(TProfileTreeNode& node, tDWORD flag, const cWString& path) {
  if ((node.flags & (kFieldVector | kFieldByteBuffer)) != 0) return kErrNotSupported;
  cWString head;
  cWString rest;
  SplitAtDot(path, head, rest);
  cSerializable* const object = NodeObject(node);
  if (object != nullptr && rest.IsEmpty() && object->IsBasedOn(kPolicySettingsId)) {
    std::string narrow;
    auto* const policy = static_cast<cPolicySettings*>(object);
    // A name the object does not know is no error yet; the search moves on to the children.
    if (head.ToUtf8String(narrow) >= 0 && FieldIndex(*object, narrow.c_str()) != product::kNoFieldIndex) {
      if (flag == 1) {
        policy->Mark(narrow.c_str());
      } else {
        policy->Unmark(narrow.c_str());
      }
      return kOk;
    }
  }
  for (TProfileTreeNode& child : node.children) {
    // A child with the matching name decides the result, even when it fails; the deeper search
    // below is then not tried.
    if (child.name.Equals(head)) return setLBStateOne(child, flag, rest);
  }
  for (TProfileTreeNode& child : node.children) {
    // Errors are swallowed here, so a vector child, which returns kErrNotSupported, is just passed
    // over. The first success ends the search.
    if (setLBStateOne(child, flag, path) >= 0) return kOk;
  }
  return quindle::kErrEntryNotFound;
}

// Entries are handled independently. One success is enough for kOk; otherwise the last error is
// returned, and an empty list gives kErrEntryNotFound.
tERROR TProfileContext::setLBState(tDWORD flag, TStrIter* names) {
  if (current_ == nullptr || names == nullptr) return quindle::kErrEntryNotFound;
  names->Reset();
  tERROR result = quindle::kErrEntryNotFound;
  bool any = false;
  while (const char16_t* const entry = names->Next()) {
    const cWString path(entry);
    const tERROR one = setLBStateOne(*current_, flag, path);
    if (one < 0) {
      RootTrace(nullptr, 400, "UPGR\tTParamContext::getLBState: filed %S -> Error: %08X", entry, one);
      result = one;
    } else {
      any = true;
    }
  }
  return any ? kOk : result;
}

// Walks the destination tree and asks the source for the state at each dotted path, so fields that
// exist only in the source are not visited.
tERROR TProfileContext::CopyLBNode(TProfileTreeNode& node, const cWString& path, TContext& source,
                                   TProfileTreeNode& selected) {
  RootTrace(nullptr, 400, "[copyLB] * Copy from: '%S'", path.Text());
  const auto copyOne = [&](TProfileTreeNode& owner, const cWString& name, const cWString& sourcePath) -> tERROR {
    tDWORD flag = 0;
    TNamesIter one(sourcePath.Text());
    const tERROR got = source.getLBState(&flag, &one);
    // A path the source does not have leaves the destination's mark unchanged. Other source errors
    // stop the whole copy, while destination errors are just traced and the copy continues.
    if (got == quindle::kErrEntryNotFound) return kOk;
    if (got < 0) {
      RootTrace(nullptr, 400, "[copyLB]   SRC get error ('%S' --> '%S'): %terr", sourcePath.Text(), name.Text(), got);
      return got;
    }
    const tERROR set = setLBStateOne(owner, flag, name);
    if (set == quindle::kErrEntryNotFound) {
      RootTrace(nullptr, 400, "[copyLB]   DST not found: '%S' --> '%S'", sourcePath.Text(), name.Text());
    } else if (set < 0) {
      RootTrace(nullptr, 400, "[copyLB]   DST set error ('%S' --> '%S'): %terr", sourcePath.Text(), name.Text(), set);
    } else {
      RootTrace(nullptr, 400, "[copyLB]   Copied (%d): '%S' --> '%S'", flag, sourcePath.Text(), name.Text());
    }
    return kOk;
  };
  for (tDWORD i = 0; i < node.values.Count(); ++i) {
    const cWString name = node.values[i].name;
    const tERROR result = copyOne(node, name, JoinDotted(path, name));
    if (result < 0) return result;
  }
  for (tDWORD i = 0; i < node.children.Count(); ++i) {
    const cWString name = node.children[i].name;
    const cWString childPath = JoinDotted(path, name);
    tERROR result = CopyLBNode(node.children[i], childPath, source, selected);
    if (result < 0) return result;
    result = copyOne(selected, name, childPath);
    if (result < 0) return result;
  }
  return kOk;
}

tERROR TProfileContext::copyLBFrom(TContext* source) {
  if (source == nullptr) return quindle::kErrInvalidArgument;
  // With nothing selected the whole tree is copied. The path starts empty, so the paths sent to
  // the source are relative to this node and leave out its own name.
  TProfileTreeNode& start = current_ != nullptr ? *current_ : root_;
  return CopyLBNode(start, cWString(), *source, start);
}
