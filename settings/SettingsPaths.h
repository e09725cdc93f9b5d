// Where the settings store finds its files: the folder of the running program, the two
// files in its `settings` folder (or, for an installed program, its defaults under
// share/), and the per-user copy of the user file for a program whose folder its user may
// not write to.
#pragma once

#include <string>
#include <sys/types.h>

namespace tessera {

// The folder that holds the running program's file, with every link resolved (a link in
// bin/ to the real program gives the real program's folder); empty when it is unknown.
std::string ProgramFolder();

// The folder of the settings files: programFolder/settings when it exists (a build tree,
// a copied or unpacked program folder); otherwise, when it exists, the installed defaults'
// folder share/tessera/settings beside programFolder (programFolder being bin/); else
// programFolder/settings, whose files then read as missing.
std::string SettingsFolderPath(const std::string& programFolder);
// settings.xml in SettingsFolderPath(programFolder).
std::string SettingsFilePath(const std::string& programFolder);
// user.xml in SettingsFolderPath(programFolder).
std::string UserFilePath(const std::string& programFolder);

// The user's own copy of the user file: $XDG_CONFIG_HOME/tessera/user.xml, or
// ~/.config/tessera/user.xml when that variable is unset, empty or not an absolute path.
// Empty when no home folder is known either.
std::string PerUserFilePath();

// Whether this process may replace the file at path (following links) by a new one in
// the same folder, making the missing folders on the way first.  False when the file or
// its folder is read-only to us, the file is one of an installed program's defaults
// (even for root), or the path leads through something that is no folder.
bool CanReplaceFile(const std::string& path);

// Makes folder and every missing folder above it, each new one with mode (less the
// umask).  Gives 0, or the errno value of the step that failed.
int MakeFolders(const std::string& folder, mode_t mode);

}  // namespace tessera
