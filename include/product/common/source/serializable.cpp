/*
 * Finds class descriptors, runs their construct, assign and destroy operations, and numbers class
 * fields for use as mask bits. A descriptor is looked up in the runtime root first and in the uvo
 * metainfo second. Field numbers come from walking the descriptor's records, base classes
 * included, so adding or reordering a counted field shifts the bits of those after it.
 * ResetSerializable is installed as the runtime's reset hook during static initialisation.
 */
#include <product/common/field_mask.h>
#include <product/common/serializable.h>

#include <quindle/type_ids.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/system/metainfo.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

struct FoundDescriptor {
  const cSerDescriptor* descriptor = nullptr;
  // Given by the uvo metainfo: its field records are the framework's, not the runtime's.
  bool framework = false;
};

const cSerDescriptor* FrameworkDescriptor(tDWORD serId) noexcept {
  const uvo::iface_ptr_t<uvo::IServiceLocator> locator = uvo::adopt_iface(GetRootServiceLocator());
  if (locator == nullptr) return nullptr;
  const uvo::SerObjDescriptor* found = nullptr;
  uvo::iface_ptr_t<uvo::IMetaInfoProvider> provider;
  const uvo::result_t asked = locator->GetInterface(uvo::IMetaInfoProvider::Iid, 0, provider.put_void());
  if (asked >= 0 && provider != nullptr) {
    // The out pointer is not relied on after a failure, so it is set back to null.
    if (provider->GetMetaInfo(serId, &found) < 0) found = nullptr;
  }
  // The head of a uvo descriptor is the runtime's record (checked with cSerDescriptor).
  return reinterpret_cast<const cSerDescriptor*>(found);
}

FoundDescriptor FindAnyDescriptor(tDWORD serId) noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  // Without a root the uvo metainfo is not asked either.
  if (root == nullptr) return {};
  const cSerDescriptor* descriptor = nullptr;
  if (root->FindDescriptor(&descriptor, serId, nullptr) >= 0 && descriptor != nullptr) return {descriptor, false};
  descriptor = FrameworkDescriptor(serId);
  return {descriptor, descriptor != nullptr};
}

// A field is sought by name or by the address of its record. The address must point into the
// descriptor's own array; a copy of the record does not match.
struct FieldWanted {
  const char* name;
  const cSerDescField* record;
};

// Walks one class's records, counting into `counter`; true when the wanted field was met. A met
// field that is not counted leaves kNoFieldIndex in the counter: it has no bit of its own.
bool WalkFields(tDWORD serId, const FieldWanted& wanted, tDWORD& counter) noexcept {
  const FoundDescriptor found = FindAnyDescriptor(serId);
  if (found.descriptor == nullptr || found.framework || found.descriptor->fields == nullptr) return false;
  for (const cSerDescField* field = found.descriptor->fields; field->flags != quindle::kFieldsEnd; ++field) {
    // A base part is replaced by its own fields: it takes no number and cannot be found itself.
    // With a base of two counted fields, followed by A, an uncounted B and C, A gets 2, B gets
    // kNoFieldIndex and C gets 3.
    if (field->type >= quindle::kFirstClassTypeId && (field->flags & quindle::kFieldBasePart) != 0) {
      if (WalkFields(field->type, wanted, counter)) return true;
      continue;
    }
    // The first match in walking order wins, so a name found in an earlier base part hides the
    // same name further on.
    if (field == wanted.record ||
        (wanted.name != nullptr && field->name != nullptr && std::strcmp(field->name, wanted.name) == 0)) {
      if ((field->flags & quindle::kFieldNotCounted) != 0) counter = product::kNoFieldIndex;
      return true;
    }
    if ((field->flags & quindle::kFieldNotCounted) == 0) ++counter;
  }
  return false;
}

tDWORD FieldIndexOf(tDWORD serId, const FieldWanted& wanted) noexcept {
  if (wanted.name == nullptr && wanted.record == nullptr) return product::kNoFieldIndex;
  tDWORD counter = 0;
  return WalkFields(serId, wanted, counter) ? counter : product::kNoFieldIndex;
}

// The implementation's operations may throw (memory for texts and vectors): the code instead.
template <class Body>
tERROR Caught(Body&& body) noexcept {
  try {
    body();
    return quindle::kOk;
  } catch (const std::bad_alloc&) {
    return quindle::kErrOutOfMemory;
  } catch (const std::length_error&) {
    return quindle::kErrOutOfMemory;
  } catch (...) {
    return product::kErrException;
  }
}

}  // namespace

const cSerDescriptor* GetDescriptor(tDWORD serId) noexcept {
  return FindAnyDescriptor(serId).descriptor;
}

tERROR ConstructInPlace(const cSerDescriptor& descriptor, void* place, const void* source) noexcept {
  if (descriptor.implementation == nullptr || place == nullptr) return quindle::kErrInvalidArgument;
  return Caught([&] { descriptor.implementation->Construct(place, source); });
}

tERROR AssignInPlace(const cSerDescriptor& descriptor, const void* source, void* target) noexcept {
  if (descriptor.implementation == nullptr || source == nullptr || target == nullptr) {
    return quindle::kErrInvalidArgument;
  }
  return Caught([&] { descriptor.implementation->Assign(source, target); });
}

void DestroyInPlace(const cSerDescriptor& descriptor, void* instance) noexcept {
  if (descriptor.implementation != nullptr && instance != nullptr) descriptor.implementation->Destroy(instance);
}

tERROR ResetSerializable(cSerializable& object) noexcept {
  // The lookup has to come before the destruction, as GetSerId needs a living object. A class
  // without an implementation is left unchanged and reported as kOk.
  const cSerDescriptor* const descriptor = GetDescriptor(object.GetSerId());
  if (descriptor == nullptr || descriptor->implementation == nullptr) return quindle::kOk;
  // Destroying and constructing the object overwrites its reference count, yet its holders stay
  // the same, so the count is carried across.
  const tDWORD kept = object.references;
  object.references = 0;
  // The operations work on the whole instance, so the cSerializable part must lie at its start.
  void* const place = &object;
  DestroyInPlace(*descriptor, place);
  const tERROR constructed = ConstructInPlace(*descriptor, place, nullptr);
  // A new object now lives at this address; launder gives a pointer that may be used to reach it.
  std::launder(static_cast<cSerializable*>(place))->references = kept;
  return constructed;
}

// Slot 7 of this module's objects. The library's link options name this cell, so that every
// module linking the library carries it.
extern "C" const bool product_common_reset_installed = (quindle::g_serializableReset = &ResetSerializable, true);

tDWORD FieldIndex(tDWORD serId, const char* name) noexcept {
  return FieldIndexOf(serId, {name, nullptr});
}

tDWORD FieldIndex(tDWORD serId, const cSerDescField* record) noexcept {
  return FieldIndexOf(serId, {nullptr, record});
}

tDWORD FieldIndex(const cSerializable& object, const char* name) noexcept {
  return FieldIndex(object.GetSerId(), name);
}

tDWORD FieldIndex(const cSerializable& object, const cSerDescField* record) noexcept {
  return FieldIndex(object.GetSerId(), record);
}

bool IsFieldInMask(const cSerializable& object, const cFieldMask& set, const char* name) noexcept {
  // A name without a bit arrives here as kNoFieldIndex, and the mask decides what that index
  // means.
  return set.Test(FieldIndex(object, name));
}

void SetFieldInMask(const cSerializable& object, cFieldMask& set, const char* name, bool on) noexcept {
  set.Set(FieldIndex(object, name), on);
}
