// Owner of one POSIX file descriptor.
#pragma once

#include <utility>

namespace tessera {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();

    // The descriptor, or -1 when none is held.
    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }
    // Closes the held descriptor, if any, and takes fd.
    void reset(int fd = -1) noexcept;
    // Closes the descriptor now and gives close's errno (0 on success or when none is held).
    int close() noexcept;

private:
    int m_fd = -1;
};

}  // namespace tessera
