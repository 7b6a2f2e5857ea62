// Helpers of the default policy's preparation: the lock and mandatory masks of policy objects
// taken over from another tree, and settings objects stored in and loaded from files of the
// older framework's file storage.
#pragma once

#include <product/common/wstring.h>

#include <product/common/profile_records.h>

#include <quindle/root.h>
#include <quindle/serializable.h>

#include <string_view>

class CProfileAdm;

namespace plugin {

// The two field masks of the source copied onto the target when both are policy objects
// (based on 0x600); 0x80000046 when either is missing. Then, with the class of serId (-1: both
// objects must be of one class, else 0x80000046), every named field that holds a serializable in
// place or behind a pointer is walked the same way, its own failures ignored; vectors are never
// entered. The root's failure to find the class's descriptor is answered, 0x80000046 without a root
// or descriptor.
tERROR CopyLockMasksDeep(const cSerializable* source, cSerializable* target, tDWORD serId) noexcept;

// The two field masks copied when both objects are policy objects; nothing otherwise.
void CopyLockMasks(const cSerializable* source, cSerializable* target) noexcept;

// A file storage (interface 13 of plug-in 7), not yet complete; null when none is made.
hOBJECT MakeFileStorage(IQuindleRoot* root) noexcept;

// Runs the steps on the storage in order up to the first failure, then closes it; that failure,
// or the close's.
template <class Steps>
tERROR WithStorage(hOBJECT storage, Steps steps) noexcept {
  if (storage == nullptr) return quindle::kErrInvalidArgument;
  const tERROR result = steps(*QlSystemOf(storage));
  const tERROR closed = QlSystemOf(storage)->CloseObject();
  return result < 0 ? result : closed < 0 ? closed : result;
}

// The object stored in the file (UTF-16 path) loaded into the holder's cell, any class. The
// first failing step's code; 0x80000046 when no file storage can be made.
tERROR LoadSerializableFromFile(const cWString& path, cSerializable** holder) noexcept;

// The object written as the file's whole content; as above.
tERROR StoreSerializableToFile(const cWString& path, const cSerializable* object) noexcept;

// The template file in a data folder: a separator is added only after a folder that has one
// elsewhere than at its end.
cWString PolicyTemplatePath(std::u16string_view dataFolder);

// The task profiles that have no place in a policy removed from its list, each by name.
void RemoveTasksOutsidePolicy(cProfileEx& policy);

// The task profiles that have no place in a policy removed, then the lock state of the template
// file in the data folder ("DRUMO.policy.dat") taken over. A template that is missing, unreadable
// or holds no profile tree leaves the policy as it was; nothing is reported.
void PrepareDefaultPolicy(cProfileEx& policy);

// The template's lock state copied onto the target, recursively over the children of the target
// that the template has by name; template-only children are ignored.
void ApplyTemplateLockMasks(const cProfileEx& source, cProfileEx& target);

// The default notification settings written into the store's notification section: the storage's
// result.
tERROR WriteDefaultNotificationSettings(CProfileAdm& profile);

}  // namespace plugin
