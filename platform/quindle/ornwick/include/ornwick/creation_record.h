// What the base GUI hands a sink factory along with a new item: the data its opener bound, or the
// source that supplies such data.
#pragma once

#include <quindle/types.h>

struct cSerializable;

// Supplies the data of an item built without any (fills the pointer; null when it has none).
class CItemDataSource {
 public:
  virtual void GetData(cSerializable** data) = 0;

 protected:
  CItemDataSource() = default;
  ~CItemDataSource() = default;
};

struct CItemCreationRecord {
  cSerializable* data = nullptr;         // not owned
  CItemDataSource* dataSource = nullptr;  // asked when no data is given
};
