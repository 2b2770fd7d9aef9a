// The Windows library entry point: success for every notification. The module depends on
// nothing done here; startup happens in PluginMain.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
    return TRUE;
}
