// The vector kernels of the picture text codec, for processors with AVX2 and with
// AVX-512BW.  The picture alphabet ('*' for 63) is built into the lookups, so no
// separate translation pass is needed.  Only called where the processor has them.
#include "codec/PictureTextKernels.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

// g++ 12's AVX-512 intrinsics start many results from a register they leave undefined on
// purpose, and then warn about it wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tessera::kernels {
namespace {

// Per 128-bit lane: 12 input bytes spread so that each 32-bit word holds one group.
#define TESSERA_SPREAD_GROUPS 10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1
// The same for the last 12 of a lane's 16 bytes.
#define TESSERA_SPREAD_LAST_GROUPS 14, 15, 13, 14, 11, 12, 10, 11, 8, 9, 7, 8, 5, 6, 4, 5
// Symbol value to character: the offset added to each value, chosen by its range.
#define TESSERA_SHIFT_LUT \
    'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, \
        '+' - 62, '*' - 63, 'A', 0, 0
// Validation by nibbles: a character is a symbol when the classes of its high nibble
// and the invalid low nibbles of that class do not meet.  Classes: 0x01 never a symbol
// (0x00-0x1F, 0x80-0xFF), 0x02 "*+" (0x2A, 0x2B), 0x04 digits, 0x08 0x41-0x4F and
// 0x61-0x6F, 0x10 0x50-0x5A and 0x70-0x7A.
#define TESSERA_INVALID_LOW 0x0B, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x05, 0x15, 0x17, 0x17, 0x17, 0x17
#define TESSERA_CLASS_HIGH 0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x08, 0x10, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01
// Character to symbol value, by high nibble; index 0 stands for '+' (see below).
#define TESSERA_ROLL 19, 0, 21, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0
// Per lane: the three bytes of each 32-bit word, high byte first, packed together.
#define TESSERA_PACK_GROUPS 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1

// Two lanes of input bytes into 32 symbols, each lane's 12 bytes picked by spread.
__attribute__((target("avx2"))) inline __m256i SymbolsAvx2(__m256i in, __m256i spread) {
    in = _mm256_shuffle_epi8(in, spread);
    const __m256i hi6 = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    const __m256i lo6 = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(hi6, lo6);
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i shift = _mm256_setr_epi8(TESSERA_SHIFT_LUT, TESSERA_SHIFT_LUT);
    return _mm256_add_epi8(_mm256_shuffle_epi8(shift, range), values);
}

// 24 bytes at in (reads 28) into 32 symbols.
__attribute__((target("avx2"))) inline void EncodeBlockAvx2(const unsigned char* in, char* out) {
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        SymbolsAvx2(bytes, _mm256_set_epi8(TESSERA_SPREAD_GROUPS, TESSERA_SPREAD_GROUPS)));
}

// 24 bytes at in (reads those only) into 32 symbols: the upper lane loads the 16 bytes
// that end with them.  This ends a line with one more vector block instead of scalar
// groups, rewriting symbols already there with the same values.
__attribute__((target("avx2"))) inline void EncodeEndBlockAvx2(const unsigned char* in, char* out) {
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        SymbolsAvx2(bytes, _mm256_set_epi8(TESSERA_SPREAD_LAST_GROUPS, TESSERA_SPREAD_GROUPS)));
}

// 32 code units at p into 24 bytes at o (writes 32); gives how many of them, in whole
// groups, come before the first that is no symbol: 32 for a block of nothing but
// symbols.  Only the bytes of those groups are right.
__attribute__((target("avx2"))) inline unsigned DecodeBlockAvx2(const unsigned char* p, unsigned char* o) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(in, 4), nibble);
    const __m256i lo = _mm256_and_si256(in, nibble);
    const __m256i bad = _mm256_and_si256(
        _mm256_shuffle_epi8(_mm256_setr_epi8(TESSERA_INVALID_LOW, TESSERA_INVALID_LOW), lo),
        _mm256_shuffle_epi8(_mm256_setr_epi8(TESSERA_CLASS_HIGH, TESSERA_CLASS_HIGH), hi));
    const auto symbols =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())));
    // '+' and '*' share a high nibble: '+' takes the roll entry 0, which no symbol uses.
    const __m256i index = _mm256_andnot_si256(_mm256_cmpeq_epi8(in, _mm256_set1_epi8('+')), hi);
    const __m256i values = _mm256_add_epi8(in, _mm256_shuffle_epi8(_mm256_setr_epi8(TESSERA_ROLL, TESSERA_ROLL), index));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i packed = _mm256_shuffle_epi8(groups, _mm256_setr_epi8(TESSERA_PACK_GROUPS, TESSERA_PACK_GROUPS));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)));
    return symbols == ~0u ? 32 : __builtin_ctz(~symbols) & ~3u;
}

