#include "report/Escape.h"

namespace tessera::report {

std::string EscapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A C1 control is written in UTF-8 as 0xc2 and a byte of 0x80..0x9f; some
        // terminals act on it as on its one-byte form.
        const bool c1 = c == 0xc2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80;
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7f || c1) {
            const auto hex = [&out](unsigned char b) { out += {'\\', 'x', kHex[b >> 4], kHex[b & 15]}; };
            hex(c);
            if (c1) hex(static_cast<unsigned char>(text[++i]));
        } else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace tessera::report
