// The destination view of the policy upgrade: a tree that mirrors a profile's live settings
// objects field by field (through their descriptors) and writes through to them.
#pragma once

#include <tgb/upg_context.h>

#include <product/common/vector.h>

struct cProfileEx;

// One primitive field: type 48 for a byte-buffer field (flag 0x100).
struct TProfileTreeValue {
  cWString name;
  void* data = nullptr;
  tDWORD type = 0;
  tDWORD flags = 0;
  tDWORD size = 0;
};

// A settings object, embedded structure, pointer field (object: the field's address) or vector
// field (object: the vector record; type: the element type).
struct TProfileTreeNode {
  cWString name;
  void* object = nullptr;
  tDWORD type = 0;
  tDWORD flags = 0;
  cVector<TProfileTreeValue> values;
  cVector<TProfileTreeNode> children;

  // Frees the children (recursively), the value records and the name.
  void Clear() noexcept;
  // The first child of that name, or null.
  TProfileTreeNode* FindChild(const char16_t* wanted) noexcept;
  TProfileTreeValue* FindValue(const char16_t* wanted) noexcept;
};

class TProfileContext : public TContext {
 public:
  TProfileContext() noexcept = default;
  ~TProfileContext() override { root_.Clear(); }

  // The profile's name, the fields of its settings object and, under "profiles", each child
  // profile the same way. 0.
  tERROR BuildProfileTree(const cProfileEx& profile, TProfileTreeNode& node);
  // The tree of the profile into the root; 0x80000046 for no profile.
  tERROR LoadProfile(const cProfileEx* profile);

  tERROR getVersion(tDWORD* version) override;
  tERROR selectBase(const char16_t* name) override;
  tERROR select(TStrIter* names) override;
  tERROR getValue(TValue* value, const char16_t* name) override;
  tERROR setValue(const TValue* value, const char16_t* name) override;
  tERROR copyObject(TContext* source) override;
  tERROR getVector(QlVectorData* vector, tDWORD elementType) override;
  tERROR copyVector(TContext* source) override;
  tERROR setVector(const QlVectorData* vector, tDWORD elementType) override;
  tERROR setLBState(tDWORD flag, TStrIter* names) override;
  tERROR copyLBFrom(TContext* source) override;

  TProfileTreeNode& Root() noexcept { return root_; }
  TProfileTreeNode* Current() const noexcept { return current_; }

  // Sets the mandatory bit of the field at the dotted path below the node.
  tERROR setLBStateOne(TProfileTreeNode& node, tDWORD flag, const cWString& path);

 private:
  tERROR WalkSettingsObject(cSerializable* object, TProfileTreeNode& node, tDWORD serId);
  tERROR CopyLBNode(TProfileTreeNode& node, const cWString& path, TContext& source, TProfileTreeNode& selected);

  TProfileTreeNode root_;
  TProfileTreeNode* current_ = nullptr;
  TProfileTreeNode* base_ = nullptr;
};
