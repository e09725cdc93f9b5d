/*
 * Moves whole documents between the standard streams and files, using raw descriptors rather than
 * stdio. Standard input is copied into a file of a private folder that lives as long as its
 * StandardInput, so the path it gives is good only until then. Failures travel up as errno values,
 * with 0 for success.
 */
#include "CliStreams.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes all of bytes to fd; gives 0 or errno.
int WriteAll(int fd, const char* bytes, std::size_t n) {
    // A write may take only part: of 65536 bytes with 40000 written, the next turn starts 40000
    // further on with 25536 left.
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

ScratchFolder::ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over for /tmp, which keeps the path absolute. mkdtemp fills in
    // the X's in place.
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/tessera-cli-XXXXXX";
    if (::mkdtemp(pattern.data())) m_path = pattern;
    else m_error = errno;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

int StandardInput::Read() {
    // The folder's presence marks that a read was tried, so a failed one is not repeated either:
    // its input is already partly consumed.
    if (m_folder) return m_error;
    m_folder.emplace();
    if (m_folder->path().empty()) return m_error = m_folder->error();
    const std::string path = m_folder->path() + "/standard-input.xml";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return m_error = errno;
    m_error = Copy(STDIN_FILENO, fd);
    // Some file systems report a failed write only at close. An earlier copy error takes
    // precedence, and m_path is set only when both went well.
    if (::close(fd) != 0 && m_error == 0) m_error = errno;
    if (m_error == 0) m_path = path;
    return m_error;
}

int CopyToStandardOutput(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Copy bypasses stdio's buffer, so text still waiting there has to go out first to keep its
    // place.
    std::fflush(stdout);
    const int err = Copy(fd, STDOUT_FILENO);
    ::close(fd);
    return err;
}
