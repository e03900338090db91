#include "tools/settings.h"

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/native/standin.h"
#endif

namespace tool {

#ifdef _WIN32

Settings prepareSettings(RegistryUse) { return {}; }
std::string registryFileError() { return {}; }

#else

namespace {

constexpr char kRegistryVariable[] = "STANDIN_REGISTRY";
constexpr char kFolderName[] = "playlist-readers";
constexpr char kFileName[] = "registry.reg";

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

// $XDG_STATE_HOME when it is an absolute path, as the base-directory rules ask; else ~/.local/state.
std::string stateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return state;
    const std::string home = homeFolder();
    return home.empty() ? "" : home + "/.local/state";
}

// Each missing folder of the path made, for the user alone; empty or the reason it cannot be.
std::string makeFolders(const std::string& path) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot make the folder " + folder + " for the registry file: " + std::strerror(errno);
        if (end == std::string::npos) return {};
    }
}

}  // namespace

Settings prepareSettings(RegistryUse use) {
    Settings settings;
    settings.error = StandinCodePageSettingError();
    if (!settings.error.empty()) return settings;
    if (const char* chosen = std::getenv(kRegistryVariable); chosen && *chosen) {
        settings.registryFile = chosen;
    } else {
        const std::string state = stateFolder();
        if (state.empty()) {
            settings.error = std::string("no home folder for the registry file: set ") + kRegistryVariable;
            return settings;
        }
        const std::string folder = state + "/" + kFolderName;
        if (use == RegistryUse::Register) settings.error = makeFolders(folder);
        if (!settings.error.empty()) return settings;
        settings.registryFile = folder + "/" + kFileName;
        // The stand-in reads the variable when the registry is first used, which is after this.
        setenv(kRegistryVariable, settings.registryFile.c_str(), 1);
    }
    settings.error = registryFileError();
    return settings;
}

std::string registryFileError() { return StandinRegistryFileError(); }

#endif

}  // namespace tool
