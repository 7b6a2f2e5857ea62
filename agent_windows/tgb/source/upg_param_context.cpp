/*
 * Turns each appended policy section into a tree once and then answers the rules' reads from that
 * tree. Sections are appended first; select then walks from the root to a node, and the reads work
 * on that node until the next select. Arrays need beginArray before selectItem, and a new select
 * ends that mode. The tree holds raw pointers into the section containers, which the holders keep
 * alive, while plain values are handed out as copies in one scratch block. Objects and vector
 * elements go through the process-wide deserializer, and mandatory flags are looked up by dotted
 * path and can be pushed to another view.
 */
#include <tgb/upg_param_context.h>

#include <gui_runtime/root_trace.h>
#include <product/common/converter.h>
#include <product/common/root_client.h>
#include <product/common/serializable.h>

#include <mostrel/qnerr.h>
#include <mostrel/qnprss.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

using namespace upgrade;

namespace {

constexpr const auto& kEntryValue = QNPRSS::kPolicyValue;
constexpr const auto& kEntryMandatory = QNPRSS::kPolicyMandatory;

tERROR ConverterDeserialize(QNPAR::Params* container, cSerializable** object, tDWORD serId, tDWORD options) {
  try {
    QNParams context(container, options);
    return context.Deserialize(object, serId);
  } catch (QNERR::Error* error) {
    // The library throws a pointer that carries a reference; adopting it releases the error when
    // the handler ends.
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
    return quindle::kErrNotAvailable;
  }
}

// Never null, because SetDeserializer puts the converter's function in place of null; the reads
// below call it without a check.
std::atomic<TParamDeserializer> g_deserializer{ConverterDeserialize};

// The value under a name, borrowed from the container (which keeps it alive); null when absent.
QNPAR::Value* Borrow(const QNPAR::Params* params, const char16_t* name) {
  uvo::iface_ptr_t<QNPAR::Value> value;
  if (!params->GetValueNoThrow(name, value.put()) || value == nullptr) return nullptr;
  return value.get();
}

QNPAR::Params* ContainerOf(const QNPAR::Value* value) {
  if (value == nullptr || value->GetType() != QNPAR::Value::PARAMS_T) return nullptr;
  return static_cast<const QNPAR::ParamsValue*>(value)->GetValue();
}

bool BoolOf(const QNPAR::Value* value) {
  if (value == nullptr) return false;
  switch (value->GetType()) {
    case QNPAR::Value::BOOL_T: return static_cast<const QNPAR::BoolValue*>(value)->GetValue();
    // Only the low byte of an integer counts: 0x0101 is set, 0x0100 is not.
    case QNPAR::Value::INT_T: return (static_cast<const QNPAR::IntValue*>(value)->GetValue() & 0xFF) != 0;
    default: return false;
  }
}

// The pointer is nulled as well, so a second call does nothing and the block can be reused for the
// next allocation.
void FreeBlock(void*& block) {
  if (block == nullptr) return;
  if (IQuindleSystem* heap = product::RootHeap()) heap->Free(block);
  block = nullptr;
}

}  // namespace

// Frees the lists, and the name by swapping it into a local that dies here. The value pointers and
// the holder are left alone, so the view resets the holders itself.
void TParamNode::Clear() noexcept {
  children.Clear();
  values.Clear();
  cWString freed;
  name.Swap(freed);
}

TParamContext::~TParamContext() {
  FreeBlock(scratch_);
  // From here on the tree's raw pointers may dangle; Clear frees the lists without reading through
  // them.
  for (TParamNode& section : root_.children) {
    section.holder.reset();
  }
  root_.Clear();
}

void TParamContext::SetDeserializer(TParamDeserializer deserializer) noexcept {
  g_deserializer.store(deserializer != nullptr ? deserializer : ConverterDeserialize);
}

TParamDeserializer TParamContext::Deserializer() noexcept { return g_deserializer.load(); }

tERROR TParamContext::AppendSection(const char16_t* name, QNPAR::Value* value, QNPAR::Value* mandatory,
                                    QNPAR::Params* section) {
  if (name == nullptr || ContainerOf(value) == nullptr) return quindle::kErrInvalidArgument;
  TParamNode* const node = root_.children.Add();
  if (node == nullptr) return product::kErrNoRoot;
  node->name = name;
  node->value = value;
  node->mandatory = mandatory;
  node->holder.assign(section);
  try {
    // If the build fails, the section stays in the root with whatever was built so far, though the
    // caller gets an error.
    BuildParamTree(*node);
  } catch (QNERR::Error* error) {
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
    return quindle::kErrNotAvailable;
  } catch (...) {
    return quindle::kErrNotAvailable;
  }
  return kOk;
}

