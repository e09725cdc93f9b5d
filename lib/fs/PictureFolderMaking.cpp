#include "fs/PictureFolderMaking.h"

#include "fs/FileSystem.h"
#include "fs/PictureFolder.h"
#include "fs/PicturePath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tessera {
namespace {

// What stands at base in the folder parent: 0 for a folder, ENOENT for nothing, ENOTDIR
// for anything else.
int FolderState(int parent, const std::string& base) {
    struct stat st;
    if (::fstatat(parent, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? ENOENT : errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

PictureFolder::Place MakePictureFolders(const PictureFolder& folder, const std::string& name, bool dry,
                                        std::vector<std::string>* made) {
    using Place = PictureFolder::Place;
    const std::string path = PicturePath(name);
    if (IsWindowsRooted(name) || path.empty() || path[0] == '/') return Place::Outside;
    // A name that leads outside in the end makes no folder on its way there.
    if (!dry) {
        if (Place place = MakePictureFolders(folder, name, true, nullptr); place != Place::Inside) return place;
    }
    std::string reached;              // the folder part walked so far, every folder of it there
    std::vector<std::string> fresh;   // folders beneath it that a dry run would have made
    for (const std::string& part : PathComponents(SplitPath(path).folder)) {
        // Past a folder that is not there yet, the rest is made by name alone: a made folder
        // is a plain folder, so ".." steps back into its parent.
        if (!fresh.empty()) {
            if (part == "..") {
                fresh.pop_back();
                continue;
            }
            fresh.push_back(part);
            if (made) {
                std::string whole = reached;
                for (const std::string& f : fresh) whole += (whole.empty() ? "" : "/") + f;
                made->push_back(whole);
            }
            continue;
        }
        const std::string next = reached.empty() ? part : reached + "/" + part;
        int parent = -1;
        std::string base;
        if (Place place = folder.resolve(next, parent, base); place != Place::Inside) return place;
        if (!base.empty()) {
            const int state = FolderState(parent, base);
            if (state != 0 && state != ENOENT) return Place::Missing;
            if (state == ENOENT) {
                if (dry) {
                    if (made) made->push_back(next);
                    fresh.push_back(part);
                    continue;
                }
                // A folder that another made meanwhile is there, but not made here.
                if (::mkdirat(parent, base.c_str(), 0777) == 0) {
                    if (made) made->push_back(next);
                } else if (errno != EEXIST) {
                    return Place::Missing;
                }
            }
        }
        reached = next;
    }
    return Place::Inside;
}

}  // namespace tessera
