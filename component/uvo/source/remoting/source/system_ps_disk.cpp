#include "system_ps_disk.h"
