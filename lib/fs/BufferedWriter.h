// Gathers many small writes to a file into large ones, and starts each large one on its
// way to the disk at once, so that the flush when the file is complete has little left
// to wait for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace tessera {

class BufferedWriter {
public:
    explicit BufferedWriter(int fd, std::size_t capacity = std::size_t{1} << 20);

    // Adds n bytes.  Gives 0, or the errno value of the first failed write, which every
    // later call gives again.
    int write(const void* data, std::size_t n);
    // The bytes taken so far, written or gathered.
    std::uint64_t position() const { return static_cast<std::uint64_t>(m_offset) + m_used; }
    // Writes what is still gathered.  Gives 0 or an errno value.
    int finish();

private:
    int flush();
    int writeOut(const void* data, std::size_t n);

    int m_fd;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_capacity;
    std::size_t m_used = 0;
    off_t m_offset = 0;
    int m_error = 0;
};

}  // namespace tessera
