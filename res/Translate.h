// Texts in the user's language.  The texts of Strings.h and of the dialog templates are
// marked for Qt's lupdate; the transfer layer has no Qt, so the desktop program installs
// a translator here and every layer asks through it.  Until one is installed (and always
// in tessera-cli) every text is exactly the one written in res/.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

// Marks a literal as a text to translate.  lupdate reads it as QT_TRANSLATE_NOOP; the
// literal itself stays as it is.  Every text of tessera uses the context "tessera".
#define TESSERA_TEXT(context, text) text
// Marks a literal that holds a count (one %d) as a text to translate in plural forms.
// lupdate reads it as QT_TRANSLATE_N_NOOP; the literal itself stays as it is.
#define TESSERA_COUNT_TEXT(context, text) text

namespace tessera::text {

// The context of every marked text in the translation catalogs.
inline constexpr char kContext[] = "tessera";

// Gives the translation of a marked text (a NUL-terminated literal) as UTF-8, or the
// text itself when the catalog has none.  count is the number a count text is formatted
// with, which picks its plural form; -1 for every other text.
using Translator = std::string (*)(std::string_view source, int count);

// The translator in use; null while texts stay as written.  The program's language is
// the whole process's, and every thread asks it: the pointer is read and set atomically.
inline std::atomic<Translator> g_translator{nullptr};

// Makes translator the one in use; null puts every text back as written.
inline void SetTranslator(Translator translator) { g_translator.store(translator, std::memory_order_release); }

// The text in the user's language; the text itself without a translator.
inline std::string Tr(std::string_view source) {
    const Translator translator = g_translator.load(std::memory_order_acquire);
    if (!translator || source.empty()) return std::string(source);
    return translator(source, -1);
}

// A count text in the user's language, in its plural form for count; the text itself
// without a translator.
inline std::string TrCount(std::string_view source, int count) {
    const Translator translator = g_translator.load(std::memory_order_acquire);
    if (!translator || source.empty()) return std::string(source);
    return translator(source, count < 0 ? 0 : count);
}

// The printf conversions of a format, in order ("%%" is none).
inline std::vector<std::string_view> Conversions(std::string_view format) {
    std::vector<std::string_view> found;
    for (std::size_t i = format.find('%'); i != std::string_view::npos; i = format.find('%', i)) {
        const std::size_t end = format.find_first_of("%diouxXeEfFgGaAcspn", i + 1);
        if (end == std::string_view::npos) break;
        if (end > i + 1 || format[end] != '%') found.push_back(format.substr(i, end + 1 - i));
        i = end + 1;
    }
    return found;
}

// A printf format in the user's language.  A translation whose conversions differ from
// the format's own is not used, so that it can never mismatch the arguments.
inline std::string TrFormat(std::string_view format, int count = -1) {
    std::string translated = count < 0 ? Tr(format) : TrCount(format, count);
    if (translated != format && Conversions(translated) != Conversions(format)) return std::string(format);
    return translated;
}

}  // namespace tessera::text
