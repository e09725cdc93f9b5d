// Picture text: how a picture file travels inside a binary element.  Base64 over the
// alphabet A-Z a-z 0-9 + * (the last symbol is '*', not '/'), "=" as pad, lines of 72
// symbols ended by CR LF, one more CR LF after the last full group, then the last group
// of a length that is not a multiple of three.
#pragma once

#include "AtomicBatch.h"
#include "AtomicFile.h"
#include "TextBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

// Files of this size or more are not encoded.
inline constexpr std::uint64_t MaxPictureBytes = std::uint64_t{1} << 32;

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
// The number of bytes that text decodes to, without decoding it.
std::size_t DecodedSize(std::string_view text);

// Reads the regular file at path (relative names against dirfd; an absolute path as it
// stands) and gives its picture text.  False, with text untouched and errno telling why
// (as ReadRegularFile does; ENOMEM when memory ran out), when the file cannot be opened
// or read, is no regular file (a FIFO or device is never waited on), or has
// MaxPictureBytes or more.
bool EncodeFileToText(int dirfd, const std::string& path, TextBuffer& text);
// Reads the whole open picture file fd into bytes (grown as needed) and gives its size
// in size.  Gives 0, or an errno value: EFBIG when it has MaxPictureBytes or more, EIO
// when it ends before its size, ENOMEM.
int ReadOpenPicture(int fd, ScratchBuffer& bytes, std::size_t& size);
bool EncodeFileToText(int dirfd, const std::string& path, std::string& text);
// The same against the working directory.
bool EncodeFileToText(const std::string& path, std::string& text);

// Decodes text into the file `name`, one path component in the folder dirfd.  The file
// is written under a temporary name and renamed into place, so a failure leaves an
// existing file of that name as it was.  False when the file could not be written.
bool DecodeTextToFile(int dirfd, const std::string& name, const char* text, std::size_t length);
// Working memory that decoding keeps from one picture to the next, so that a run over
// many pictures does not take fresh memory from the system for each one.
struct DecodeScratch {
    std::unique_ptr<unsigned char[]> data;
    std::size_t capacity = 0;
};
// What decoding a picture text gave: its bytes, and whether the text stopped decoding
// before its end (StopsEarly), so that the file holds only the bytes before the stop.
struct DecodedText {
    std::size_t bytes = 0;
    bool damaged = false;
};
// The same, flushing the file to disk before it takes the name when flush says so, and
// telling in decoded what was written; decoded is untouched when no file was.
bool DecodeTextToFile(int dirfd, const std::string& name, const char* text, std::size_t length, DecodeScratch& scratch,
                      AtomicFile::Flush flush, DecodedText& decoded);
// The same through batch: the file waits there to be flushed with the others, and done
// tells whether it took its name.  False, with done never called, when it could not be
// written.
bool DecodeTextToFile(int dirfd, const std::string& name, const char* text, std::size_t length, DecodeScratch& scratch,
                      AtomicBatch& batch, AtomicBatch::Done done, DecodedText& decoded);
// The same for a path against the working directory.
bool DecodeTextToFile(const std::string& path, const char* text, std::size_t length);

// The inner loops that the codec runs: portable ones, or vector ones on processors that
// have the instructions.  All give the same text and bytes.
enum class CodecKernel { Portable, Avx2, Avx512 };
// The kernels that this processor can run, the portable one first and the fastest last.
std::vector<CodecKernel> AvailableCodecKernels();
// Makes the codec run kernel from now on (the one expected to be fastest on this
// processor is chosen at start); false, with nothing changed, when it cannot run it.
bool UseCodecKernel(CodecKernel kernel);
CodecKernel ActiveCodecKernel();
const char* CodecKernelName(CodecKernel kernel);

}  // namespace tessera
