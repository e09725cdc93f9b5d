#include "fs/BufferedWriter.h"

#include "fs/FileSystem.h"

#include <cstring>
#include <fcntl.h>

namespace tessera {

BufferedWriter::BufferedWriter(int fd, std::size_t capacity)
    : m_fd(fd), m_buffer(new unsigned char[capacity]), m_capacity(capacity) {}

int BufferedWriter::write(const void* data, std::size_t n) {
    if (m_error) return m_error;
    if (m_used + n > m_capacity && flush()) return m_error;
    if (n >= m_capacity) return writeOut(data, n);
    std::memcpy(m_buffer.get() + m_used, data, n);
    m_used += n;
    return 0;
}

int BufferedWriter::finish() { return m_error ? m_error : flush(); }

int BufferedWriter::flush() {
    int err = writeOut(m_buffer.get(), m_used);
    m_used = 0;
    return err;
}

int BufferedWriter::writeOut(const void* data, std::size_t n) {
    if (n == 0) return 0;
    if ((m_error = WriteAll(m_fd, data, n))) return m_error;
    // Only a hint: where the file system cannot start the write-back early, the flush at
    // the end does all of it.
    ::sync_file_range(m_fd, m_offset, static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
    m_offset += static_cast<off_t>(n);
    return 0;
}

}  // namespace tessera
