#include "PictureFolder.h"

#include "FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessera {
namespace {

// The kernel cannot prove a ".." step beneath the folder while any rename or mount
// anywhere on the machine is under way, and then answers EAGAIN instead of an answer;
// asking again gives the real one.  The bound keeps a machine that renames without
// pause from holding the walk forever: past it, the name counts as not found.
constexpr int kBeneathTries = 1000;

int OpenBeneath(int dirfd, const std::string& path, int flags) {
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags) | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = -1;
    for (int tries = 0; tries < kBeneathTries; ++tries) {
        fd = static_cast<int>(::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how));
        if (fd >= 0 || errno != EAGAIN) break;
    }
    return fd;
}

}  // namespace

PictureFolder::PictureFolder(const std::string& path)
    : m_dir(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

PictureFolder::Place PictureFolder::resolve(const std::string& name, int& parent, std::string& base) const {
    parent = -1;
    if (!name.empty() && name[0] == '/') return Place::Outside;
    if (!m_dir) return Place::Missing;
    PathParts parts = SplitPath(name);
    std::string folder = std::move(parts.folder);
    base = std::move(parts.name);
    if (base == "..") {
        // "a/.." names a folder; what matters is whether it is still beneath.
        folder = name;
        base.clear();
    }
    if (folder == ".") {
        parent = m_dir.get();
        return Place::Inside;
    }
    if (!m_lastParent || folder != m_lastFolder) {
        m_lastParent.reset(OpenBeneath(m_dir.get(), folder, O_PATH | O_DIRECTORY));
        m_lastFolder = folder;
        if (!m_lastParent) {
            m_lastFolder.clear();
            return errno == EXDEV ? Place::Outside : Place::Missing;
        }
    }
    parent = m_lastParent.get();
    return Place::Inside;
}

bool PictureFolder::exists(const std::string& name) const {
    if (name.empty()) return false;
    int parent = -1;
    std::string base;
    if (resolve(name, parent, base) != Place::Inside) return false;
    if (base.empty() || base == ".") return true;  // the name is a folder that exists
    struct stat st;
    return ::fstatat(parent, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace tessera
