// Picture files and their picture text: a file read into text, and text decoded into a
// file that takes its name whole or not at all.
#pragma once

#include "fs/AtomicBatch.h"
#include "fs/AtomicFile.h"
#include "fs/TextBuffer.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tessera {

// Reads the regular file at path (relative names against dirfd; an absolute path as it
// stands) and gives its picture text.  False, with text untouched and errno telling why
// (as ReadRegularFile does; ENOMEM when memory ran out), when the file cannot be opened
// or read, is no regular file (a FIFO or device is never waited on), or has
// MaxPictureBytes or more.
bool EncodeFileToText(int dirfd, const std::string& path, TextBuffer& text);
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
// standing, when known, is what stands at the name now.
bool DecodeTextToFile(int dirfd, const std::string& name, const char* text, std::size_t length, DecodeScratch& scratch,
                      AtomicFile::Flush flush, DecodedText& decoded, const NameStatus& standing = {});
// The same through batch: the file waits there to be flushed with the others, and done
// tells whether it took its name.  False, with done never called, when it could not be
// written.
bool DecodeTextToFile(int dirfd, const std::string& name, const char* text, std::size_t length, DecodeScratch& scratch,
                      AtomicBatch& batch, AtomicBatch::Done done, DecodedText& decoded,
                      const NameStatus& standing = {});
// The same for a path against the working directory.
bool DecodeTextToFile(const std::string& path, const char* text, std::size_t length);

}  // namespace tessera
