// A script's reference to a field of bound data, as the GUI library parses it.
#pragma once

#include <tgbgui/node.h>

struct cSerializable;

class cNodeFieldRef : public cNode {
 public:
  // The field's name as its owner's descriptor knows it.
  virtual const char* FieldName() = 0;
  // The object holding the field in this evaluation, with a reference the caller gives back
  // through the root; null when the reference resolves to nothing.
  virtual cSerializable* GetOwner(cNodeContext* context) = 0;
};
