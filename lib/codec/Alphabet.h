// The one alphabet of picture text, for the codec and for every scan that must know which
// bytes picture text is made of.
#pragma once

#include <cstddef>

namespace tessera::alphabet {

// The 64 symbols in the order of their values: '*', not '/', stands for 63.
inline constexpr char Symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+*";
inline constexpr std::size_t Size = sizeof Symbols - 1;
static_assert(Size == 64);
// What ends the symbols of a text whose length is no multiple of three.
inline constexpr char Pad = '=';

namespace detail {
// What each byte is: a symbol, white space that decoding passes over, or '=' and '/',
// which stand in picture text but end its decoding.
enum : unsigned char { Symbol = 1, Skipped = 2, Other = 4 };
struct Classes {
    unsigned char of[256] = {};
    constexpr Classes() {
        for (std::size_t i = 0; i < Size; ++i) of[static_cast<unsigned char>(Symbols[i])] = Symbol;
        for (unsigned char c : {'\t', '\n', '\r', ' '}) of[c] = Skipped;
        of[static_cast<unsigned char>(Pad)] = Other;
        of[static_cast<unsigned char>('/')] = Other;
    }
};
inline constexpr Classes ByteClasses;
}  // namespace detail

// Whether c is one of the 64 symbols.
constexpr bool IsSymbol(unsigned char c) { return detail::ByteClasses.of[c] & detail::Symbol; }
// The white space that decoding passes over.
constexpr bool IsSkipped(unsigned char c) { return detail::ByteClasses.of[c] & detail::Skipped; }
// Whether c may stand in a stretch of a document that is picture text as a writer may
// have written it: the symbols, the pad, white space, and '/' of the common alphabet,
// which decoding stops at (so a text holding it is damaged, but still picture text).
constexpr bool MayStandInText(unsigned char c) { return detail::ByteClasses.of[c] != 0; }

}  // namespace tessera::alphabet
