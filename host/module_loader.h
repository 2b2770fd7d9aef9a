// Opens the built module file as the host application would and finds PluginMain.
#pragma once

#include <string>

#include "host/host_application.h"

namespace host {

struct LoadedModule {
    void* handle = nullptr;
    PluginMainRoutine pluginMain = nullptr;
};

// The module file built beside the running executable; where there is none, on Linux, the one
// installed with the executable (CMakeLists.txt's install rules: <prefix>/bin and the module
// folder under <prefix>'s library folder).
std::string DefaultModulePath();

// False with a one-line reason in *error when the file cannot be opened or has no PluginMain.
bool LoadModule(const std::string& path, LoadedModule* module, std::string* error);
void UnloadModule(LoadedModule* module);

// Loads the module, calls PluginMain with selector 1 on host's startup record and returns the
// result code it wrote.
int16_t StartModule(const LoadedModule& module, HostApplication& host);

}  // namespace host
