// The source view of the policy upgrade: the stored policy's parameter sections unwrapped from
// their policy entries {"QNPRSS_Val", "QNPRSS_Mnd"} into a tree of nodes and values, each with
// the mandatory flag of its entry. Read only.
#pragma once

#include <tgb/upg_context.h>

#include <product/common/vector.h>

#include <mostrel/qnpar.h>

#include <component/uvo/rtl/iface_ptr.h>

// One plain value; both references are borrowed from the sections the view holds.
struct TParamValue {
  cWString name;
  QNPAR::Value* value = nullptr;
  QNPAR::Value* mandatory = nullptr;
};

// A container or array of the policy; a section node also holds its section container (one
// reference of the view's). Array items are named by their index ("%04d").
struct TParamNode {
  cWString name;
  QNPAR::Value* value = nullptr;
  QNPAR::Value* mandatory = nullptr;
  uvo::iface_ptr_t<QNPAR::Params> holder;
  cVector<TParamValue> values;
  cVector<TParamNode> children;

  void Clear() noexcept;
};

// The record the policy upgrade's driver appends for each old section.
using UpgradeSectionRecord = TParamNode;

// Fills *object from a container (options 0x81: policy mode, flags not read), or a new object of
// serId handed back through it when *object is null. The converter's QNParams::Deserialize unless
// another one is installed.
using TParamDeserializer = tERROR (*)(QNPAR::Params* container, cSerializable** object, tDWORD serId, tDWORD options);

class TParamContext : public TContext {
 public:
  static constexpr tDWORD kDeserializeOptions = 0x81;

  TParamContext() noexcept = default;
  ~TParamContext() override;

  // Appends a section {name, its "QNPRSS_Val" container value, its "QNPRSS_Mnd" value or null,
  // the section container (a reference is added)} and builds its tree. 0x80000046 for a missing
  // name, value or a value that is no container; library errors come back as 0x80000040.
  tERROR AppendSection(const char16_t* name, QNPAR::Value* value, QNPAR::Value* mandatory, QNPAR::Params* section);

  // The process-wide deserialization the views use; null restores the converter's.
  static void SetDeserializer(TParamDeserializer deserializer) noexcept;
  static TParamDeserializer Deserializer() noexcept;

  tERROR select(TStrIter* names) override;
  tERROR getValue(TValue* value, const char16_t* name) override;
  tERROR getObject(cSerializable** object, tDWORD serId) override;
  tERROR getVector(QlVectorData* vector, tDWORD elementType) override;
  tERROR beginArray(tDWORD* count) override;
  tERROR selectItem(tDWORD index) override;
  tERROR getLBState(tDWORD* flag, TStrIter* names) override;
  tERROR copyLBTo(TContext* destination) override;

  TParamNode& Root() noexcept { return root_; }
  TParamNode* Current() const noexcept { return current_; }

  // The mandatory flag of the field at the dotted path below the node: 0 and its bit, or
  // 0x80000040 (a path below a plain value) or 0x8000004C.
  static tERROR getLBStateOne(const TParamNode& node, const cWString& path, tDWORD& bit);

 private:
  static void BuildParamTree(TParamNode& node);
  static bool AddPolicyEntry(TParamNode& node, QNPAR::Params* entry, const char16_t* name);
  tERROR CopyLBNode(const TParamNode& node, const cWString& path, TContext& destination);
  tERROR CopyLBOne(const TParamNode& node, const cWString& name, TContext& destination,
                   const cWString& destinationPath);

  TParamNode root_;
  void* scratch_ = nullptr;
  TParamNode* current_ = nullptr;
  tDWORD arrayMode_ = 0;
  TParamNode* item_ = nullptr;
};
