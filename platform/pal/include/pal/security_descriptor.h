#pragma once
// Filled in by its owner.

#include <pal/base.h>
