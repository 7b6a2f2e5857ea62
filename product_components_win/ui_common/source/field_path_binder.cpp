/*
 * Resolves a textual path such as "section.field.inner" to the address, type, size and lock flags
 * of a field in a serializable structure. AddStruct files structures under section names, and a
 * callback may supply a missing section on demand. ResolveFieldPath picks the section,
 * WalkFieldPath and FindField turn the dotted names into a list of descriptor records, and Follow
 * replays that list on a live object. References taken by AddStruct are held until Clear gives
 * them back.
 */
#include <component/uvo/tracer/tracer.h>
#include <ui_common/field_path_binder.h>

#include <gui_runtime/root_trace.h>
#include <product/common/field_descriptor.h>
#include <product/common/settings_catalogue.h>

#include <cstdio>
#include <string_view>
#include <utility>

namespace product::ui {
namespace {

constexpr tDWORD kFirstStructType = 67;
// Lies above kFirstStructType, so IsStructType accepts it too.
constexpr tDWORD kAnyType = 0xFFFFFFFFu;
// Records the walk skips, and the two kinds of embedded parts searched without their name.
constexpr tDWORD kFieldSkipped = 0x800;
constexpr tDWORD kFieldEmbeddedA = 0x80;
constexpr tDWORD kFieldEmbeddedB = 0x400;

// One field on the way to the addressed one.
struct PathElement {
  const cSerDescField* field;
  // Bit position in the LockedFields and MandatoriedFields of a policy structure, or
  // kNoFieldIndex.
  tDWORD maskIndex;
};

bool IsStructType(tDWORD type) {
  return type >= kFirstStructType;
}

// The address of an embedded part's object (read through the pointer for a pointer record).
cSerializable* PartObject(cSerializable* object, const cSerDescField& field) {
  return object != nullptr ? FieldObject(object, field) : nullptr;
}

// Finds `name` among the records of `descriptor` for `object` (which may be null), appending its
// path elements; `object` moves to the field's structure (null for a primitive).
bool FindField(const cSerDescriptor* descriptor, cSerializable*& object, std::string_view name,
               std::vector<PathElement>& elements) {
  if (descriptor == nullptr || descriptor->fields == nullptr) return false;
  for (const cSerDescField* field = descriptor->fields; field->flags != quindle::kFieldsEnd; ++field) {
    if ((field->flags & kFieldSkipped) != 0) continue;
    // A single structure without a name, or with an embedded flag, is searched as if its members
    // belonged to the outer structure. Its own name, if it has one, is not compared.
    const bool embedded =
        IsStructType(field->type) && (field->flags & quindle::kFieldVector) == 0 &&
        (field->name == nullptr || *field->name == '\0' || (field->flags & (kFieldEmbeddedA | kFieldEmbeddedB)) != 0);
    if (embedded) {
      // A base part adds no path element: its fields are searched with the same object, so their
      // offsets count from that object's start.
      if ((field->flags & quindle::kFieldBasePart) != 0) {
        cSerializable* inner = object;
        if (FindField(GetDescriptor(field->type), inner, name, elements)) {
          object = inner;
          return true;
        }
        continue;
      }
      cSerializable* inner = PartObject(object, *field);
      // The descriptor of an embedded part comes from the object itself, so a part without an
      // object cannot be searched.
      if (inner == nullptr) continue;
      // Collected aside, because this part's record must precede those found inside it and a miss
      // must leave `elements` unchanged.
      std::vector<PathElement> found;
      if (!FindField(GetDescriptor(inner->GetSerId()), inner, name, found)) continue;
      elements.push_back({field, FieldIndex(descriptor->serId, field)});
      elements.insert(elements.end(), found.begin(), found.end());
      object = inner;
      return true;
    }
    if (field->name == nullptr || name != field->name) continue;
    elements.push_back({field, FieldIndex(descriptor->serId, field)});
    object =
        IsStructType(field->type) && (field->flags & quindle::kFieldVector) == 0 ? PartObject(object, *field) : nullptr;
    return true;
  }
  return false;
}

// Walks the dotted field part from `structure`.
bool WalkFieldPath(cSerializable* structure, std::string_view fieldPath, std::vector<PathElement>& elements) {
  cSerializable* object = structure;
  const cSerDescriptor* descriptor = GetDescriptor(structure->GetSerId());
  bool first = true;
  // For "A.B" the first pass looks up "A" and removes two characters; the second finds no dot in
  // "B" and ends the walk.
  while (true) {
    const std::size_t dot = fieldPath.find('.');
    const std::string_view component = fieldPath.substr(0, dot);
    if (!first) {
      // A further component needs a structure to search in, so a path that goes on after a
      // primitive fails.
      const tDWORD type = elements.back().field->type;
      if (!IsStructType(type)) return false;
      descriptor = GetDescriptor(type);
      // A type without a descriptor of its own is looked up by the id of the live object, which
      // must then exist.
      if (descriptor == nullptr) {
        if (object == nullptr) return false;
        descriptor = GetDescriptor(object->GetSerId());
      }
    }
    if (!FindField(descriptor, object, component, elements)) return false;
    first = false;
    if (dot == std::string_view::npos) return true;
    fieldPath.remove_prefix(dot + 1);
  }
}

tDWORD MaskFlags(const cSerializable* structure, tDWORD maskIndex) {
  if (structure == nullptr || !structure->IsBasedOn(cPolicySettings::kSerId)) return 0;
  const auto& policy = static_cast<const cPolicySettings&>(*structure);
  return (policy.LockedFields.Test(maskIndex) ? FieldRef::kLockedBit : 0) |
         (policy.MandatoriedFields.Test(maskIndex) ? FieldRef::kMandatoryBit : 0);
}

// Follows the elements from `start`, filling the address, holding structure and flags.
bool Follow(cSerializable* start, const std::vector<PathElement>& elements, FieldRef& result) {
  char* address = reinterpret_cast<char*>(start);
  cSerializable* current = start;
  cSerializable* holding = start;
  tDWORD flags = 0;
  for (const PathElement& element : elements) {
    const cSerDescField& field = *element.field;
    if (element.maskIndex != product::kNoFieldIndex && current != nullptr) {
      // Flags are replaced and not merged, so the last policy structure on the way decides.
      if (current->IsBasedOn(cPolicySettings::kSerId)) flags = MaskFlags(current, element.maskIndex);
    }
    // Taken before the step, so after the loop it is the structure that contains the last field.
    holding = current;
    if ((field.flags & quindle::kFieldPointer) != 0) {
      if (!IsStructType(field.type)) return false;
      // The elements may have been found on another structure, so the live object must report this
      // very record at the address before its pointer is read.
      if (field.type == kAnyType &&
          (current == nullptr || FindFieldDescriptor(current, address + field.offset) != &field))
        return false;
      // The result addresses the object pointed to and not the pointer's own slot; a null pointer
      // fails below.
      address = *reinterpret_cast<char**>(address + field.offset);
      current = reinterpret_cast<cSerializable*>(address);
    } else {
      address += field.offset;
      current = IsStructType(field.type) && (field.flags & quindle::kFieldVector) == 0
                    ? reinterpret_cast<cSerializable*>(address)
                    : nullptr;
    }
    if (address == nullptr) return false;
  }
  // There is a last element because a successful WalkFieldPath has added at least one.
  const PathElement& last = elements.back();
  result.topStructure = start;
  result.holdingStructure = holding;
  result.field = last.field;
  result.typeId = last.field->type;
  result.valueSize = g_QlTypeSizeFunction != nullptr ? g_QlTypeSizeFunction(last.field->type, 0) : 0;
  result.address = address;
  result.maskIndex = last.maskIndex;
  result.flags = flags;
  return true;
}

}  // namespace

bool CLockBtnCallBack::BindSection(const char* /*name*/) {
  return false;
}

// A null section name files the structure under "", the section used for paths without a dot.
// Adding the same structure to one section twice has no effect.
void CFieldPathBinder::AddStruct(cSerializable* structure, const char* sectionName) {
  if (structure == nullptr) return;
  Section& section = sections_[sectionName != nullptr ? sectionName : ""];
  for (const Held& held : section)
    if (held.structure == structure) return;
  // The outcome is recorded because Clear may release only what was taken here. A structure
  // without a reference is still used, so its owner must keep it alive.
  const bool referenced = g_QuindleRoot != nullptr && g_QuindleRoot->AddRefSerializable(structure) == quindle::kOk;
  section.push_back({structure, referenced});
}

// A structure filed in two sections is released twice, matching its two references.
void CFieldPathBinder::Clear() noexcept {
  for (auto& [name, section] : sections_)
    for (const Held& held : section)
      if (held.referenced && g_QuindleRoot != nullptr) g_QuindleRoot->DestroySerializable(held.structure);
  sections_.clear();
}

CFieldPathBinder::Section* CFieldPathBinder::FindSection(const std::string& key) {
  const auto found = sections_.find(key);
  return found != sections_.end() ? &found->second : nullptr;
}

// "Sec.Field" is first read as field "Field" of section "Sec". If that section cannot be found or
// bound, the whole text becomes a field path in the unnamed section, so "Sec" may also be a field
// name.
bool CFieldPathBinder::ResolveFieldPath(CRootItem* owner, const char* path, FieldRef& result) {
  if (path == nullptr) return false;
  const std::string_view text(path);
  const std::size_t dot = text.find('.');
  std::string key(dot != std::string_view::npos ? text.substr(0, dot) : std::string_view());
  Section* section = FindSection(key);
  // The section is looked up again after the callback, whose success alone does not provide a
  // pointer to it.
  if (section == nullptr && callback_ != nullptr && callback_->BindSection(key.c_str())) section = FindSection(key);
  std::string_view fieldPart = dot != std::string_view::npos ? text.substr(dot + 1) : text;
  if (section == nullptr) {
    key.clear();
    fieldPart = text;
    section = FindSection(key);
    if (section == nullptr && callback_ != nullptr) {
      callback_->BindSection(key.c_str());
      section = FindSection(key);
    }
  }
  if (section == nullptr) {
    if (owner != nullptr) RootTrace(owner, uvo::trace::LevelError, "Can't bind section of field path \"%s\"", path);
    return false;
  }
  const Section& structures = *section;
  for (const Held& held : structures) {
    // A new list for each structure, since a walk that fails halfway leaves its elements behind.
    std::vector<PathElement> elements;
    if (!WalkFieldPath(held.structure, fieldPart, elements)) continue;
    const tDWORD serId = held.structure->GetSerId();
    // Starts from the first structure in the section that is based on the matched type, which need
    // not be the one that matched.
    for (const Held& start : structures) {
      if (start.structure->IsBasedOn(serId)) return Follow(start.structure, elements, result);
    }
    return false;
  }
  if (owner != nullptr) {
    std::string ids;
    for (const Held& held : structures) {
      char id[16];
      std::snprintf(id, sizeof id, "%08x", held.structure->GetSerId());
      if (!ids.empty()) ids += ", ";
      ids += id;
    }
    const std::string field(fieldPart);
    RootTrace(owner, uvo::trace::LevelError, "Can't bind section \"%s\" with field path \"%s\" to structs id(s): %s",
              key.c_str(), field.c_str(), ids.c_str());
  }
  return false;
}

}  // namespace product::ui
