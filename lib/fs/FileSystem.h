// Whole-file reading and writing over POSIX, regular files only.
#pragma once

#include "fs/TextBuffer.h"
#include "fs/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace tessera {

// A byte buffer of a fixed size, not zero-filled when made.
struct ByteBuffer {
    std::unique_ptr<unsigned char[]> data;
    std::size_t size = 0;
};

// Reads the whole regular file at path (resolved against dirfd, or the working
// directory for AT_FDCWD) into out.  Gives 0, or an errno value: EINVAL for anything
// that is not a regular file (a FIFO or device is never waited on), EFBIG when the file
// has maxSize bytes or more.  out is left untouched on failure.
int ReadRegularFile(int dirfd, const std::string& path, ByteBuffer& out, std::uint64_t maxSize);

// Opens the regular file at path (resolved against dirfd) for reading and gives its
// size, and where seen is given, the whole of what fstat(2) told of it.  Gives 0, or an
// errno value: EINVAL for anything that is not a regular file (a FIFO or device is never
// waited on), EFBIG when the file has maxSize bytes or more; out is left untouched on
// failure.
int OpenRegularFile(int dirfd, const std::string& path, UniqueFd& out, std::uint64_t& size, std::uint64_t maxSize,
                    struct stat* seen = nullptr);

// Reads n bytes at offset of fd into buffer, going on after short reads.  Gives 0, an
// errno value, or EIO when the file ends first (it shrank).
int ReadAllAt(int fd, void* buffer, std::size_t n, std::uint64_t offset);

// The bytes to skip from p so that memory stands at the same place within a 64-byte line
// as offset does in a file: the kernel copies a file's bytes into such memory several
// times faster on some processors (whose string copy slows down where the two places
// differ by less than half a line), and never slower.
inline std::size_t ReadSkew(const void* p, std::uint64_t offset) {
    return static_cast<std::size_t>((offset - reinterpret_cast<std::uintptr_t>(p)) & 63);
}

// Reads fd to its end through the size bytes at buffer, keeping nothing: whether every
// byte can be had.  Gives 0 or an errno value.
int ReadToEnd(int fd, unsigned char* buffer, std::size_t size);

// Writes all n bytes to fd, going on after short writes.  Gives 0 or an errno value.
int WriteAll(int fd, const void* data, std::size_t n);

// The path of what path leads to with every link followed, as the kernel resolves it;
// nothing when some component cannot be resolved (it is missing, say).
std::optional<std::string> FollowLinks(const std::string& path);

// A path split at its last '/': "a/b.png" gives "a" and "b.png", "b.png" gives "." and
// "b.png", "/b.png" gives "/" and "b.png", "a/" gives "a" and "".
struct PathParts {
    std::string folder;
    std::string name;
};
PathParts SplitPath(const std::string& path);

// The components of a '/'-separated path, without empty and "." ones: "a//./b/" gives
// "a" and "b"; "" and "/" give none.
std::deque<std::string> PathComponents(std::string_view path);

// Files of this size or more are not encoded.
inline constexpr std::uint64_t MaxPictureBytes = std::uint64_t{1} << 32;

// Reads the whole open picture file fd into bytes (grown as needed) and gives its size
// in size; seen, where given, is what fstat(2) tells of fd now, so that it is not asked
// again.  Gives 0, or an errno value: EFBIG when it has MaxPictureBytes or more, EIO when
// it ends before its size, ENOMEM.
int ReadOpenPicture(int fd, ScratchBuffer& bytes, std::size_t& size, const struct stat* seen = nullptr);

}  // namespace tessera
