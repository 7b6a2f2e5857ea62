#include "by_value.h"
