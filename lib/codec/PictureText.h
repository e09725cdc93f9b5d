// Picture text: how a picture file travels inside a binary element.  Base64 over the
// alphabet A-Z a-z 0-9 + * (the last symbol is '*', not '/'), "=" as pad, lines of 72
// symbols ended by CR LF, one more CR LF after the last full group, then the last group
// of a length that is not a multiple of three.
#pragma once


#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

// The length of the picture text of n bytes (without the terminating NUL).
std::size_t EncodedLength(std::size_t n);
// Writes the picture text of the n bytes at data to out, which holds EncodedLength(n).
void EncodeBytes(const unsigned char* data, std::size_t n, char* out);
// The picture text of bytes.
std::string EncodeText(std::string_view bytes);

// Decodes picture text into out, which holds at least DecodedCapacity(length) bytes,
// and gives the number of bytes written.  Tab, LF, CR and space are skipped; the walk
// ends at the first pad or other non-symbol (any byte of 0x80 and above included); bits
// that do not make a whole byte by then are dropped.
std::size_t DecodeBytes(const char* text, std::size_t length, unsigned char* out);
// Where a decoding walk ended: stop is the offset of the code unit that ended it (length
// when it went through the whole text), written the number of bytes it gave.
struct DecodeWalk {
    std::size_t stop = 0;
    std::size_t written = 0;
};
// DecodeBytes that also tells where the walk stopped.
DecodeWalk DecodeBytesWalk(const char* text, std::size_t length, unsigned char* out);
// Whether a walk that ended at stop left part of text undecoded: true when it stopped
// before the end at anything but a pad that only pads and white space follow.
bool StopsEarly(std::string_view text, std::size_t stop);
// Whether text stops decoding before its end (as StopsEarly says), found at the
// decoder's speed in a little working memory of its own.
bool IsDamagedPictureText(std::string_view text);
// The room that decoding length bytes of text may need.
std::size_t DecodedCapacity(std::size_t length);
// The bytes that text decodes to.
std::string DecodeText(std::string_view text);
// The number of bytes that text decodes to, without keeping them.
std::size_t DecodedSize(std::string_view text);
// What decoding text gives, learned in one pass of the decoder over it: the number of
// bytes (DecodedSize) and whether it stops early (IsDamagedPictureText).
struct PictureTextScan {
    std::size_t bytes = 0;
    bool damaged = false;
};
PictureTextScan ScanPictureText(std::string_view text);
// The white space that decoding passes over among the first n code units of text.
std::size_t WhiteSpaceCount(const char* text, std::size_t n);

// Every call above may be made on several threads at once: the codec runs the inner
// loops (its kernels, codec/PictureTextKernels.h) that it chose for this processor at its
// first use, and never changes them.

}  // namespace tessera
