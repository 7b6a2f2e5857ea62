// Field paths ("section.field.nested") bound to the fields of settings structures through their
// descriptors, with the field's bits in the policy masks.
#pragma once

#include <product/common/serializable.h>

#include <map>
#include <string>
#include <vector>

class CRootItem;

namespace product::ui {

// Asked by the binder for a section it does not hold.
class CLockBtnCallBack {
 public:
  // True when structures were added for the name.
  virtual bool BindSection(const char* name);

 protected:
  ~CLockBtnCallBack() = default;
};

// What one resolved path addresses.
struct FieldRef {
  cSerializable* topStructure = nullptr;      // the section's structure the path was walked from
  cSerializable* holdingStructure = nullptr;  // the structure that directly holds the field
  const cSerDescField* field = nullptr;
  tDWORD typeId = 0;
  tDWORD valueSize = 0;
  void* address = nullptr;
  tDWORD maskIndex = product::kNoFieldIndex;
  // kLockedBit and kMandatoryBit, from the innermost structure on the path that carries masks.
  tDWORD flags = 0;

  static constexpr tDWORD kLockedBit = 1;
  static constexpr tDWORD kMandatoryBit = 2;
};

class CFieldPathBinder {
 public:
  explicit CFieldPathBinder(CLockBtnCallBack* callback) noexcept : callback_(callback) {}
  ~CFieldPathBinder() { Clear(); }
  CFieldPathBinder(const CFieldPathBinder&) = delete;
  CFieldPathBinder& operator=(const CFieldPathBinder&) = delete;

  // Appends the structure to the section (null name: the default section "") once, with a root
  // reference; a null structure is ignored.
  void AddStruct(cSerializable* structure, const char* sectionName);
  // Gives back every reference and drops every section.
  void Clear() noexcept;
  // True when a section, a structure and every path element were found. Failures are traced at
  // level 300 on behalf of `owner` (when there is one); never throws for a bad path.
  bool ResolveFieldPath(CRootItem* owner, const char* path, FieldRef& result);

 private:
  struct Held {
    cSerializable* structure;
    bool referenced;
  };
  using Section = std::vector<Held>;

  Section* FindSection(const std::string& key);

  CLockBtnCallBack* callback_;
  std::map<std::string, Section> sections_;
};

}  // namespace product::ui
