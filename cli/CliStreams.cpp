#include "CliStreams.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Writes all of bytes to fd; gives 0 or errno.
int WriteAll(int fd, const char* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t written = ::write(fd, bytes, n);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        bytes += written;
        n -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Copies from one descriptor to the other until the end; gives 0 or errno.
int Copy(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        if (int err = WriteAll(to, buffer, static_cast<std::size_t>(got))) return err;
    }
}

}  // namespace

StandardInput::~StandardInput() {
    if (m_fd >= 0) ::close(m_fd);
}

int StandardInput::Read() {
    if (m_read) return m_error;
    m_read = true;
    // Not closed on exec and inherited by the worker processes of --jobs, which open it
    // by the same path.
    m_fd = ::memfd_create("tessera-cli standard input", 0);
    if (m_fd < 0) return m_error = errno;
    if ((m_error = Copy(STDIN_FILENO, m_fd)) == 0) m_path = "/proc/self/fd/" + std::to_string(m_fd);
    return m_error;
}

ScratchFolder::ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/tessera-cli-XXXXXX";
    if (::mkdtemp(pattern.data())) m_path = pattern;
    else m_error = errno;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

int CopyToStandardOutput(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::fflush(stdout);
    const int err = Copy(fd, STDOUT_FILENO);
    ::close(fd);
    return err;
}
