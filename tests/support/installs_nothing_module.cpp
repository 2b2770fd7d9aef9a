// A module file whose startup succeeds but writes no routine into the host's filter table:
// every filter slot keeps the host's own placeholder. The command-line host must report each
// command's routine as not installed.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t, void*, void*,
                                                                  int16_t* result) {
    *result = 0;
}
