// The inner loops of the picture text codec, one set for each kind of processor.  Each
// works on whole lines (encoding) or whole blocks of symbols (decoding); the layout
// rules around them stay in PictureText.cpp.  For the tests and benchmarks that compare
// them, the codec's calls with the kernel given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

struct DecodeWalk;  // codec/PictureText.h

// The inner loops that the codec runs: portable ones, or vector ones on processors that
// have the instructions.  All give the same text and bytes.
enum class CodecKernel { Portable, Avx2, Avx512 };
// The kernels that this processor can run, the portable one first and the fastest last.
std::vector<CodecKernel> AvailableCodecKernels();
// The kernel that the codec's own calls run: the vector kernel timed fastest on this
// processor at the codec's first use (the portable one where none can run).
CodecKernel ChosenCodecKernel();
// The way that choice is made, over the candidates given (at least one, each available):
// the one that encodes and decodes a sample fastest, timed now.
CodecKernel TimedFastestCodecKernel(const std::vector<CodecKernel>& candidates);
const char* CodecKernelName(CodecKernel kernel);

// The calls of codec/PictureText.h of those names, run with kernel, which must be one
// that AvailableCodecKernels gives (the process ends otherwise).
void EncodeBytesWith(CodecKernel kernel, const unsigned char* data, std::size_t n, char* out);
std::string EncodeTextWith(CodecKernel kernel, std::string_view bytes);
DecodeWalk DecodeBytesWalkWith(CodecKernel kernel, const char* text, std::size_t length, unsigned char* out);
std::size_t DecodeBytesWith(CodecKernel kernel, const char* text, std::size_t length, unsigned char* out);
std::string DecodeTextWith(CodecKernel kernel, std::string_view text);
bool IsDamagedPictureTextWith(CodecKernel kernel, std::string_view text);

}  // namespace tessera

namespace tessera::kernels {

inline constexpr std::size_t BytesPerLine = 54;    // 18 groups
inline constexpr std::size_t SymbolsPerLine = 72;  // followed by CR LF
// The room a decoding kernel needs from a line's start: its symbols and a CR LF.
inline constexpr std::ptrdiff_t LineSpan = SymbolsPerLine + 2;

// Encodes `lines` whole lines, each into 72 symbols and CR LF.  Reads nothing past the
// last line, so the lines may end where the caller's memory ends.
using EncodeLinesFn = void (*)(const unsigned char* in, std::size_t lines, char* out);
// What a decoding kernel got through: code units read, bytes written.
struct Decoded {
    std::size_t read = 0;
    std::size_t written = 0;
};
// Decodes from p into o while the text is whole lines of 72 symbols ended by CR LF or
// LF, or blocks of nothing but symbols; stops where anything else begins, or near end,
// always after a whole number of groups.  Reads nothing at or past end; writes no further
// from o than DecodedCapacity(end - p) bytes.
using DecodeFn = Decoded (*)(const unsigned char* p, const unsigned char* end, unsigned char* o);

// The length of the line break at p: 2 for CR LF, 1 for LF, 0 for none.  Reads p[1].
inline std::size_t LineBreakAt(const unsigned char* p) {
    return p[0] == '\n' ? 1 : p[0] == '\r' && p[1] == '\n' ? 2 : 0;
}

void EncodeLinesPortable(const unsigned char* in, std::size_t lines, char* out);
Decoded DecodePortable(const unsigned char* p, const unsigned char* end, unsigned char* o);
void EncodeLinesAvx2(const unsigned char* in, std::size_t lines, char* out);
Decoded DecodeAvx2(const unsigned char* p, const unsigned char* end, unsigned char* o);
void EncodeLinesAvx512(const unsigned char* in, std::size_t lines, char* out);
Decoded DecodeAvx512(const unsigned char* p, const unsigned char* end, unsigned char* o);


}  // namespace tessera::kernels