// False means only that the container has no policy value and so is no policy entry; the caller
// then keeps it as an ordinary container. Nested containers and arrays become children without a
// holder, since the section's reference keeps them alive.
bool TParamContext::AddPolicyEntry(TParamNode& node, QNPAR::Params* entry, const char16_t* name) {
  QNPAR::Value* const value = Borrow(entry, kEntryValue);
  if (value == nullptr) return false;
  QNPAR::Value* const mandatory = Borrow(entry, kEntryMandatory);
  const auto type = value->GetType();
  if (type == QNPAR::Value::PARAMS_T || type == QNPAR::Value::ARRAY_T) {
    if (TParamNode* child = node.children.Add()) *child = {cWString(name), value, mandatory, nullptr, {}, {}};
  } else if (TParamValue* record = node.values.Add()) {
    *record = {cWString(name), value, mandatory};
  }
  return true;
}

// Builds one level and then recurses. Array items become children, policy entries are replaced by
// the value inside them, and remaining values are stored without a flag. A node that is neither
// array nor container stays a leaf.
void TParamContext::BuildParamTree(TParamNode& node) {
  if (node.value == nullptr) return;
  if (node.value->GetType() == QNPAR::Value::ARRAY_T) {
    const auto* array = static_cast<const QNPAR::ArrayValue*>(node.value);
    const std::size_t size = array->GetSize();
    for (std::size_t i = 0; i < size; ++i) {
      QNPAR::Value* const item = array->GetAtNoAddRef(i);
      // Null items are skipped but the names keep the array's index: items a, null, b give
      // children "0000" and "0002", and selectItem(1) then reaches "0002".
      if (item == nullptr) continue;
      char16_t name[16];
      char narrow[16];
      std::snprintf(narrow, sizeof narrow, "%04d", static_cast<int>(i));
      for (std::size_t c = 0; c < sizeof narrow; ++c) name[c] = static_cast<char16_t>(narrow[c]);
      TParamNode* const child = node.children.Add();
      if (child == nullptr) return;
      child->name = name;
      child->value = item;
    }
  } else if (QNPAR::Params* const params = ContainerOf(node.value)) {
    QNSTD::WstrArray names;
    params->GetNames(names);
    for (std::size_t i = 0; i < names.count; ++i) {
      const char16_t* const name = names.items[i];
      QNPAR::Value* const value = Borrow(params, name);
      if (value == nullptr) continue;
      if (QNPAR::Params* const entry = ContainerOf(value)) {
        // A plain nested container keeps itself as the value, yet still takes a mandatory flag if
        // it carries one.
        if (!AddPolicyEntry(node, entry, name)) {
          if (TParamNode* child = node.children.Add()) {
            *child = {cWString(name), value, Borrow(entry, kEntryMandatory), nullptr, {}, {}};
          }
        }
      } else if (TParamValue* record = node.values.Add()) {
        *record = {cWString(name), value, nullptr};
      }
    }
    QNSTD_FreeArrayWSTR(names);
  } else {
    return;
  }
  // Recursion waits until this level is complete, because adding another child could move those
  // already in the list.
  for (tDWORD i = 0; i < node.children.Count(); ++i) BuildParamTree(node.children[i]);
}

tERROR TParamContext::select(TStrIter* names) {
  // Every select starts again at the root and leaves array mode, so names are full paths and an
  // item selected earlier no longer applies.
  arrayMode_ = 0;
  item_ = nullptr;
  current_ = &root_;
  if (names == nullptr) {
    current_ = nullptr;
    return quindle::kErrInvalidArgument;
  }
  bool any = false;
  while (const char16_t* const name = names->Next()) {
    any = true;
    TParamNode* found = nullptr;
    for (TParamNode& child : current_->children) {
      if (child.name.Equals(name)) {
        found = &child;
        break;
      }
    }
    if (found == nullptr) {
      // A failed step leaves nothing selected, so later reads fail instead of answering from the
      // node reached halfway.
      current_ = nullptr;
      return quindle::kErrEntryNotFound;
    }
    current_ = found;
  }
  // An empty list selects nothing.
  if (!any) current_ = nullptr;
  return current_ != nullptr ? kOk : quindle::kErrEntryNotFound;
}

