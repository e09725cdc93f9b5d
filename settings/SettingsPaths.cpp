#include "SettingsPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace tessera {
namespace {

constexpr const char* SettingsFolder = "settings";
constexpr const char* SettingsFileName = "settings.xml";
constexpr const char* UserFileName = "user.xml";
constexpr const char* PerUserFolder = "tessera";
// From an installed program's bin/ to its defaults, as the build installs them.
constexpr const char* InstalledSettingsFromBin = TESSERA_SETTINGS_FROM_BIN;

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    // A service started without HOME still has a home folder in the user database.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
    return {};
}

// AT_EACCESS: the rights that count are those of the effective user, who does the write.
bool Allows(const fs::path& path, int mode) { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Whether folder is an installed program's defaults folder (it ends in
// share/tessera/settings): it belongs to the program's package, so no run writes into it,
// root's included.
bool IsInstalledSettingsFolder(const fs::path& folder) {
    // The installed folder's own names, without the steps up out of bin/.
    std::vector<fs::path> tail;
    for (const fs::path& part : fs::path(InstalledSettingsFromBin))
        if (part != "..") tail.push_back(part);
    std::vector<fs::path> parts;
    for (const fs::path& part : folder.lexically_normal())
        if (!part.empty()) parts.push_back(part);
    return parts.size() > tail.size() && std::equal(tail.rbegin(), tail.rend(), parts.rbegin());
}

}  // namespace

std::string ProgramFolder() {
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !program.is_absolute()) return {};
    return program.parent_path().string();
}

std::string SettingsFolderPath(const std::string& programFolder) {
    const fs::path own = fs::path(programFolder) / SettingsFolder;
    if (IsFolder(own)) return own.string();
    const fs::path installed = (fs::path(programFolder) / InstalledSettingsFromBin).lexically_normal();
    return IsFolder(installed) ? installed.string() : own.string();
}

std::string SettingsFilePath(const std::string& programFolder) {
    return (fs::path(SettingsFolderPath(programFolder)) / SettingsFileName).string();
}

std::string UserFilePath(const std::string& programFolder) {
    return (fs::path(SettingsFolderPath(programFolder)) / UserFileName).string();
}

std::string PerUserFilePath() {
    std::string base;
    // Only an absolute XDG_CONFIG_HOME counts; a relative one would follow the working
    // directory, which moves with every document opened.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else {
        std::string home = HomeFolder();
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return (fs::path(base) / PerUserFolder / UserFileName).string();
}

bool CanReplaceFile(const std::string& path) {
    std::error_code ec;
    // The file is saved through a link to the file that it names, next to that file.
    fs::path target = fs::weakly_canonical(path, ec);
    if (ec || IsInstalledSettingsFolder(target.parent_path())) return false;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) && Allows(target, W_OK) && Allows(target.parent_path(), W_OK | X_OK);
    // A missing file: the nearest folder that exists is where the new folders and the
    // file will be made.
    for (fs::path folder = target.parent_path();; folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && Allows(folder, W_OK | X_OK);
        if (errno != ENOENT || folder == folder.parent_path()) return false;
    }
}

int MakeFolders(const std::string& folder, mode_t mode) {
    fs::path path(folder);
    fs::path made;
    for (const fs::path& part : path) {
        made /= part;
        if (::mkdir(made.c_str(), mode) == 0 || errno == EEXIST) continue;
        return errno;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace tessera
