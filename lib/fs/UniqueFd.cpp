/*
 * Move assignment and destruction close through reset, which drops any error; close() hands it
 * back.
 */
#include "fs/UniqueFd.h"

#include <cerrno>
#include <unistd.h>

namespace tessera {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_fd, -1));
    return *this;
}

UniqueFd::~UniqueFd() { reset(); }

void UniqueFd::reset(int fd) noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

int UniqueFd::close() noexcept {
    if (m_fd < 0) return 0;
    // Emptied first, so the destructor cannot close the same number again, even after a failure.
    int rc = ::close(std::exchange(m_fd, -1));
    return rc == 0 ? 0 : errno;
}

}  // namespace tessera
