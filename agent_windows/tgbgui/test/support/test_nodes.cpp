#include "test_nodes.h"
