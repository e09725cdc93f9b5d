#include "fs/AtomicFile.h"

#include "fs/SignalHold.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tessera {
namespace {

// A dot name, so that a temporary left by a crash stays out of the user's way and is
// never mistaken for a picture or a document: prefix (".tessera-" unless the caller says
// whose file it is) and a random part.  Random once per process, then counted (by every
// thread, each taking a number of its own), so that extracting thousands of pictures asks
// the kernel for no more randomness.  A name that a child of fork() draws again is taken
// already, and the next is drawn.
std::string TemporaryName(const std::string& prefix) {
    static const unsigned long long base = [] {
        unsigned long long r = 0;
        if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
            r = static_cast<unsigned long long>(::getpid()) * 2654435761ULL ^ reinterpret_cast<uintptr_t>(&r);
        return r;
    }();
    static std::atomic<unsigned long long> count{0};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%016llx-%llu.tmp", base, count.fetch_add(1, std::memory_order_relaxed) + 1);
    return (prefix.empty() ? std::string(".tessera-") : prefix) + buf;
}

// The process's file creation mask as the kernel tells it.  Setting the mask to learn it
// would, for a moment, give the files that other threads make other rights.
mode_t FileCreationMask() {
    UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char text[4096];
    const ssize_t n = status ? ::read(status.get(), text, sizeof text - 1) : -1;
    if (n > 0) {
        text[n] = '\0';
        if (const char* line = std::strstr(text, "\nUmask:")) return static_cast<mode_t>(std::strtoul(line + 8, nullptr, 8));
    }
    // Kernels before 4.7 tell no mask there.
    const mode_t old = ::umask(022);
    ::umask(old);
    return old;
}

// Who this process is and its file creation mask, asked once: a run over thousands of
// pictures would ask again for each.
struct Identity {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    mode_t umask = FileCreationMask();
};
const Identity& Me() {
    static const Identity me;
    return me;
}

// Renames from to a name that nothing stands under; where the file system cannot refuse
// to replace (EINVAL), the name is looked at first.  Gives 0 or an errno value.
int RenameAside(int dirfd, const std::string& from, const std::string& to) {
    if (::renameat2(dirfd, from.c_str(), dirfd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    struct stat st;
    if (::fstatat(dirfd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(dirfd, from.c_str(), dirfd, to.c_str()) == 0 ? 0 : errno;
}

// Whether a file made without a name (O_TMPFILE) can be given one here: linkat reaches
// it through /proc/self/fd, which a sandbox may lack.  Asked once.
bool CanNameAnonymousFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Gives the open file fd, made without a name, the name `to` in the folder dirfd.  Gives
// 0 or an errno value: EEXIST when something stands there.
int LinkAnonymous(int fd, int dirfd, const std::string& to) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, path, dirfd, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Where an ending signal finds the temporaries.
SignalHold& Hold() { return SignalHold::Process(); }

}  // namespace

int AtomicFile::Replace(int dirfd, const std::string& name, Flush flush, const Writer& write,
                        const NameStatus& standing) {
    AtomicFile file;
    if (int err = file.start(dirfd, name, standing)) return err;
    if (int err = write(file.fd())) return err;
    return file.commit(flush);
}

// Puts the folder's entries on the disk.  The folder may be open for its path only, on
// which fsync fails, so it is opened again; a folder that may not be read is flushed with
// its whole file system, through the file.
int AtomicFile::FlushFolder(int dirfd, const std::string& name) {
    UniqueFd folder(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) return ::fsync(folder.get()) == 0 ? 0 : errno;
    UniqueFd file(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file) return errno;
    return ::syncfs(file.get()) == 0 ? 0 : errno;
}

AtomicFile::~AtomicFile() { discard(); }

int AtomicFile::start(int dirfd, const std::string& name, const NameStatus& standing) {
    if (name.empty() || name == "." || name == "..") return EISDIR;
    struct stat st = standing.st;
    const bool exists = standing.known ? standing.exists : ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    bool regular = exists && S_ISREG(st.st_mode);
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    if (exists && !regular && !S_ISLNK(st.st_mode)) return EINVAL;
    // The rename would replace a read-only file too; its rights say no.
    if (regular && ::faccessat(dirfd, name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    if (!exists) {
        const int err = openAnonymous(dirfd, name);
        // File systems without such files, and kernels before them, say so in these ways.
        if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL) return err;
    }
    return open(dirfd, name, regular ? &st : nullptr);
}

// A new file is best made without a name and linked under its own once complete: a crash
// then leaves nothing behind, no signal has a temporary to remove, and linking costs less
// than a rename.  Where the file system cannot make such files, open() makes a named one.
int AtomicFile::openAnonymous(int dirfd, const std::string& name) {
    discard();
    if (!CanNameAnonymousFiles()) return EOPNOTSUPP;
    const int fd = ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    m_file.reset(fd);
    m_dir = dirfd;
    m_name = name;
    return 0;
}

// Gives a file made without a name a temporary one, as open() would have: for the roads
// that need the file under a name before it takes its own.
int AtomicFile::nameAnonymous() {
    if (!m_tempName.empty() || !m_file) return 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp = TemporaryName({});
        int slot = -1;
        if (int err = Hold().beginMaking(m_dir, temp, slot)) return err;
        const int err = LinkAnonymous(m_file.get(), m_dir, temp);
        Hold().doneMaking();
        if (err) {
            Hold().forget(slot);
            if (err == EEXIST) continue;
            return err;
        }
        m_tempName = std::move(temp);
        m_slot = slot;
        return 0;
    }
    return EEXIST;
}

int AtomicFile::open(int dirfd, const std::string& name, const struct stat* like, const std::string& prefix) {
    discard();
    m_dir = dirfd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp = TemporaryName(prefix);
        // A replaced file's rights; kept from others until they are set exactly, below.
        mode_t mode = like ? (like->st_mode & 0777 & ~Me().umask) : 0666;
        // Known to the signal handler before it exists, so that no moment leaves it behind.
        int slot = -1;
        if (int err = Hold().beginMaking(m_dir, temp, slot)) {
            m_dir = -1;
            return err;
        }
        int fd = ::openat(m_dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        const int err = fd < 0 ? errno : 0;
        Hold().doneMaking();
        if (fd < 0) {
            Hold().forget(slot);
            if (err == EEXIST) continue;
            m_dir = -1;
            return err;
        }
        m_file.reset(fd);
        m_tempName = std::move(temp);
        m_name = name;
        m_slot = slot;
        if (like) {
            // Keeping another owner only works for root; a user's own file keeps it anyway.
            if ((like->st_uid != Me().uid || like->st_gid != Me().gid) &&
                ::fchown(fd, like->st_uid, like->st_gid) != 0) { /* not ours to change */ }
            if ((like->st_mode & 07777) != mode && ::fchmod(fd, like->st_mode & 07777) != 0) {
                int err = errno;
                discard();
                return err;
            }
        }
        return 0;
    }
    m_dir = -1;
    return EEXIST;
}

int AtomicFile::commit(Flush flush) {
    if (!m_file) return EBADF;
    int err = 0;
    if (flush == Flush::Yes && ::fsync(m_file.get()) != 0) err = errno;
    bool linked = false;
    if (!err && m_tempName.empty()) {
        // A file made without a name takes its own by a link, while it is still open.  A
        // name that appeared since start is replaced, as a rename would replace it.
        err = LinkAnonymous(m_file.get(), m_dir, m_name);
        linked = !err;
        if (err == EEXIST) err = nameAnonymous();
    }
    if (int closeErr = m_file.close(); !err) {
        err = closeErr;
        // Nothing stood under the name before the link, so nothing is left there either.
        if (err && linked) ::unlinkat(m_dir, m_name.c_str(), 0);
    }
    if (!err && !linked && ::renameat(m_dir, m_tempName.c_str(), m_dir, m_name.c_str()) != 0) err = errno;
    if (err) {
        discard();
        return err;
    }
    Hold().forget(std::exchange(m_slot, -1));
    // Without this the new name may be lost with the power, though the data is on disk.
    if (flush == Flush::Yes) (void)FlushFolder(m_dir, m_name);
    m_tempName.clear();
    m_dir = -1;
    return 0;
}

AtomicFile::Uninterrupted::Uninterrupted() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
    ::pthread_sigmask(SIG_BLOCK, &held, &m_before);
    m_held = Hold().holdOverwrite();
}

AtomicFile::Uninterrupted::~Uninterrupted() {
    ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    // What came meanwhile on another thread takes effect now, here, unless other files
    // are still being written in place: then at the end of the last.
    if (m_held) Hold().releaseOverwrite();
}

int AtomicFile::relabel(const std::string& prefix, unsigned numbered) {
    if (!m_file) return EBADF;
    if (int err = nameAnonymous()) return err;
    for (unsigned attempt = 0; attempt < numbered + 16; ++attempt) {
        std::string temp = attempt < numbered ? prefix + std::to_string(attempt + 1) + ".tmp" : TemporaryName(prefix);
        // Both names are known to the signal handler until the old one is gone.
        int slot = -1;
        if (int err = Hold().beginMaking(m_dir, temp, slot)) return err;
        const int err = RenameAside(m_dir, m_tempName, temp);
        Hold().doneMaking();
        if (err) {
            Hold().forget(slot);
            if (err == EEXIST) continue;
            return err;
        }
        Hold().forget(std::exchange(m_slot, slot));
        m_tempName = std::move(temp);
        return FlushFolder(m_dir, m_tempName);
    }
    return EEXIST;
}

void AtomicFile::keep() noexcept {
    (void)nameAnonymous();
    m_file.reset();
    Hold().forget(std::exchange(m_slot, -1));
    m_tempName.clear();
    m_dir = -1;
}

void AtomicFile::discard() noexcept {
    m_file.reset();
    if (!m_tempName.empty()) ::unlinkat(m_dir, m_tempName.c_str(), 0);
    Hold().forget(std::exchange(m_slot, -1));
    m_tempName.clear();
    m_dir = -1;
}

int AtomicFile::copyAttributes(int from) {
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    std::unique_ptr<char[]> names(new char[static_cast<std::size_t>(size) + 1]);
    size = ::flistxattr(from, names.get(), static_cast<std::size_t>(size));
    if (size < 0) return errno;
    bool acl = false;
    for (const char* name = names.get(); name < names.get() + size; name += std::strlen(name) + 1) {
        ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        std::unique_ptr<char[]> value(new char[length > 0 ? static_cast<std::size_t>(length) : 1]);
        if (length >= 0) length = ::fgetxattr(from, name, value.get(), static_cast<std::size_t>(length));
        if (length < 0 || ::fsetxattr(m_file.get(), name, value.get(), static_cast<std::size_t>(length), 0) != 0)
            return errno;
        acl = acl || std::strcmp(name, "system.posix_acl_access") == 0;
    }
    // A folder's default ACL gave the new file one that the old file did not have.
    if (!acl && ::fremovexattr(m_file.get(), "system.posix_acl_access") != 0 && errno != ENODATA &&
        errno != ENOTSUP)
        return errno;
    return 0;
}

}  // namespace tessera
