#include "fs/PictureFolder.h"

#include "fs/FileSystem.h"
#include "fs/PictureFolderTesting.h"
#include "fs/PicturePath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessera {
namespace {

// The kernel cannot prove a ".." step beneath the folder while any rename or mount
// anywhere on the machine is under way, and then answers EAGAIN instead of an answer;
// asking again gives the real one.  The bound keeps a machine that renames without
// pause from holding the lookup forever: past it, the walk decides.
constexpr int kBeneathTries = 1000;
// As many links as the kernel follows in one lookup before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

// The way that folders opened on this thread take (PictureFolderTesting.h).
thread_local FolderLookup t_lookup = FolderLookup::Kernel;

// Opens path beneath the folder dirfd with the kernel's lookup; -1 with errno set.  Turns
// kernelLookup off when the kernel or a sandbox turns openat2 down: every later name of
// the folder then goes straight to the walk instead of asking again.
int OpenBeneath(int dirfd, const std::string& path, int flags, bool& kernelLookup) {
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags) | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = -1;
    for (int tries = 0; tries < kBeneathTries; ++tries) {
        fd = static_cast<int>(::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how));
        if (fd >= 0 || errno != EAGAIN) break;
    }
    // Kernels before 5.6 lack it; container runtimes' seccomp filters refuse it with EPERM.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) kernelLookup = false;
    return fd;
}

// Whether a path names a folder by its form alone: empty, or ending in '/', "." or "..".
bool EndsInFolder(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return last.empty() || last == "." || last == "..";
}

// The target of the link held open (O_PATH | O_NOFOLLOW) as fd; empty when unreadable.
std::string ReadLink(int fd) {
    char buf[PATH_MAX];
    ssize_t n = ::readlinkat(fd, "", buf, sizeof buf);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buf ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Puts a link's target in the link's place among the components still to walk.  An
// absolute target is walked from the folder itself when it lies below the folder's
// real path (realPath); false when it does not, or that path is not known.
bool SpliceLink(const std::string& target, const std::optional<std::vector<std::string>>& realPath,
                std::deque<std::string>& todo, std::vector<UniqueFd>& entered) {
    std::deque<std::string> next = PathComponents(target);
    if (target[0] == '/') {
        if (!realPath || next.size() < realPath->size() || !std::equal(realPath->begin(), realPath->end(), next.begin()))
            return false;
        next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(realPath->size()));
        entered.clear();
    }
    todo.insert(todo.begin(), next.begin(), next.end());
    return true;
}

std::optional<std::vector<std::string>> RealPathOf(const std::string& path) {
    const std::optional<std::string> real = FollowLinks(path);
    if (!real) return std::nullopt;
    std::deque<std::string> parts = PathComponents(*real);
    return std::vector<std::string>(parts.begin(), parts.end());
}

}  // namespace

ScopedFolderLookup::ScopedFolderLookup(FolderLookup lookup) : m_before(t_lookup) { t_lookup = lookup; }
ScopedFolderLookup::~ScopedFolderLookup() { t_lookup = m_before; }
FolderLookup ThreadFolderLookup() { return t_lookup; }