// Decodes blocks of 32 from p while they hold nothing but symbols, then the groups
// before the first non-symbol; the last code units before end go through a copy, so
// that the end of a text, its last part line included, is decoded in vector blocks too.
__attribute__((target("avx2"))) inline Decoded DecodeBlocksAvx2(const unsigned char* p, const unsigned char* end,
                                                                unsigned char* o) {
    Decoded done;
    unsigned got = 32;
    while (got == 32 && end - p >= 32) {
        got = DecodeBlockAvx2(p, o);
        p += got;
        o += got / 4 * 3;
        done.read += got;
        done.written += got / 4 * 3;
    }
    if (got < 32 || p == end) return done;
    unsigned char last[32] = {};  // zero is no symbol
    std::memcpy(last, p, static_cast<std::size_t>(end - p));
    got = DecodeBlockAvx2(last, o);
    done.read += got;
    done.written += got / 4 * 3;
    return done;
}

// The same 16 bytes in each 128-bit lane: the lookups work lane by lane.
__attribute__((target("avx512bw"))) inline __m512i EveryLane(__m128i table) { return _mm512_broadcast_i32x4(table); }

__attribute__((target("avx512bw"))) inline __m512i SymbolsAvx512(__m512i in) {
    in = _mm512_shuffle_epi8(in, EveryLane(_mm_set_epi8(TESSERA_SPREAD_GROUPS)));
    const __m512i hi6 = _mm512_mulhi_epu16(_mm512_and_si512(in, _mm512_set1_epi32(0x0fc0fc00)), _mm512_set1_epi32(0x04000040));
    const __m512i lo6 = _mm512_mullo_epi16(_mm512_and_si512(in, _mm512_set1_epi32(0x003f03f0)), _mm512_set1_epi32(0x01000010));
    const __m512i values = _mm512_or_si512(hi6, lo6);
    __m512i range = _mm512_subs_epu8(values, _mm512_set1_epi8(51));
    const __mmask64 upper = _mm512_cmplt_epu8_mask(values, _mm512_set1_epi8(26));
    range = _mm512_mask_mov_epi8(range, upper, _mm512_set1_epi8(13));
    const __m512i shift = EveryLane(_mm_setr_epi8(TESSERA_SHIFT_LUT));
    return _mm512_add_epi8(_mm512_shuffle_epi8(shift, range), values);
}

}  // namespace

__attribute__((target("avx2"))) void EncodeLinesAvx2(const unsigned char* in, std::size_t lines, char* out) {
    for (std::size_t line = 0; line < lines; ++line, in += BytesPerLine, out += SymbolsPerLine + 2) {
        EncodeBlockAvx2(in, out);
        EncodeBlockAvx2(in + 24, out + 32);
        EncodeEndBlockAvx2(in + 30, out + 40);
        out[72] = '\r';
        out[73] = '\n';
    }
}

// 72 symbols into 54 bytes: blocks at 0, 32 and 40 (the last one decodes 24 symbols
// again, which costs less than a narrower block).
__attribute__((target("avx2"))) inline bool DecodeLineAvx2(const unsigned char* p, unsigned char* o) {
    return DecodeBlockAvx2(p, o) == 32 && DecodeBlockAvx2(p + 32, o + 24) == 32 &&
           DecodeBlockAvx2(p + 40, o + 30) == 32;
}

