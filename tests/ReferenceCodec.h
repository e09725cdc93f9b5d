// Picture text as its rules state it, written the slow and obvious way: what the tests
// and the fuzzers hold the codec's kernels against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessera::reference {

// The picture text of bytes.
inline std::string ReferenceEncode(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+*";
    std::string out;
    std::size_t groups = bytes.size() / 3;
    auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
    for (std::size_t g = 0; g < groups; ++g) {
        unsigned v = b(3 * g) << 16 | b(3 * g + 1) << 8 | b(3 * g + 2);
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
        if ((g + 1) % 18 == 0) out += "\r\n";
    }
    out += "\r\n";
    std::size_t rest = bytes.size() % 3, at = groups * 3;
    if (rest == 1) out += std::string{alphabet[b(at) >> 2], alphabet[(b(at) & 3) << 4], '=', '='};
    if (rest == 2)
        out += std::string{alphabet[b(at) >> 2], alphabet[((b(at) & 3) << 4) | (b(at + 1) >> 4)],
                           alphabet[(b(at + 1) & 15) << 2], '='};
    return out;
}

// The bytes that text decodes to, one code unit at a time.
inline std::string ReferenceDecode(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+*";
    std::string out;
    std::uint32_t store = 0;
    unsigned pending = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
        std::size_t v = c == 0 ? std::string::npos : alphabet.find(static_cast<char>(c));
        if (v == std::string::npos) break;  // the pad, the NUL and every other non-symbol
        store = store << 6 | static_cast<std::uint32_t>(v);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out += static_cast<char>((store >> pending) & 255);
        }
    }
    return out;
}

}  // namespace tessera::reference
