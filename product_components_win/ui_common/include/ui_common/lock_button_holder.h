// A lock button's group of settings fields: whether all of them are mandatory (bit 0 of the lock
// state) and locked (bit 1) in their structures' policy masks, and switching both for the group.
#pragma once

#include <ui_common/field_path_binder.h>

#include <product/common/field_mask.h>
#include <product/common/wstring.h>

#include <memory>
#include <string>
#include <vector>

struct CProfile;

namespace product::ui {

class CLockButtonHolder : public CLockBtnCallBack {
 public:
  static constexpr tDWORD kMandatory = 1;
  static constexpr tDWORD kLocked = 2;

  // One structure holding addressed fields, with their bits.
  struct StructMask {
    cSerializable* structure = nullptr;
    std::string path;  // the first path that reached the structure
    cFieldMask mask;
  };

  CLockButtonHolder(CRootItem* owner, bool levelMode);
  ~CLockButtonHolder();
  CLockButtonHolder(const CLockButtonHolder&) = delete;
  CLockButtonHolder& operator=(const CLockButtonHolder&) = delete;

  // Replaces the paths by the non-empty pieces of the list between separators.
  void AddFieldPaths(const cWString& list, const cWString& separator);
  // With `set` the state is written into the masks of the addressed fields; otherwise the group's
  // state is computed into it. A null object or state changes nothing. A profile (CProfile) binds sections
  // by profile name on demand; any other object is the default section.
  void Bind(bool set, cSerializable* object, tDWORD* state);

  bool BindSection(const char* name) override;

  const std::vector<cWString>& FieldPaths() const noexcept { return fieldPaths_; }
  const std::vector<StructMask>& StructMasks() const noexcept { return structMasks_; }

 private:
  void AddStructs(cSerializable* object, const char* name);
  void CollectFields(bool trace);
  void ApplyState(bool set, tDWORD* state);

  CRootItem* owner_;
  std::unique_ptr<CFieldPathBinder> binder_;
  std::vector<cWString> fieldPaths_;
  std::vector<StructMask> structMasks_;
  CProfile* boundProfile_ = nullptr;
  CProfile* lookupRoot_ = nullptr;
  // "lockLevelFld": the field "level" is resolved once more after the paths (its sections bound).
  bool levelMode_;
};

}  // namespace product::ui
