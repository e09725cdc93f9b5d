#include "codec/PictureText.h"

#include "codec/Processor.h"

#include "codec/Alphabet.h"

#include "codec/PictureTextKernels.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace tessera {
namespace {

using alphabet::Symbols;
using alphabet::IsSkipped;
constexpr std::size_t GroupsPerLine = 18;
using kernels::BytesPerLine;
using kernels::SymbolsPerLine;

// Two symbols for every 12-bit value: the encoder looks up half a group at a time.
struct PairTable {
    std::array<std::uint16_t, 4096> pair{};
    constexpr PairTable() {
        for (unsigned v = 0; v < 4096; ++v)
            pair[v] = static_cast<std::uint16_t>(static_cast<unsigned char>(Symbols[v >> 6]) |
                                                 static_cast<unsigned char>(Symbols[v & 63]) << 8);
    }
};
constexpr PairTable Pairs;

// For each byte: its symbol value shifted to where it stands in a group of four, or
// Invalid for anything that is no symbol.  OR-ing four entries gives a whole group's 24
// bits, with Invalid set when any of the four was no symbol.
constexpr std::uint32_t Invalid = 0x80000000u;
struct DecodeTables {
    std::array<std::array<std::uint32_t, 256>, 4> at{};
    constexpr DecodeTables() {
        for (auto& t : at) t.fill(Invalid);
        for (unsigned v = 0; v < 64; ++v) {
            auto c = static_cast<unsigned char>(Symbols[v]);
            at[0][c] = v << 18;
            at[1][c] = v << 12;
            at[2][c] = v << 6;
            at[3][c] = v;
        }
    }
};
constexpr DecodeTables Decode;

inline std::uint64_t LoadBigEndian64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

struct Kernel {
    CodecKernel kind;
    kernels::EncodeLinesFn encodeLines;
    kernels::DecodeFn decode;
};
constexpr Kernel Kernels[] = {
    {CodecKernel::Portable, kernels::EncodeLinesPortable, kernels::DecodePortable},
    {CodecKernel::Avx2, kernels::EncodeLinesAvx2, kernels::DecodeAvx2},
    {CodecKernel::Avx512, kernels::EncodeLinesAvx512, kernels::DecodeAvx512},
};

bool CanRun(CodecKernel kind) {
    switch (kind) {
    case CodecKernel::Portable: return true;
    case CodecKernel::Avx2: return Processor().avx2;
    case CodecKernel::Avx512: return Processor().avx512bw;
    }
    return false;
}

// The time one kernel takes to encode a sample of bytes and decode it back, at best of a
// few rounds.  The sample is small enough for the cache, so the figure is the kernel's own.
std::chrono::steady_clock::duration RoundTripTime(const Kernel& kernel, const unsigned char* bytes,
                                                  std::size_t lines, char* text, unsigned char* back) {
    const auto start = std::chrono::steady_clock::now();
    kernel.encodeLines(bytes, lines, text);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    kernel.decode(p, p + lines * kernels::LineSpan, back);
    return std::chrono::steady_clock::now() - start;
}

// Of the kernels given, the one that encodes and decodes a sample fastest here.
const Kernel* TimedFastest(const std::vector<const Kernel*>& candidates) {
    if (candidates.size() == 1) return candidates.front();
    // About a millisecond of work for each: long enough for a wide kernel to reach the
    // clock it keeps, short against any run that encodes or decodes a picture.
    constexpr std::size_t Lines = 1024;
    constexpr int Rounds = 12;
    std::vector<char> text(Lines * kernels::LineSpan);
    std::vector<unsigned char> bytes(Lines * kernels::BytesPerLine), back(DecodedCapacity(text.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    std::vector<std::chrono::steady_clock::duration> best(candidates.size(), std::chrono::steady_clock::duration::max());
    // Rounds alternate between the kernels, so that a slow moment of the machine falls on
    // all of them alike.
    for (int round = 0; round < Rounds; ++round)
        for (std::size_t k = 0; k < candidates.size(); ++k)
            best[k] = std::min(best[k], RoundTripTime(*candidates[k], bytes.data(), Lines, text.data(), back.data()));
    return candidates[static_cast<std::size_t>(std::min_element(best.begin(), best.end()) - best.begin())];
}

// The kernel to run: the vector kernel that is fastest on this very processor, timed once.
// Which of AVX2 and AVX-512 wins depends on the model (on some, 512-bit work lowers the
// clock), so no rule by feature picks right everywhere.  The portable kernel runs only
// where no vector kernel can, since every vector kernel beats it.
const Kernel* Fastest() {
    std::vector<const Kernel*> vector;
    for (const Kernel& k : Kernels)
        if (k.kind != CodecKernel::Portable && CanRun(k.kind)) vector.push_back(&k);
    return vector.empty() ? &Kernels[0] : TimedFastest(vector);
}

// The kernel that the codec's own calls run, chosen at their first use (on whichever
// thread) and never changed.
const Kernel& Chosen() {
    static const Kernel* const chosen = Fastest();
    return *chosen;
}

// The kernel of that kind, which this processor must be able to run.
const Kernel& KernelOf(CodecKernel kind) {
    for (const Kernel& k : Kernels)
        if (k.kind == kind && CanRun(kind)) return k;
    std::abort();
}


inline std::uint32_t SymbolValue(unsigned char c) { return Decode.at[3][c]; }

}  // namespace

std::size_t EncodedLength(std::size_t n) {
    std::size_t groups = n / 3, lines = groups / GroupsPerLine;
    return groups * 4 + lines * 2 + 2 + (n % 3 ? 4 : 0);
}

namespace {

void EncodeBytesBy(const Kernel& kernel, const unsigned char* in, std::size_t n, char* out) {
    std::size_t lines = n / BytesPerLine;
    kernel.encodeLines(in, lines, out);
    in += lines * BytesPerLine;
    out += lines * (SymbolsPerLine + 2);
    // The rest, under a line, goes through the kernel as one line padded with zero
    // bytes: zeros give the last group's symbols exactly as the rule says, up to its pads.
    std::size_t rest = n % BytesPerLine, full = rest / 3 * 4;
    unsigned char bytes[BytesPerLine] = {};
    char symbols[SymbolsPerLine + 2];
    if (rest) std::memcpy(bytes, in, rest);  // an empty picture may have no bytes at all
    kernel.encodeLines(bytes, 1, symbols);
    std::memcpy(out, symbols, full);
    out += full;
    *out++ = '\r';
    *out++ = '\n';
    if (rest % 3 == 0) return;
    std::memcpy(out, symbols + full, 4);
    out[3] = '=';
    if (rest % 3 == 1) out[2] = '=';
}

}  // namespace

namespace kernels {

namespace {

// Two groups, the top 48 of bits, into eight symbols.
inline void EncodeTwoGroups(std::uint64_t bits, char* out) {
    std::uint64_t word = std::uint64_t{Pairs.pair[bits >> 52]} | std::uint64_t{Pairs.pair[(bits >> 40) & 0xFFF]} << 16 |
                         std::uint64_t{Pairs.pair[(bits >> 28) & 0xFFF]} << 32 |
                         std::uint64_t{Pairs.pair[(bits >> 16) & 0xFFF]} << 48;
    std::memcpy(out, &word, 8);
}

}  // namespace

void EncodeLinesPortable(const unsigned char* in, std::size_t lines, char* out) {
    for (std::size_t line = 0; line < lines; ++line) {
        for (std::size_t g = 0; g < GroupsPerLine - 2; g += 2, in += 6, out += 8)
            EncodeTwoGroups(LoadBigEndian64(in), out);
        // The line's last two groups come from the eight bytes that end with them.
        EncodeTwoGroups(LoadBigEndian64(in - 2) << 16, out);
        in += 6;
        out += 8;
        *out++ = '\r';
        *out++ = '\n';
    }
}

namespace {

// Eight symbols into six bytes; false, with nothing written, when any is no symbol.
inline bool DecodeEight(const unsigned char* p, unsigned char* o) {
    std::uint32_t a = Decode.at[0][p[0]] | Decode.at[1][p[1]] | Decode.at[2][p[2]] | Decode.at[3][p[3]];
    std::uint32_t b = Decode.at[0][p[4]] | Decode.at[1][p[5]] | Decode.at[2][p[6]] | Decode.at[3][p[7]];
    if ((a | b) & Invalid) return false;
    // Six bytes in one store; the caller's buffer has room for the two after them.
    std::uint64_t word = __builtin_bswap64(std::uint64_t{a} << 40 | std::uint64_t{b} << 16);
    std::memcpy(o, &word, 8);
    return true;
}

inline bool DecodeLinePortable(const unsigned char* p, unsigned char* o) {
    for (std::size_t i = 0; i < SymbolsPerLine; i += 8, p += 8, o += 6)
        if (!DecodeEight(p, o)) return false;
    return true;
}

}  // namespace

Decoded DecodePortable(const unsigned char* p, const unsigned char* end, unsigned char* o) {
    const unsigned char* start = p;
    unsigned char* out = o;
    while (end - p >= kernels::LineSpan && DecodeLinePortable(p, o)) {
        o += BytesPerLine;
        std::size_t lineBreak = LineBreakAt(p + SymbolsPerLine);
        p += SymbolsPerLine + lineBreak;
        if (!lineBreak) break;
    }
    while (end - p >= 8 && DecodeEight(p, o)) {
        p += 8;
        o += 6;
    }
    return {static_cast<std::size_t>(p - start), static_cast<std::size_t>(o - out)};
}

}  // namespace kernels

namespace {

std::string EncodeTextBy(const Kernel& kernel, std::string_view bytes) {
    std::string text(EncodedLength(bytes.size()), '\0');
    EncodeBytesBy(kernel, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text.data());
    return text;
}

DecodeWalk DecodeBytesWalkBy(const Kernel& kernel, const char* text, std::size_t length, unsigned char* out) {
    const auto* start = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* p = start;
    const unsigned char* end = p + length;
    const unsigned char* stop = end;
    unsigned char* o = out;
    std::uint32_t store = 0;
    unsigned pending = 0;
    for (;;) {
        // Whole groups of four symbols while the bit store is empty: the common case.
        if (pending == 0) {
            for (auto decode : {kernel.decode, kernels::DecodePortable}) {
                kernels::Decoded done = decode(p, end, o);
                p += done.read;
                o += done.written;
            }
            while (end - p >= 4) {
                std::uint32_t bits = Decode.at[0][p[0]] | Decode.at[1][p[1]] | Decode.at[2][p[2]] | Decode.at[3][p[3]];
                if (bits & Invalid) break;
                o[0] = static_cast<unsigned char>(bits >> 16);
                o[1] = static_cast<unsigned char>(bits >> 8);
                o[2] = static_cast<unsigned char>(bits);
                o += 3;
                p += 4;
            }
        }
        // One code unit at a time: white space, the end of the text, a split group.
        if (p == end) break;
        unsigned char c = *p++;
        if (IsSkipped(c)) continue;
        std::uint32_t v = SymbolValue(c);
        if (v & Invalid) {  // the pad, a NUL or any other non-symbol ends the walk
            stop = p - 1;
            break;
        }
        store = store << 6 | v;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            *o++ = static_cast<unsigned char>(store >> pending);
        }
    }
    return {static_cast<std::size_t>(stop - start), static_cast<std::size_t>(o - out)};
}

std::string DecodeTextBy(const Kernel& kernel, std::string_view text) {
    std::string bytes(DecodedCapacity(text.size()), '\0');
    bytes.resize(DecodeBytesWalkBy(kernel, text.data(), text.size(), reinterpret_cast<unsigned char*>(bytes.data()))
                     .written);
    return bytes;
}

// Where a walk over the whole of text stops (text.size() when it goes through), found by
// decoding piece by piece, which finds the same stop as one walk (every code unit is
// tested in turn, whatever group it falls in), with the kernels' speed and a small
// buffer.  Pieces of whole lines keep the encoder's layout lined up with the kernels.
std::size_t WalkStop(const Kernel& kernel, std::string_view text) {
    constexpr std::size_t Piece = 256 * kernels::LineSpan;
    unsigned char out[Piece / 4 * 3 + 32];  // DecodedCapacity(Piece)
    for (std::size_t at = 0; at < text.size(); at += Piece) {
        std::size_t n = std::min(Piece, text.size() - at);
        DecodeWalk walk = DecodeBytesWalkBy(kernel, text.data() + at, n, out);
        if (walk.stop < n) return at + walk.stop;
    }
    return text.size();
}

bool IsDamagedBy(const Kernel& kernel, std::string_view text) { return StopsEarly(text, WalkStop(kernel, text)); }

PictureTextScan ScanBy(const Kernel& kernel, std::string_view text) {
    const std::size_t stop = WalkStop(kernel, text);
    // Every code unit before the stop is a symbol or white space; each symbol holds 6 bits.
    const std::size_t symbols = stop - WhiteSpaceCount(text.data(), stop);
    return {symbols * 6 / 8, StopsEarly(text, stop)};
}

}  // namespace

void EncodeBytes(const unsigned char* in, std::size_t n, char* out) { EncodeBytesBy(Chosen(), in, n, out); }

std::vector<CodecKernel> AvailableCodecKernels() {
    std::vector<CodecKernel> kinds;
    for (const Kernel& k : Kernels)
        if (CanRun(k.kind)) kinds.push_back(k.kind);
    return kinds;
}

CodecKernel ChosenCodecKernel() { return Chosen().kind; }

CodecKernel TimedFastestCodecKernel(const std::vector<CodecKernel>& candidates) {
    std::vector<const Kernel*> kernels;
    for (CodecKernel kind : candidates) kernels.push_back(&KernelOf(kind));
    if (kernels.empty()) std::abort();
    return TimedFastest(kernels)->kind;
}

const char* CodecKernelName(CodecKernel kind) {
    switch (kind) {
    case CodecKernel::Portable: return "portable";
    case CodecKernel::Avx2: return "AVX2";
    case CodecKernel::Avx512: return "AVX-512";
    }
    return "?";
}

std::string EncodeText(std::string_view bytes) { return EncodeTextBy(Chosen(), bytes); }

std::size_t DecodedCapacity(std::size_t length) { return length / 4 * 3 + 32; }

std::size_t DecodeBytes(const char* text, std::size_t length, unsigned char* out) {
    return DecodeBytesWalkBy(Chosen(), text, length, out).written;
}

DecodeWalk DecodeBytesWalk(const char* text, std::size_t length, unsigned char* out) {
    return DecodeBytesWalkBy(Chosen(), text, length, out);
}

bool StopsEarly(std::string_view text, std::size_t stop) {
    if (stop >= text.size()) return false;
    if (text[stop] != '=') return true;
    for (std::size_t i = stop; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c != '=' && !IsSkipped(c)) return true;
    }
    return false;
}

