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
// never mistaken for a picture or a document.
std::string TemporaryName() {
    unsigned long long r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
        r = static_cast<unsigned long long>(::getpid()) * 2654435761ULL ^ reinterpret_cast<uintptr_t>(&r);
    char buf[40];
    std::snprintf(buf, sizeof buf, ".tessera-%016llx.tmp", r);
    return buf;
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
    int dir = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return errno;
    m_dir.reset(dir);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp = TemporaryName();
        mode_t mode = like ? 0600 : 0666;  // a replaced file's own rights are set below
        int fd = ::openat(m_dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            int err = errno;
            m_dir.reset();
            return err;
        }
        m_file.reset(fd);
        m_tempName = std::move(temp);
        m_name = name;
        if (like) {
            // Keeping the owner only works for root; a user's own file keeps it anyway.
            if (::fchown(fd, like->st_uid, like->st_gid) != 0) { /* not ours to change */ }
            if (::fchmod(fd, like->st_mode & 07777) != 0) {
                int err = errno;
                discard();
                return err;
            }
        }
        return 0;
    }
    m_dir.reset();
    return EEXIST;
}

int AtomicFile::commit(Flush flush) {
    if (!m_file) return EBADF;
    int err = 0;
    if (flush == Flush::Yes && ::fsync(m_file.get()) != 0) err = errno;
    if (int closeErr = m_file.close(); !err) err = closeErr;
    if (!err && ::renameat(m_dir.get(), m_tempName.c_str(), m_dir.get(), m_name.c_str()) != 0)
        err = errno;
    if (err) {
        discard();
        return err;
    }
    m_tempName.clear();
    m_dir.reset();
    return 0;
}

void AtomicFile::discard() noexcept {
    m_file.reset();
    if (!m_tempName.empty()) ::unlinkat(m_dir.get(), m_tempName.c_str(), 0);
    m_tempName.clear();
    m_dir.reset();
}

}  // namespace tessera
