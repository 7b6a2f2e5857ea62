// The root sink of the console's GUI roots: the product's root sink with two operators of its
// own in front of the product's operator factory. The administration root sink builds on it.
#pragma once

#include <tgbgui/product_root_sink.h>

class CEndpointRootSink : public CZol6RootSink {
 public:
  CEndpointRootSink() noexcept = default;
  ~CEndpointRootSink() override = default;

  // "setlevel" and "checkPassword" (exact names) are the endpoint's own; every other name, and
  // these while their nodes are not yet made here, goes to CZol6RootSink::CreateOperator.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
};