bool IsDamagedPictureText(std::string_view text) { return IsDamagedBy(Chosen(), text); }

std::string DecodeText(std::string_view text) { return DecodeTextBy(Chosen(), text); }

void EncodeBytesWith(CodecKernel kernel, const unsigned char* data, std::size_t n, char* out) {
    EncodeBytesBy(KernelOf(kernel), data, n, out);
}

std::string EncodeTextWith(CodecKernel kernel, std::string_view bytes) { return EncodeTextBy(KernelOf(kernel), bytes); }

DecodeWalk DecodeBytesWalkWith(CodecKernel kernel, const char* text, std::size_t length, unsigned char* out) {
    return DecodeBytesWalkBy(KernelOf(kernel), text, length, out);
}

std::size_t DecodeBytesWith(CodecKernel kernel, const char* text, std::size_t length, unsigned char* out) {
    return DecodeBytesWalkBy(KernelOf(kernel), text, length, out).written;
}

std::string DecodeTextWith(CodecKernel kernel, std::string_view text) { return DecodeTextBy(KernelOf(kernel), text); }

bool IsDamagedPictureTextWith(CodecKernel kernel, std::string_view text) {
    return IsDamagedBy(KernelOf(kernel), text);
}

std::size_t DecodedSize(std::string_view text) { return ScanBy(Chosen(), text).bytes; }