tERROR TParamContext::getValue(TValue* value, const char16_t* name) {
  if (current_ == nullptr) return quindle::kErrEntryNotFound;
  if (value == nullptr) return quindle::kErrInvalidArgument;
  // In array mode with an item chosen, names are looked up in that item; before selectItem they
  // still refer to the array node itself.
  const TParamNode& node = arrayMode_ != 0 && item_ != nullptr ? *item_ : *current_;
  const TParamValue* record = nullptr;
  for (const TParamValue& candidate : node.values) {
    if (candidate.name.Equals(name)) {
      record = &candidate;
      break;
    }
  }
  if (record == nullptr || record->value == nullptr) return quindle::kErrEntryNotFound;
  // Ends the life of the data handed out by the previous call. A name that is not found returns
  // earlier and leaves that data intact.
  FreeBlock(scratch_);
  const auto type = record->value->GetType();
  // Relies on the order of the library's type constants: whatever lies outside this range, and
  // both date types inside it, is refused before the switch.
  if (type < QNPAR::Value::STRING_T || type > QNPAR::Value::BINARY_T || type == QNPAR::Value::DATE_TIME_T ||
      type == QNPAR::Value::DATE_T) {
    return kErrNotSupported;
  }
  IQuindleSystem* const heap = product::RootHeap();
  if (heap == nullptr) return product::kErrNoRoot;
  const void* bytes = nullptr;
  std::uint32_t word = 0;
  std::int64_t wide = 0;
  std::size_t size = 0;
  switch (type) {
    case QNPAR::Value::STRING_T: {
      const char16_t* text = static_cast<const QNPAR::StringValue*>(record->value)->GetValue();
      if (text == nullptr) text = u"";
      bytes = text;
      // The size is in bytes and includes the terminator: "ab" gives 6, and a null text is read as
      // empty and gives 2.
      size = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
      break;
    }
    case QNPAR::Value::BOOL_T:
      // A boolean is widened to a 32-bit word, so it has the same size as an integer and is told
      // apart by its type.
      word = static_cast<const QNPAR::BoolValue*>(record->value)->GetValue() ? 1 : 0;
      bytes = &word;
      size = 4;
      break;
    case QNPAR::Value::INT_T:
      word = static_cast<std::uint32_t>(static_cast<const QNPAR::IntValue*>(record->value)->GetValue());
      bytes = &word;
      size = 4;
      break;
    case QNPAR::Value::LONG_T:
      wide = static_cast<const QNPAR::LongValue*>(record->value)->GetValue();
      bytes = &wide;
      size = 8;
      break;
    default: {
      const auto* binary = static_cast<const QNPAR::BinaryValue*>(record->value);
      bytes = binary->GetValue();
      size = binary->GetSize();
      break;
    }
  }
  if (size > 0xFFFFFFFFu) return kErrNotSupported;
  // An empty binary value succeeds with null data and size 0, so callers must check data before
  // reading it.
  if (size != 0) {
    const tERROR made = heap->Alloc(&scratch_, static_cast<tDWORD>(size));
    if (made < 0) return made;
    std::memcpy(scratch_, bytes, size);
  }
  *value = {scratch_, static_cast<tDWORD>(type), static_cast<tDWORD>(size), 1};
  return kOk;
}

tERROR TParamContext::getObject(cSerializable** object, tDWORD serId) {
  QNPAR::Params* const container = current_ != nullptr ? ContainerOf(current_->value) : nullptr;
  if (container == nullptr) return quindle::kErrEntryNotFound;
  if (object == nullptr) return quindle::kErrInvalidArgument;
  // An extra reference keeps the container alive while the deserializer runs.
  const uvo::iface_ptr_t<QNPAR::Params> held(container);
  return Deserializer()(container, object, serId, kDeserializeOptions);
}

