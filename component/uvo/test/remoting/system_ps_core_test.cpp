#include <gtest/gtest.h>
#include "support/serializer_services.h"
