// printf-style formatting of the texts in Strings.h.
#pragma once

#include "Translate.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace tessera {

// Formats a text of the string table, in the user's language, by printf rules.  text
// must be one of the string table's literals (they end in a NUL).
template <typename... Args>
std::string FormatText(std::string_view text, Args... args) {
    const std::string translated = text::TrFormat(text);
    const char* format = translated.c_str();
    int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, format, args...);
    return out;
}

}  // namespace tessera
