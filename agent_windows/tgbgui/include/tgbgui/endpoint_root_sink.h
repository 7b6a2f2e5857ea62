// The root sink of the console's GUI roots: the product's root sink with two operators of its
// own in front of the product's operator factory. The administration root sink builds on it.
#pragma once

#include <tgbgui/product_root_sink.h>

class CEndpointRootSink : public CZol6RootSink {
 public:
  // Makes an operator node over the caller's arguments (taking those it needs and nulling them
  // there); the value is unused here.
  using tOperatorCreator = cNode* (*)(cNode** args, tDWORD value);

  CEndpointRootSink() noexcept = default;
  ~CEndpointRootSink() override = default;

  // "checkPassword" is made here; "setlevel" works on the pages' profiles, a layer above: that
  // layer sets its creator. Answers the creator replaced; null for a name that is not the
  // endpoint's.
  static tOperatorCreator SetOperatorCreator(const char* name, tOperatorCreator creator) noexcept;

  // "setlevel" and "checkPassword" (exact names) are the endpoint's own; every other name, and
  // these while they have no creator, goes to CZol6RootSink::CreateOperator.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
};
