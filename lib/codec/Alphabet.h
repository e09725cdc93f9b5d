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

// Whether c is one of the 64 symbols.
constexpr bool IsSymbol(unsigned char c) {
    for (std::size_t i = 0; i < Size; ++i)
        if (static_cast<unsigned char>(Symbols[i]) == c) return true;
    return false;
}
// The white space that decoding passes over.
constexpr bool IsSkipped(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
// Whether c may stand in a stretch of a document that is picture text as a reader may
// have written it: the symbols, the pad, white space, and '/' of the common alphabet,
// which decoding stops at (so a text holding it is damaged, but still picture text).
constexpr bool MayStandInText(unsigned char c) { return IsSymbol(c) || IsSkipped(c) || c == Pad || c == '/'; }

}  // namespace tessera::alphabet
