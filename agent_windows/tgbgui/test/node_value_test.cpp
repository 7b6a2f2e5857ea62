#include <tgbgui/node_value.h>

#include <gtest/gtest.h>
