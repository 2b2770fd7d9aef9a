#include "host/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <vector>

namespace host {

namespace {

// Cuts the file name off the executable's path: "/opt/app/run" gives "/opt/app". A path without a
// separator, including the empty one left by a failed readlink, gives ".".
std::string ExecutableDirectory() {
#if defined(_WIN32)
    std::vector<char> path(32768);
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
    std::string file(path.data(), length);
    const size_t slash = file.find_last_of("\\/");
#else
    std::vector<char> path(4096);
    // readlink writes no terminating null and returns -1 on failure, so the string is built from
    // the returned length.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    std::string file(path.data(), length > 0 ? size_t(length) : 0);
    const size_t slash = file.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

}  // namespace

std::string DefaultModulePath() {
#if defined(_WIN32)
    return ExecutableDirectory() + "\\quorvane_routines.dll";
#else
    const std::string beside = ExecutableDirectory() + "/libquorvane_routines.so";
#if defined(QUORVANE_INSTALLED_MODULE)
    // An installed executable finds the module in its prefix's module folder, by the path from
    // its own folder that the install rules fixed, so the prefix can move as a whole.
    const std::filesystem::path installed =
        std::filesystem::path(ExecutableDirectory()) / QUORVANE_INSTALLED_MODULE;
    if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0)
        return installed.lexically_normal().string();
#endif
    return beside;
#endif
}

// *module is written only on success, and a failure after opening closes the handle first, so the
// caller has nothing to unload.
bool LoadModule(const std::string& path, LoadedModule* module, std::string* error) {
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) {
        *error = "cannot open module " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    auto entry = reinterpret_cast<PluginMainRoutine>(
        reinterpret_cast<void*>(GetProcAddress(handle, "PluginMain")));
    if (entry == nullptr) {
        FreeLibrary(handle);
        *error = "module " + path + " has no PluginMain";
        return false;
    }
#else
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the module's symbols out of the lookups of libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = std::string("cannot open module: ") + dlerror();
        return false;
    }
    auto entry = reinterpret_cast<PluginMainRoutine>(dlsym(handle, "PluginMain"));
    if (entry == nullptr) {
        dlclose(handle);
        *error = "module " + path + " has no PluginMain";
        return false;
    }
#endif
    module->handle = handle;
    module->pluginMain = entry;
    return true;
}

// Clearing the struct makes a second call do nothing and drops the pluginMain pointer into the
// unloaded code.
void UnloadModule(LoadedModule* module) {
    if (module->handle == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module->handle));
#else
    dlclose(module->handle);
#endif
    *module = LoadedModule{};
}

int16_t StartModule(const LoadedModule& module, HostApplication& host) {
    int16_t result = 0x7777;  // overwritten by PluginMain
    // The record is stored in host, so it outlives this call.
    module.pluginMain(1, BuildStartupRecord(host), nullptr, &result);
    return result;
}

}  // namespace host