__attribute__((target("avx2"))) Decoded DecodeAvx2(const unsigned char* p, const unsigned char* end, unsigned char* o) {
    const unsigned char* start = p;
    unsigned char* out = o;
    while (end - p >= LineSpan && DecodeLineAvx2(p, o)) {
        o += BytesPerLine;
        std::size_t lineBreak = LineBreakAt(p + SymbolsPerLine);
        p += SymbolsPerLine + lineBreak;
        if (!lineBreak) break;
    }
    Decoded rest = DecodeBlocksAvx2(p, end, o);
    return {static_cast<std::size_t>(p - start) + rest.read, static_cast<std::size_t>(o - out) + rest.written};
}

__attribute__((target("avx512bw"))) void EncodeLinesAvx512(const unsigned char* in, std::size_t lines, char* out) {
    // Each 128-bit lane takes the 12 bytes that start at its own multiple of 12.
    const __m512i spread = _mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12);
    for (std::size_t line = 0; line < lines; ++line, in += BytesPerLine, out += SymbolsPerLine + 2) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(0x0000FFFFFFFFFFFFull, in);  // 48 bytes
        _mm512_storeu_si512(out, SymbolsAvx512(_mm512_permutexvar_epi32(spread, bytes)));
        EncodeEndBlockAvx2(in + 30, out + 40);
        out[72] = '\r';
        out[73] = '\n';
    }
}

// 64 code units at p into 48 bytes at o, giving how many come before the first
// non-symbol in whole groups, as DecodeBlockAvx2 does.
__attribute__((target("avx512bw"))) inline unsigned DecodeBlockAvx512(const unsigned char* p, unsigned char* o) {
    const __m512i in = _mm512_loadu_si512(p);
    const __m512i nibble = _mm512_set1_epi8(0x0f);
    const __m512i hi = _mm512_and_si512(_mm512_srli_epi32(in, 4), nibble);
    const __m512i lo = _mm512_and_si512(in, nibble);
    const __m512i bad = _mm512_and_si512(_mm512_shuffle_epi8(EveryLane(_mm_setr_epi8(TESSERA_INVALID_LOW)), lo),
                                         _mm512_shuffle_epi8(EveryLane(_mm_setr_epi8(TESSERA_CLASS_HIGH)), hi));
    const __mmask64 others = _mm512_test_epi8_mask(bad, bad);
    const __mmask64 plus = _mm512_cmpeq_epi8_mask(in, _mm512_set1_epi8('+'));
    const __m512i index = _mm512_mask_mov_epi8(hi, plus, _mm512_setzero_si512());
    const __m512i values = _mm512_add_epi8(in, _mm512_shuffle_epi8(EveryLane(_mm_setr_epi8(TESSERA_ROLL)), index));
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    const __m512i compact = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
    const __m512i packed =
        _mm512_permutexvar_epi32(compact, _mm512_shuffle_epi8(groups, EveryLane(_mm_setr_epi8(TESSERA_PACK_GROUPS))));
    _mm512_mask_storeu_epi8(o, 0x0000FFFFFFFFFFFFull, packed);
    return others ? static_cast<unsigned>(__builtin_ctzll(others)) & ~3u : 64;
}

__attribute__((target("avx512bw"))) Decoded DecodeAvx512(const unsigned char* p, const unsigned char* end,
                                                         unsigned char* o) {
    const unsigned char* start = p;
    unsigned char* out = o;
    // A line: 64 symbols, then the last 32 (of which 24 again).
    while (end - p >= LineSpan && DecodeBlockAvx512(p, o) == 64 && DecodeBlockAvx2(p + 40, o + 30) == 32) {
        o += BytesPerLine;
        std::size_t lineBreak = LineBreakAt(p + SymbolsPerLine);
        p += SymbolsPerLine + lineBreak;
        if (!lineBreak) break;
    }
    for (unsigned got = 64; got == 64 && end - p >= 64;) {
        got = DecodeBlockAvx512(p, o);
        p += got;
        o += got / 4 * 3;
        if (got < 64) return {static_cast<std::size_t>(p - start), static_cast<std::size_t>(o - out)};
    }
    Decoded rest = DecodeBlocksAvx2(p, end, o);
    return {static_cast<std::size_t>(p - start) + rest.read, static_cast<std::size_t>(o - out) + rest.written};
}

}  // namespace tessera::kernels
