#include "commands/PictureFile.h"

#include "codec/PictureText.h"
#include "fs/FileSystem.h"
#include "fs/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <new>

namespace tessera {
namespace {

// EncodeFileToText's work; gives 0 or an errno value.
int EncodeFile(int dirfd, const std::string& path, TextBuffer& text) {
    ByteBuffer bytes;
    if (int err = ReadRegularFile(dirfd, path, bytes, MaxPictureBytes)) return err;
    TextBuffer encoded = TextBuffer::Allocate(EncodedLength(bytes.size));
    if (!encoded) return ENOMEM;
    EncodeBytes(bytes.data.get(), bytes.size, encoded.data());
    text = std::move(encoded);
    return 0;
}

}  // namespace

bool EncodeFileToText(int dirfd, const std::string& path, TextBuffer& text) {
    // errno is set once the work's buffers are freed, so that nothing clears it after.
    int err = EncodeFile(dirfd, path, text);
    errno = err;
    return err == 0;
}

bool EncodeFileToText(int dirfd, const std::string& path, std::string& text) {
    TextBuffer encoded;
    if (!EncodeFileToText(dirfd, path, encoded)) return false;
    text.assign(encoded.view());
    return true;
}

bool EncodeFileToText(const std::string& path, std::string& text) { return EncodeFileToText(AT_FDCWD, path, text); }

namespace {

// Decodes text into scratch and writes it out through put, which writes the file with the
// writer it is given and gives 0 or an errno value.
bool DecodeThrough(const char* text, std::size_t length, DecodeScratch& scratch, DecodedText& decoded,
                   const std::function<int(const AtomicFile::Writer&)>& put) {
    if (!text) length = 0;
    std::size_t capacity = DecodedCapacity(length);
    if (scratch.capacity < capacity) {
        scratch.data.reset(new (std::nothrow) unsigned char[capacity]);
        scratch.capacity = scratch.data ? capacity : 0;
        if (!scratch.data) {
            errno = ENOMEM;
            return false;
        }
    }
    DecodeWalk walk = DecodeBytesWalk(text, length, scratch.data.get());
    // errno tells the caller why, as the picture's line does.
    if (int err = put([&](int fd) { return WriteAll(fd, scratch.data.get(), walk.written); }); err != 0) {
        errno = err;
        return false;
    }
    decoded.bytes = walk.written;
    decoded.damaged = StopsEarly(std::string_view(text ? text : "", length), walk.stop);
    return true;
}

}  // namespace

bool DecodeTextToFile(int dirfd, const std::string& name, const char* text, std::size_t length, DecodeScratch& scratch,
                      AtomicFile::Flush flush, DecodedText& decoded, const NameStatus& standing) {
    // A failed write still leaves the old file, and the rename makes the new one whole;
    // the flush is for pictures whose document is about to stop holding them.
    return DecodeThrough(text, length, scratch, decoded, [&](const AtomicFile::Writer& write) {
        return AtomicFile::Replace(dirfd, name, flush, write, standing);
    });
}

bool DecodeTextToFile(int dirfd, const std::string& name, const char* text, std::size_t length, DecodeScratch& scratch,
                      AtomicBatch& batch, AtomicBatch::Done done, DecodedText& decoded,
                      const NameStatus& standing) {
    return DecodeThrough(text, length, scratch, decoded, [&](const AtomicFile::Writer& write) {
        return batch.add(dirfd, name, write, std::move(done), standing);
    });
}

bool DecodeTextToFile(int dirfd, const std::string& name, const char* text, std::size_t length) {
    DecodeScratch scratch;
    DecodedText decoded;
    // A picture is no user's only copy here (its document holds it), so it is not flushed.
    return DecodeTextToFile(dirfd, name, text, length, scratch, AtomicFile::Flush::No, decoded);
}

bool DecodeTextToFile(const std::string& path, const char* text, std::size_t length) {
    auto [folder, name] = SplitPath(path);
    UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return dir && DecodeTextToFile(dir.get(), name, text, length);
}

}  // namespace tessera
