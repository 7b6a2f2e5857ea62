// The settings views of the policy upgrade: one value in transit between views and the view
// interface that every rule works through. A view answers older-framework result codes; an
// operation it does not implement answers 0x80000043.
#pragma once

#include <product/common/upgrade_names.h>
#include <product/common/wstring.h>

#include <quindle/serializable.h>
#include <quindle/type_ids.h>
#include <quindle/types.h>

namespace upgrade {

using quindle::kErrNotImplemented;
using quindle::kErrNotSupported;
using quindle::kOk;

// Older-framework type ids the engine treats apart; ids above kLastPrimitiveType are classes.
inline constexpr tDWORD kLastPrimitiveType = 66;
inline constexpr tDWORD kTypeDword = quindle::kTypeUInt32;
using quindle::kTypeBoolByte;
using quindle::kTypeNarrowText;
using quindle::kTypeWideText;
using quindle::kTypeWString;
// A byte-buffer field's value record (flag 0x100).
inline constexpr tDWORD kTypeByteBuffer = quindle::kTypeBinary;
inline constexpr tDWORD kTypeFrameworkWide = quindle::kTypeWideString;
inline constexpr tDWORD kTypeFrameworkNarrow = quindle::kTypeNarrowString;

// Descriptor flags of fields.
using quindle::kFieldBasePart;
using quindle::kFieldPointer;
using quindle::kFieldVector;
inline constexpr tDWORD kFieldByteBuffer = quindle::kFieldStreamVector;
inline constexpr tDWORD kFieldStructureMark = 0x20000000;

// The byte size of a type: the runtime's type-size export, else the primitive table or the
// class's descriptor; 0 when unknown.
tDWORD TypeSize(tDWORD type) noexcept;

// Field paths of mandatory flags: the path with a name behind a '.' (the name alone for an empty
// path), and a path split at its first '.' (no '.': all of it is the head).
cWString JoinDotted(const cWString& path, const cWString& name);
void SplitAtDot(const cWString& path, cWString& head, cWString& rest);

}  // namespace upgrade

// One value in transit; data is borrowed (a field of a settings object, or the source view's
// scratch block, valid until that view's next getValue).
struct TValue {
  void* data = nullptr;
  tDWORD type = 0;
  tDWORD size = 0;
  // 1: type is a parameter-container value type; 0: an older-framework type id.
  tDWORD fromParams = 0;
};

// The view interface; the profile view keeps the '\'-joined names of its selected node and base
// node in the two paths, the parameter view leaves them empty.
class TContext {
 public:
  TContext() noexcept = default;
  TContext(const TContext&) = delete;
  TContext& operator=(const TContext&) = delete;
  virtual ~TContext() = default;

  virtual tERROR getVersion(tDWORD* version);                                // 0
  virtual tERROR selectBase(const char16_t* name);                          // 1
  virtual tERROR select(TStrIter* names);                                   // 2
  virtual tERROR getValue(TValue* value, const char16_t* name);             // 3
  virtual tERROR setValue(const TValue* value, const char16_t* name);       // 4
  virtual tERROR reserved5(void* argument);                                 // 5
  virtual tERROR getObject(cSerializable** object, tDWORD serId);           // 6
  virtual tERROR copyObject(TContext* source);                              // 7
  virtual tERROR reserved8(void* first, void* second);                      // 8
  virtual tERROR getVector(QlVectorData* vector, tDWORD elementType);       // 9
  virtual tERROR copyVector(TContext* source);                              // 10
  virtual tERROR setVector(const QlVectorData* vector, tDWORD elementType); // 11
  virtual tERROR beginArray(tDWORD* count);                                 // 12
  virtual tERROR selectItem(tDWORD index);                                  // 13
  virtual tERROR getLBState(tDWORD* flag, TStrIter* names);                 // 14
  virtual tERROR setLBState(tDWORD flag, TStrIter* names);                  // 15
  virtual tERROR copyLBFrom(TContext* source);                              // 16
  virtual tERROR copyLBTo(TContext* destination);                           // 17
  virtual tERROR reserved18();                                              // 18: 0 in every view
  virtual tERROR importRegistryDump(void* first, void* second);             // 19
  virtual tERROR reserved20(void* argument);                                // 20
  virtual tERROR reserved21(void* argument);                                // 21

  const cWString& CurrentPath() const noexcept { return currentPath_; }
  const cWString& BasePath() const noexcept { return basePath_; }

 protected:
  cWString currentPath_;
  cWString basePath_;
};
