#include "fs/DocumentWrite.h"

#include "fs/AtomicFile.h"
#include "fs/FileSystem.h"
#include "fs/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tessera {
namespace {

// The folder for the scratch files: the file's own when this user may write there (the
// same file system, so its room is what counts), else the temporary folder.
UniqueFd ScratchFolder(int dirfd) {
    if (::faccessat(dirfd, ".", W_OK | X_OK, AT_EACCESS) == 0)
        return UniqueFd(::openat(dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const char* tmp = std::getenv("TMPDIR");
    UniqueFd dir(tmp && *tmp ? ::open(tmp, O_PATH | O_DIRECTORY | O_CLOEXEC) : -1);
    return dir ? std::move(dir) : UniqueFd(::open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Copies the first n bytes of from into to, both from their start.  Gives 0 or an errno value.
int CopyBytes(int from, int to, off_t n) {
    constexpr std::size_t Chunk = std::size_t{1} << 20;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[Chunk]);
    if (!buffer) return ENOMEM;
    for (off_t at = 0; at < n;) {
        ssize_t got = ::pread(from, buffer.get(), std::min<off_t>(n - at, Chunk), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got < 0 ? errno : EIO;  // the source shrank under us
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::pwrite(to, buffer.get() + done, static_cast<std::size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return errno;
            done += put;
        }
        at += got;
    }
    return 0;
}

// Makes the file n bytes of from: copied over its start, then cut to length.
int Rewrite(int file, int from, off_t n, bool flush) {
    if (int err = CopyBytes(from, file, n)) return err;
    if (::ftruncate(file, n) != 0) return errno;
    return flush && ::fsync(file) != 0 ? errno : 0;
}

// The start of the names of the scratch files of the file `name` that hold kind ("new" or
// "old") content: ".NAME.tessera-KIND-", so that a user who finds one after a kill knows
// whose content it holds.  The name is cut to its first 128 bytes, at a character's
// start, so that the whole stays within what a folder takes.
std::string ScratchPrefix(const std::string& name, const char* kind) {
    std::size_t length = std::min<std::size_t>(name.size(), 128);
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    // Appended rather than added to a literal, which g++ 12 takes for an overlapping copy.
    return std::string(1, '.').append(name, 0, length).append(".tessera-").append(kind).append("-");
}

// A scratch file only this user may read, as it holds the document.  It is never
// committed, so the final name it is opened for is never written.
int OpenScratch(AtomicFile& file, int dir, const std::string& prefix) {
    struct stat mine {};
    mine.st_mode = S_IFREG | 0600;
    mine.st_uid = ::geteuid();
    mine.st_gid = ::getegid();
    return file.open(dir, ".scratch", &mine, prefix);
}

// Writes the new content into the file, or the old back when that fails.
int Overwrite(int file, int fresh, off_t freshSize, AtomicFile& backup, off_t oldSize, bool flush) {
    AtomicFile::Uninterrupted held;
    if (!held.held()) return EINTR;  // the process is ending: the file stays as it was
    int err = Rewrite(file, fresh, freshSize, flush);
    if (err && Rewrite(file, backup.fd(), oldSize, true) != 0) backup.keep();
    return err;
}

}  // namespace

int WriteInPlace(int dirfd, const std::string& name, bool flush, const std::function<int(int fd)>& write) {
    UniqueFd file(::openat(dirfd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (!file || ::fstat(file.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    UniqueFd scratch = ScratchFolder(dirfd);
    if (!scratch) return errno;
    // Destroyed in the reverse order: the old copy goes first, so that while it is there
    // the new content is whole beside it.
    AtomicFile fresh, backup;
    if (int err = OpenScratch(fresh, scratch.get(), ScratchPrefix(name, "new"))) return err;
    if (int err = write(fresh.fd())) return err;
    off_t freshSize = ::lseek(fresh.fd(), 0, SEEK_END);
    if (freshSize < 0) return errno;
    if (int err = OpenScratch(backup, scratch.get(), {})) return err;
    if (int err = CopyBytes(file.get(), backup.fd(), st.st_size)) return err;
    if (::fsync(backup.fd()) != 0) return errno;
    // Only a whole copy, on the disk, is named the old content.
    if (int err = backup.relabel(ScratchPrefix(name, "old"), OldCopyNames)) return err;
    // Where the file system can reserve room, a full disk shows here, before any change.
    if (freshSize > 0 && ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, freshSize) != 0 && errno != EOPNOTSUPP)
        return errno;
    return Overwrite(file.get(), fresh.fd(), freshSize, backup, st.st_size, flush);
}

std::vector<std::string> OldCopiesBeside(const std::string& path) {
    // A save writes the file that a link names, so its copies stand beside that file.
    auto [folder, name] = SplitPath(FollowLinks(path).value_or(path));
    std::vector<std::string> copies;
    const std::string prefix = (folder == "/" ? "" : folder) + "/" + ScratchPrefix(name, "old");
    for (unsigned n = 1; n <= OldCopyNames; ++n) {
        std::string copy = prefix + std::to_string(n) + ".tmp";
        struct stat st;
        if (::lstat(copy.c_str(), &st) == 0) copies.push_back(std::move(copy));
    }
    return copies;
}

namespace {

// Whether renaming over the file keeps what the file is: its one name, and a folder that
// lets this user replace it.
bool RenameKeepsTheFile(int dirfd, const struct stat& file) {
    if (file.st_nlink != 1) return false;
    if (::faccessat(dirfd, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
    struct stat folder;
    if (::fstatat(dirfd, ".", &folder, 0) != 0) return false;
    // In a sticky folder only the file's or the folder's owner may replace the file.
    uid_t me = ::geteuid();
    bool mine = me == 0 || file.st_uid == me || folder.st_uid == me;
    return !(folder.st_mode & S_ISVTX) || mine;
}

}  // namespace

int ReplaceDocument(int dirfd, const std::string& name, AtomicFile::Flush flush, const AtomicFile::Writer& write) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return AtomicFile::Replace(dirfd, name, flush, write);
    if (::faccessat(dirfd, name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    if (RenameKeepsTheFile(dirfd, st)) {
        UniqueFd old(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        AtomicFile file;
        int err = old ? file.open(dirfd, name, &st) : errno;
        struct stat made;
        if (!err && ::fstat(file.fd(), &made) != 0) err = errno;
        if (!err && (made.st_uid != st.st_uid || made.st_gid != st.st_gid)) err = EPERM;  // not ours to give
        if (!err) err = file.copyAttributes(old.get());
        if (!err) {
            if (int failed = write(file.fd())) return failed;
            return file.commit(flush);
        }
        // What the new file could not be given, the old one keeps when written in place.
        if (err != EPERM && err != EACCES && err != ENOTSUP) return err;
    }
    return WriteInPlace(dirfd, name, flush == AtomicFile::Flush::Yes, write);
}


}  // namespace tessera
