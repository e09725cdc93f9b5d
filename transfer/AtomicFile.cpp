#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessera {
namespace {

// A dot name, so that a temporary left by a crash stays out of the user's way and is
// never mistaken for a picture or a document.  Random once per process, then counted,
// so that extracting thousands of pictures asks the kernel for no more randomness.
std::string TemporaryName() {
    static unsigned long long base = [] {
        unsigned long long r = 0;
        if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
            r = static_cast<unsigned long long>(::getpid()) * 2654435761ULL ^ reinterpret_cast<uintptr_t>(&r);
        return r;
    }();
    static unsigned long long count = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, ".tessera-%016llx-%llu.tmp", base, ++count);
    return buf;
}

// Who this process is and its file creation mask, asked once: a run over thousands of
// pictures would ask again for each.
struct Identity {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    mode_t umask = [] {
        mode_t old = ::umask(022);
        ::umask(old);
        return old;
    }();
};
const Identity& Me() {
    static const Identity me;
    return me;
}

}  // namespace

int AtomicFile::Replace(int dirfd, const std::string& name, Flush flush, const std::function<int(int fd)>& write) {
    if (name.empty() || name == "." || name == "..") return EISDIR;
    struct stat st;
    bool exists = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    bool regular = exists && S_ISREG(st.st_mode);
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    if (exists && !regular && !S_ISLNK(st.st_mode)) return EINVAL;
    // The rename would replace a read-only file too; its rights say no.
    if (regular && ::faccessat(dirfd, name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    AtomicFile file;
    if (int err = file.open(dirfd, name, regular ? &st : nullptr)) return err;
    if (int err = write(file.fd())) return err;
    return file.commit(flush);
}

AtomicFile::~AtomicFile() { discard(); }

int AtomicFile::open(int dirfd, const std::string& name, const struct stat* like) {
    discard();
    m_dir = dirfd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp = TemporaryName();
        // A replaced file's rights; kept from others until they are set exactly, below.
        mode_t mode = like ? (like->st_mode & 0777 & ~Me().umask) : 0666;
        int fd = ::openat(m_dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            int err = errno;
            m_dir = -1;
            return err;
        }
        m_file.reset(fd);
        m_tempName = std::move(temp);
        m_name = name;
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
    if (int closeErr = m_file.close(); !err) err = closeErr;
    if (!err && ::renameat(m_dir, m_tempName.c_str(), m_dir, m_name.c_str()) != 0)
        err = errno;
    if (err) {
        discard();
        return err;
    }
    m_tempName.clear();
    m_dir = -1;
    return 0;
}

void AtomicFile::discard() noexcept {
    m_file.reset();
    if (!m_tempName.empty()) ::unlinkat(m_dir, m_tempName.c_str(), 0);
    m_tempName.clear();
    m_dir = -1;
}

}  // namespace tessera
