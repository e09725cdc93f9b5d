// printf-style formatting of the texts in Strings.h.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tessera {

// Formats a text of the string table by printf rules.  format must be one of the
// string table's literals (they end in a NUL).
template <typename... Args>
std::string FormatText(std::string_view format, Args... args) {
    int n = std::snprintf(nullptr, 0, format.data(), args...);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, format.data(), args...);
    return out;
}

}  // namespace tessera