// Builds the elements in a fresh heap block that belongs to the caller on success. On failure the
// elements built so far are destroyed, the block is freed and the record is emptied.
tERROR TParamContext::getVector(QlVectorData* vector, tDWORD elementType) {
  if (current_ == nullptr) return quindle::kErrEntryNotFound;
  if (arrayMode_ != 0) return kErrNotSupported;
  if (current_->value == nullptr || current_->value->GetType() != QNPAR::Value::ARRAY_T)
    return quindle::kErrEntryNotFound;
  if (vector == nullptr) return quindle::kErrInvalidArgument;
  const auto* array = static_cast<const QNPAR::ArrayValue*>(current_->value);
  const std::size_t count = array->GetSize();
  const tDWORD elementSize = TypeSize(elementType);
  // The zero test comes first because it also guards the division. The limit keeps the byte count
  // within 32 bits: with 16-byte elements, at most 0x0FFFFFFF of them.
  if (elementSize == 0 || count > 0xFFFFFFFFu / elementSize) return kErrNotSupported;
  IQuindleSystem* const heap = product::RootHeap();
  if (heap == nullptr) return product::kErrNoRoot;
  const cSerDescriptor* descriptor = nullptr;
  // Elements are either classes with a descriptor or wide strings; other primitive types are
  // refused.
  if (elementType > kLastPrimitiveType) {
    descriptor = GetDescriptor(elementType);
    if (descriptor == nullptr) return quindle::kErrEntryNotFound;
  } else if (elementType != kTypeWString) {
    return kErrNotSupported;
  }
  const auto bytes = static_cast<tDWORD>(count * elementSize);
  void* block = nullptr;
  if (bytes != 0) {
    const tERROR made = heap->Alloc(&block, bytes);
    if (made < 0) return made;
  }
  *vector = {block, 0, bytes};
  // Takes the number of elements already constructed, as the rest of the block is raw memory on
  // which no destructor may run.
  const auto undo = [&](tDWORD made) {
    for (tDWORD i = 0; i < made; ++i) {
      void* place = static_cast<char*>(block) + i * elementSize;
      if (descriptor != nullptr) {
        DestroyInPlace(*descriptor, place);
      } else {
        static_cast<cWString*>(place)->~cWString();
      }
    }
    FreeBlock(block);
    *vector = {};
  };
  for (tDWORD i = 0; i < count; ++i) {
    void* const place = static_cast<char*>(block) + i * elementSize;
    QNPAR::Value* const item = array->GetAtNoAddRef(i);
    if (descriptor == nullptr) {
      auto* text = new (place) cWString();
      // An item that is no string leaves an empty string in its place, so positions still match
      // the array. For class elements, an item that is no container fails the whole call.
      if (item != nullptr && item->GetType() == QNPAR::Value::STRING_T) {
        *text = static_cast<const QNPAR::StringValue*>(item)->GetValue();
      }
      continue;
    }
    tERROR result = ConstructInPlace(*descriptor, place, nullptr);
    if (result < 0) {
      // Element i was not constructed, so only the i before it are destroyed. When filling fails
      // further down, element i does exist and i + 1 are destroyed.
      undo(i);
      return result;
    }
    QNPAR::Params* const container = ContainerOf(item);
    // A non-null object pointer makes the deserializer fill this element in place instead of
    // creating a new one.
    auto* element = static_cast<cSerializable*>(place);
    result = container != nullptr ? Deserializer()(container, &element, elementType, kDeserializeOptions)
                                  : quindle::kErrEntryNotFound;
    if (result < 0) {
      undo(i + 1);
      return result;
    }
  }
  // Set only once every element is complete; until then the record shows no used bytes.
  vector->used = bytes;
  return kOk;
}

tERROR TParamContext::beginArray(tDWORD* count) {
  if (count == nullptr) return quindle::kErrInvalidArgument;
  *count = 0;
  if (current_ == nullptr) return quindle::kErrEntryNotFound;
  // A second call without a select in between is refused, which keeps the chosen item as it was.
  // The count is that of the children, so null items skipped during the build are not in it.
  if (arrayMode_ != 0) return quindle::kErrAlreadyDone;
  if (current_->value == nullptr || current_->value->GetType() != QNPAR::Value::ARRAY_T)
    return quindle::kErrEntryNotFound;
  *count = current_->children.Count();
  arrayMode_ = 1;
  return kOk;
}

tERROR TParamContext::selectItem(tDWORD index) {
  if (current_ == nullptr) return quindle::kErrEntryNotFound;
  if (arrayMode_ == 0) return quindle::kErrNotEqual;
  // Checked against the children, so valid indexes run from 0 to the count given by beginArray
  // less one.
  if (index >= current_->children.Count()) return quindle::kErrBadIndex;
  item_ = &current_->children[index];
  return kOk;
}

