// A text of a known length ending in a NUL, in memory of malloc's: an XML document can
// take it over as a text node's content without copying it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

namespace tessera {

class TextBuffer {
public:
    TextBuffer() = default;
    // A buffer for length characters and the NUL; empty when the memory cannot be had.
    static TextBuffer Allocate(std::size_t length) {
        TextBuffer text;
        text.m_data.reset(static_cast<char*>(std::malloc(length + 1)));
        if (text.m_data) {
            text.m_data[length] = '\0';
            text.m_size = length;
        }
        return text;
    }

    explicit operator bool() const { return m_data != nullptr; }
    char* data() { return m_data.get(); }
    const char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return {m_data.get(), m_size}; }
    // Hands the memory over; the new owner frees it with free().
    char* release() {
        m_size = 0;
        return m_data.release();
    }

private:
    struct Free {
        void operator()(char* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<char[], Free> m_data;
    std::size_t m_size = 0;
};

}  // namespace tessera

namespace tessera {

// Working memory that grows as needed and is kept from one use to the next, so that a
// run over many pictures does not take fresh memory (and its page faults) for each.
class ScratchBuffer {
public:
    // At least n bytes, their contents undefined; nullptr when the memory cannot be had.
    unsigned char* reserve(std::size_t n) {
        if (n > m_capacity || !m_data) {
            m_data.reset(new (std::nothrow) unsigned char[n ? n : 1]);
            m_capacity = m_data ? n : 0;
        }
        return m_data.get();
    }
    unsigned char* data() { return m_data.get(); }

private:
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_capacity = 0;
};

}  // namespace tessera
