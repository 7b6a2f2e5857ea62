// The process monitor object: placeholder until the object's tests land.
#include "corvane.h"

#include <gtest/gtest.h>

namespace {

TEST(CorvaneMethods, TableHoldsThirtyTwoMethods) {
  EXPECT_EQ(corvane::MethodTable().size(), 32u);
  for (const QlFunction method : corvane::MethodTable()) EXPECT_NE(method, nullptr);
}

}  // namespace
