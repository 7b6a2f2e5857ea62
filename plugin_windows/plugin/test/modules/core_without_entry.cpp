// A core library of the older framework that lacks "QuindleLoad".
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t QuindleUnload(void*) {
  return 0;
}
