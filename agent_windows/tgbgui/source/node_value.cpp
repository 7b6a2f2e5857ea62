#include <tgbgui/node_value.h>
