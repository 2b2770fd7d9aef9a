// A module file whose startup fails: PluginMain reports -1 (a host table missing) for every
// selector. The command-line host must say so and stop.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t, void*, void*,
                                                                  int16_t* result) {
    *result = -1;
}
