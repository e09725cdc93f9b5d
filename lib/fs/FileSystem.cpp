/*
 * Reads, writes and names files through POSIX calls, handing failures back as errno values rather
 * than exceptions. A whole-file read goes through OpenRegularFile, which checks type and size on
 * the open descriptor before ReadRegularFile allocates for that size. ReadOpenPicture takes a
 * descriptor that is already open and fills a reusable buffer through ReadAllAt. The path helpers
 * work on text alone, except FollowLinks, which asks the file system.
 */
#include "fs/FileSystem.h"

#include "fs/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tessera {

int OpenRegularFile(int dirfd, const std::string& path, UniqueFd& out, std::uint64_t& size, std::uint64_t maxSize,
                    struct stat* seen) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after.
    UniqueFd fd(::openat(dirfd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return errno;
    struct stat st;
    // Asking the descriptor, not the path, ties type and size to the file opened, even if the name
    // is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (static_cast<std::uint64_t>(st.st_size) >= maxSize) return EFBIG;
    size = static_cast<std::uint64_t>(st.st_size);
    if (seen) *seen = st;
    out = std::move(fd);
    return 0;
}

int ReadRegularFile(int dirfd, const std::string& path, ByteBuffer& out, std::uint64_t maxSize) {
    UniqueFd fd;
    std::uint64_t size = 0;
    if (int err = OpenRegularFile(dirfd, path, fd, size, maxSize)) return err;
    ByteBuffer buf;
    // An empty file still gets one byte, so data is non-null while size is 0.
    buf.data.reset(new (std::nothrow) unsigned char[size ? size : 1]);
    if (!buf.data) return ENOMEM;
    // The size at opening is the limit: bytes appended later are not read.
    std::size_t want = static_cast<std::size_t>(size), got = 0;
    while (got < want) {
        ssize_t n = ::read(fd.get(), buf.data.get() + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;  // the file shrank: what was delivered is what there is
        got += static_cast<std::size_t>(n);
    }
    buf.size = got;
    out = std::move(buf);
    return 0;
}

int ReadAllAt(int fd, void* buffer, std::size_t n, std::uint64_t offset) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (n > 0) {
        // pread leaves the descriptor's own position alone, so earlier reads of fd do not matter.
        ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return 0;
}

int ReadToEnd(int fd, unsigned char* buffer, std::size_t size) {
    for (;;) {
        // size must be above 0: a read of no bytes returns 0, which would pass for the end.
        ssize_t n = ::read(fd, buffer, size);
        if (n == 0) return 0;
        if (n < 0 && errno != EINTR) return errno;
    }
}

int WriteAll(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

std::optional<std::string> FollowLinks(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

PathParts SplitPath(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::deque<std::string> PathComponents(std::string_view path) {
    std::deque<std::string> parts;
    while (!path.empty()) {
        // Without a further '/', find gives npos, cut here to the length: "a//b" yields "a", an
        // empty part that is dropped, then "b".
        std::size_t slash = std::min(path.find('/'), path.size());
        std::string_view part = path.substr(0, slash);
        // ".." stays in the list, since what it steps back from depends on links.
        if (!part.empty() && part != ".") parts.emplace_back(part);
        path.remove_prefix(std::min(slash + 1, path.size()));
    }
    return parts;
}

int ReadOpenPicture(int fd, ScratchBuffer& bytes, std::size_t& size, const struct stat* seen) {
    struct stat st;
    if (!seen && ::fstat(fd, &st) != 0) return errno;
    const off_t length = seen ? seen->st_size : st.st_size;
    if (static_cast<std::uint64_t>(length) >= MaxPictureBytes) return EFBIG;
    // size is set before the read, so it holds the length even when ENOMEM or a read error
    // follows.
    size = static_cast<std::size_t>(length);
    unsigned char* data = bytes.reserve(size);
    return data ? ReadAllAt(fd, data, size, 0) : ENOMEM;
}

}  // namespace tessera
