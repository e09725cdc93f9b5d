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

// Formats a count text of the string table (one %d), in the user's language and in the
// plural form that count takes there.
inline std::string FormatCount(std::string_view text, int count) {
    const std::string translated = text::TrFormat(text, count);
    const int n = std::snprintf(nullptr, 0, translated.c_str(), count);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, translated.c_str(), count);
    return out;
}

}  // namespace tessera