// Looks at the node's flagged values, then at its flagged children, and last tries the whole path
// inside each child in turn; the first hit wins. The bit is written only on success.
tERROR TParamContext::getLBStateOne(const TParamNode& node, const cWString& path, tDWORD& bit) {
  cWString head;
  cWString rest;
  SplitAtDot(path, head, rest);
  for (const TParamValue& record : node.values) {
    // A record without a mandatory value of its own does not match, and the search goes on.
    if (record.mandatory == nullptr || !record.name.Equals(head)) continue;
    if (!rest.IsEmpty()) return quindle::kErrNotAvailable;
    bit = BoolOf(record.mandatory) ? 1 : 0;
    return kOk;
  }
  for (const TParamNode& child : node.children) {
    if (child.mandatory == nullptr || !child.name.Equals(head)) continue;
    if (rest.IsEmpty()) {
      bit = BoolOf(child.mandatory) ? 1 : 0;
      return kOk;
    }
    // A flagged child that matches the head settles the search: if the rest is not found below it,
    // its siblings are not tried.
    return getLBStateOne(child, rest, bit);
  }
  for (const TParamNode& child : node.children) {
    if (getLBStateOne(child, path, bit) >= 0) return kOk;
  }
  return quindle::kErrEntryNotFound;
}

tERROR TParamContext::getLBState(tDWORD* flag, TStrIter* names) {
  if (current_ == nullptr) return quindle::kErrEntryNotFound;
  if (flag == nullptr || names == nullptr) return quindle::kErrInvalidArgument;
  *flag = 0;
  // The list may have been read by an earlier step, so it is rewound first.
  names->Reset();
  tERROR result = quindle::kErrEntryNotFound;
  bool any = false;
  while (const char16_t* const entry = names->Next()) {
    tDWORD bit = 0;
    const tERROR one = getLBStateOne(*current_, cWString(entry), bit);
    if (one < 0) {
      RootTrace(nullptr, 400, "UPGR\tTParamContext::getLBState: field %S -> Error: %08X", entry, one);
      result = one;
    } else {
      *flag |= bit;
      any = true;
    }
  }
  // One field found is enough for success, and the flags of all found fields are combined by OR:
  // bits 0 and 1 with one missing name give 1. With none found, the last error is returned, or
  // not-found for an empty list.
  return any ? kOk : result;
}

tERROR TParamContext::CopyLBOne(const TParamNode& node, const cWString& name, TContext& destination,
                                const cWString& destinationPath) {
  tDWORD flag = 0;
  const tERROR got = getLBStateOne(node, name, flag);
  // A field without a flag is normal and leaves the destination untouched. Other source errors
  // stop the walk, while a destination failure is only traced, as the two layouts need not have
  // the same fields.
  if (got == quindle::kErrEntryNotFound) return kOk;
  if (got < 0) {
    RootTrace(nullptr, 400, "[copyLB]   SRC get error ('%S' --> '%S'): %terr", name.Text(), destinationPath.Text(), got);
    return got;
  }
  TNamesIter one(destinationPath.Text());
  const tERROR set = destination.setLBState(flag, &one);
  if (set == quindle::kErrEntryNotFound) {
    RootTrace(nullptr, 400, "[copyLB]   DST not found: '%S' --> '%S'", name.Text(), destinationPath.Text());
  } else if (set < 0) {
    RootTrace(nullptr, 400, "[copyLB]   DST set error ('%S' --> '%S'): %terr", name.Text(), destinationPath.Text(), set);
  } else {
    RootTrace(nullptr, 400, "[copyLB]   Copied (%d): '%S' --> '%S'", flag, name.Text(), destinationPath.Text());
  }
  return kOk;
}

// Walks depth first: the node's values, then each child's contents followed by that child's own
// flag. The path grows from the selected node, which itself adds no name, so its values go out
// under their bare names.
tERROR TParamContext::CopyLBNode(const TParamNode& node, const cWString& path, TContext& destination) {
  RootTrace(nullptr, 400, "[copyLB] * Copy to: '%S'", path.Text());
  for (const TParamValue& record : node.values) {
    const tERROR result = CopyLBOne(node, record.name, destination, JoinDotted(path, record.name));
    if (result < 0) return result;
  }
  for (const TParamNode& child : node.children) {
    tERROR result = CopyLBNode(child, JoinDotted(path, child.name), destination);
    if (result < 0) return result;
    result = CopyLBOne(node, child.name, destination, child.name);
    if (result < 0) return result;
  }
  return kOk;
}

// With nothing selected there is nothing to copy: walking the whole old policy would put each
// section's flags, by bare names such as "settings", onto the other profile's fields.
tERROR TParamContext::copyLBTo(TContext* destination) {
  if (current_ == nullptr) return quindle::kErrEntryNotFound;
  if (destination == nullptr) return quindle::kErrInvalidArgument;
  return CopyLBNode(*current_, cWString(), *destination);
}