PictureFolder::PictureFolder(const std::string& path)
    : m_dir(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      m_realPath(RealPathOf(path)),
      m_kernelLookup(t_lookup == FolderLookup::Kernel) {}

PictureFolder::Place PictureFolder::resolve(const std::string& name, int& parent, std::string& base,
                                            NameStatus* standing) const {
    parent = -1;
    base.clear();
    if (standing) *standing = NameStatus{};
    if (IsWindowsRooted(name)) return Place::Outside;
    std::string path = PicturePath(name);
    if (!path.empty() && path[0] == '/') return Place::Outside;
    if (!m_dir) return Place::Missing;
    PathParts parts = SplitPath(path);
    // "a/.." names a folder; what matters is whether it is still beneath.
    bool folderName = parts.name == "." || parts.name == "..";
    std::string folder = folderName ? path : std::move(parts.folder);
    if (!folderName) base = std::move(parts.name);
    if (folder != ".") {
        if (Place place = openFolder(folder); place != Place::Inside) return place;
    }
    int at = folder == "." ? m_dir.get() : m_lastParent.get();
    if (standing && !base.empty() && knownFresh(folder, at, base)) {
        parent = at;
        standing->known = true;
        return Place::Inside;
    }
    struct stat st;
    const bool exists = !base.empty() && ::fstatat(at, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists || !S_ISLNK(st.st_mode)) {
        parent = at;
        if (standing && !base.empty() && (exists || errno == ENOENT)) {
            standing->known = true;
            standing->exists = exists;
            if (exists) standing->st = st;
        }
        return Place::Inside;
    }
    // The name is a link: the file that it names is the one to write, if that is beneath.
    Place place = walk(path, false, m_linkParent, base);
    if (place == Place::Inside) parent = m_linkParent ? m_linkParent.get() : m_dir.get();
    return place;
}

namespace {

// Whether the folder open as at lists no entry but ".", ".." and names.
bool HoldsOnly(int at, const std::set<std::string>& names) {
    UniqueFd listing(::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return false;
    alignas(struct dirent64) char entries[4096];
    for (;;) {
        const ssize_t n = ::getdents64(listing.get(), entries, sizeof entries);
        if (n <= 0) return n == 0;
        for (ssize_t offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && !names.count(name)) return false;
            offset += entry->d_reclen;
        }
    }
}

}  // namespace

bool PictureFolder::knownFresh(const std::string& folder, int at, const std::string& base) const {
    WrittenNames& written = m_written[folder];
    // Listed before base is noted, so that base is known only if the listing lacks it.
    if (!written.onlyThese && written.names.size() >= NamesBeforeListing)
        written.onlyThese = HoldsOnly(at, written.names);
    return written.names.insert(base).second && written.onlyThese.value_or(false);
}

// Opens the folder part of a name into m_lastParent, which keeps it for the names that
// follow.  The kernel settles the usual names at once; whatever it declines (a name
// that leads outside, an absolute link, a folder that is missing, a kernel or sandbox
// without openat2) the walk decides, so both give the same answers.
PictureFolder::Place PictureFolder::openFolder(const std::string& folder) const {
    if (m_lastParent && folder == m_lastFolder) return Place::Inside;
    m_lastFolder.clear();
    m_lastParent.reset(m_kernelLookup ? OpenBeneath(m_dir.get(), folder, O_PATH | O_DIRECTORY, m_kernelLookup) : -1);
    if (!m_lastParent) {
        std::string none;
        if (Place place = walk(folder, true, m_lastParent, none); place != Place::Inside) return place;
        // The walk came back to the folder itself; the cache holds a folder of its own.
        if (!m_lastParent) m_lastParent.reset(::fcntl(m_dir.get(), F_DUPFD_CLOEXEC, 0));
        if (!m_lastParent) return Place::Missing;
    }
    m_lastFolder = folder;
    return Place::Inside;
}

// Resolves path from the folder one component at a time, as the kernel would: each link
// is read and its target walked in its place, ".." steps back only to a folder entered
// on the way down (never above the folder), and an absolute target counts only below
// the folder's real path.  With endsInFolder every component is a folder to enter;
// otherwise the last one is given as base.  For Inside, held owns the folder reached
// (empty when that is the folder itself).
PictureFolder::Place PictureFolder::walk(const std::string& path, bool endsInFolder, UniqueFd& held,
                                         std::string& base) const {
    held.reset();
    base.clear();
    std::vector<UniqueFd> entered;  // folders beneath the folder, deepest last
    std::deque<std::string> todo = PathComponents(path);
    endsInFolder = endsInFolder || EndsInFolder(path);
    for (int links = 0; !todo.empty();) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        bool last = todo.empty() && !endsInFolder;
        if (part == "..") {
            if (entered.empty()) return Place::Outside;
            entered.pop_back();
            continue;
        }
        int at = entered.empty() ? m_dir.get() : entered.back().get();
        UniqueFd fd(::openat(at, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        bool found = fd && ::fstat(fd.get(), &st) == 0;
        if (found && S_ISLNK(st.st_mode)) {
            std::string target = ReadLink(fd.get());
            if (++links > kMaxLinks || target.empty()) return Place::Missing;
            if (!SpliceLink(target, m_realPath, todo, entered)) return Place::Outside;
            if (last) endsInFolder = EndsInFolder(target);
            continue;
        }
        if (last) {
            base = std::move(part);
            break;
        }
        if (!found || !S_ISDIR(st.st_mode)) return Place::Missing;
        entered.push_back(std::move(fd));
    }
    if (!entered.empty()) held = std::move(entered.back());
    return Place::Inside;
}

bool PictureFolder::exists(const std::string& name) const {
    std::string path = PicturePath(name);
    struct stat st;
    return !path.empty() && ::fstatat(m_dir.get(), path.c_str(), &st, 0) == 0;
}

}  // namespace tessera
