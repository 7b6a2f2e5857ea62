// The callback a browse dialog of the base GUI calls while it runs (root slot 86): the caller's
// checks of the object chosen and the moves of data between its object and the dialog's record.
#pragma once

#include <quindle/types.h>

struct CBrowseObjectInfo;

// What a browse dialog calls back while it runs; the slot order is the contract with the GUI
// library, and these are the answers of a callback that changes nothing.
class CBrowseCallBack {
 public:
  // 0: the next further object kind to offer (in and out); false: none.
  virtual bool NextObjectType(tDWORD* /*type*/) { return false; }
  // 1: may the dialog answer this object.
  virtual bool CanSelect(CBrowseObjectInfo* /*info*/) { return true; }
  // 2: the dialog answered an object.
  virtual void OnAddObject(CBrowseObjectInfo* /*info*/) {}
  // 3: moves data between the caller's object and the dialog (toObject: from the dialog).
  virtual bool TransferData(bool /*toObject*/, CBrowseObjectInfo* /*info*/) { return false; }
  // 4: may the dialog close on this object.
  virtual bool CanClose(CBrowseObjectInfo* /*info*/) { return true; }
  // 5: the object is accepted (an owner refuses duplicates here).
  virtual bool Accept(CBrowseObjectInfo* /*info*/) { return true; }

 protected:
  CBrowseCallBack() noexcept = default;
  CBrowseCallBack(const CBrowseCallBack&) noexcept = default;
  CBrowseCallBack& operator=(const CBrowseCallBack&) noexcept = default;
  ~CBrowseCallBack() = default;
};