PictureTextScan ScanPictureText(std::string_view text) { return ScanBy(Chosen(), text); }

namespace {

// The sum of the eight bytes of x.
std::size_t SumOfBytes(std::uint64_t x) {
    x = (x & 0x00FF00FF00FF00FFu) + ((x >> 8) & 0x00FF00FF00FF00FFu);
    return static_cast<std::size_t>((x * 0x0001000100010001u) >> 48);
}

}  // namespace

std::size_t WhiteSpaceCount(const char* text, std::size_t n) {
    // Sixteen bytes at a time, each lane counting in a byte of its own; the lanes are
    // summed before one could pass 255.
    using Bytes = unsigned char __attribute__((vector_size(16)));
    std::size_t white = 0, i = 0;
    while (n - i >= sizeof(Bytes)) {
        Bytes counts = {};
        const std::size_t end = i + std::min<std::size_t>((n - i) / sizeof(Bytes), 255) * sizeof(Bytes);
        for (; i < end; i += sizeof(Bytes)) {
            Bytes c;
            std::memcpy(&c, text + i, sizeof c);
            counts -= reinterpret_cast<Bytes>((c == '\n') | (c == '\r') | (c == ' ') | (c == '\t'));
        }
        std::uint64_t half[2];
        std::memcpy(half, &counts, sizeof half);
        white += SumOfBytes(half[0]) + SumOfBytes(half[1]);
    }
    for (; i < n; ++i) {
        const char c = text[i];
        white += (c == '\n') + (c == '\r') + (c == ' ') + (c == '\t');
    }
    return white;
}

}  // namespace tessera
