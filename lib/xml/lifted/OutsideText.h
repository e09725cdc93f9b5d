// Texts that a document holds outside its tree (inside the document services only).  A
// text node of the tree stands for each: its content is the text's token and its
// _private names the text.  A run of picture text lifted out of the document's file is
// read from that file when it is asked for; a picture embedded since is read from its
// own file and encoded.  Saving writes each text where its token stands.
#pragma once

#include "fs/BufferedWriter.h"
#include "fs/TextBuffer.h"
#include "fs/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace tessera {

// A file that texts are read from: the document as it was opened or last saved.  It
// must not change while they are in use; a file written since gives no text.
class SourceFile {
public:
    // Takes fd over and notes what the file is now; nothing when it cannot be asked.
    // With watchWrites the kernel is asked to tell of each write to the file as well.
    static std::shared_ptr<const SourceFile> Adopt(UniqueFd fd, bool watchWrites);
    SourceFile() = default;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile();
    int fd() const { return m_fd.get(); }
    // 0 while nothing has written to the file since it was noted and, where marked is
    // set (a run lifted from a document as it was loaded), the length bytes from offset
    // still stand between a '>' and a '<'; else ESTALE, or the errno value of a failed
    // read.
    int holdsRun(std::uint64_t offset, std::uint64_t length, bool marked) const;
    // Reads the run of length bytes at offset into out, which holds length + 2 bytes:
    // the run from out + 1.  Gives 0 when the file holds the run as holdsRun tells and
    // the bytes read have the checksum sum (Crc32c), else ESTALE or a failed read's
    // errno value.
    int readRun(std::uint64_t offset, std::uint64_t length, bool marked, std::uint32_t sum, char* out) const;
    // 0 while nothing has written to the file since it was noted, as far as the kernel's
    // notice of writes and the file's size and times tell, else ESTALE or fstat's errno.
    int unwritten() const;

private:
    UniqueFd m_fd;
    struct stat m_noted {};
    int m_watch = -1;              // the kernel's watch of writes to the file, when it has one
    std::uint64_t m_writes = 0;    // the writes it had told of when the file was noted
};

// Working memory that writing texts keeps from one to the next.
struct OutsideScratch {
    ScratchBuffer bytes;  // a picture's bytes, or a piece of a run
    ScratchBuffer text;   // a picture's text
};

// What decoding a run of picture text gives, learned as the lifted reading passes its
// bytes.  A run holds only symbols, white space, '=' and '/', so decoding stops at its
// first '=' or '/': a '/' there, or a symbol or '/' after a '=', leaves text undecoded.
struct RunShape {
    bool known = false;
    std::uint64_t symbols = 0;  // before the stop
    bool stopped = false;       // a '=' or '/' came
    bool damaged = false;
    // Takes the run's next n bytes.
    void take(const unsigned char* p, std::size_t n);
};

class OutsideTexts {
public:
    // Draws a fresh token prefix.  enabled says whether the document's saved form keeps
    // ASCII as it is, so that tokens may stand for texts at all.
    explicit OutsideTexts(bool enabled);
    OutsideTexts(const OutsideTexts&) = delete;
    OutsideTexts& operator=(const OutsideTexts&) = delete;

    bool enabled() const { return m_enabled; }
    std::size_t size() const { return m_texts.size(); }
    // How every token begins: '_', random letters and digits, '_'.  No run of picture
    // text holds a '_', so no token can stand inside one.
    const std::string& prefix() const { return m_prefix; }
    // The token of the text at index: the prefix, the index in decimal, '_'.
    std::string token(std::size_t index) const;
    // The index of the text whose token begins text, and the token's length; nothing
    // when text does not begin with a whole token of a text held here.
    std::optional<std::size_t> tokenAt(std::string_view text, std::size_t& length) const;

    // Notes a run of the file: length bytes from offset, whose checksum (Crc32c) is sum,
    // in which CR may stand for line breaks when foldsLineBreaks (they read as LF).
    // Gives its index.
    std::size_t addRun(std::shared_ptr<const SourceFile> file, std::uint64_t offset, std::uint64_t length,
                       std::uint32_t sum, bool foldsLineBreaks, const RunShape& shape = {});
    // The shape of the run at index as it was noted, while its file is unchanged; false for
    // a picture's text, a run noted without one, or a file written since.
    bool shapeOf(std::size_t index, RunShape& shape) const;
    // The first n code units (at most) of the run at index, in scratch (out views them),
    // as the codec reads them; not checked against the run's checksum, for a look at
    // them only.  Gives 0 or an errno value.
    int readHead(std::size_t index, std::size_t n, std::string& scratch, std::string_view& out) const;
    // Notes a picture file, open for reading, whose picture text is the text, and the
    // path that opens it again.  Up to a quarter of the files that the process may have
    // open are held; beyond that each is closed and opened again when it is read, and
    // then read only while it is the same file, unchanged.  st is what fstat(2) tells of
    // it now.  Gives its index.
    std::size_t addPicture(UniqueFd picture, std::string path, const struct stat& st);
    // Whether the text at index is a picture file's, encoded when it is written (not a run).
    bool isPicture(std::size_t index) const { return index < m_texts.size() && !m_texts[index].file; }
    // Lets go of the text's file: its node is freed.
    void release(std::size_t index) noexcept;

    // The text at index, in scratch (out views it): as the tree would hold it, or for
    // the codec, in which CR LF may stand for LF.  Gives 0 or an errno value.
    int read(std::size_t index, bool forCodec, std::string& scratch, std::string_view& out) const;
    // Writes the text at index as the saved document holds it, and gives the checksum
    // (Crc32c) of the bytes written through sum.  Gives 0 or an errno value; ESTALE when
    // a run's bytes are not the ones it was noted with.
    int write(std::size_t index, BufferedWriter& out, OutsideScratch& scratch, std::uint32_t& sum) const;

    // Where a save wrote a text: length bytes at offset of the saved file, with their checksum.
    struct Written {
        std::size_t index;
        std::uint64_t offset, length;
        std::uint32_t sum;
    };
    // Makes the texts that a save wrote read from the saved file from now on.
    void adopt(const std::shared_ptr<const SourceFile>& saved, const std::vector<Written>& written);

private:
    struct Text {
        std::shared_ptr<const SourceFile> file;  // a run's
        UniqueFd picture;                        // a picture's
        std::uint64_t offset = 0, length = 0;
        std::uint32_t sum = 0;  // a run's checksum: what its bytes were when lifted or written
        bool folds = false;     // CR may stand for line breaks
        bool marked = false;  // lifted at loading: markup stands around it
        RunShape shape;       // what decoding it gives, where that was learned
        std::string path;     // a picture's, to open it again when it is not held
        struct stat noted {};  // and what the file was then
    };
    // The picture's file, held or opened again into reopened; -1 with errno set.  Where
    // it was opened again, seen holds what fstat(2) told of it and is set to point there.
    int pictureFile(const Text& t, UniqueFd& reopened, struct stat& now, const struct stat*& seen) const;
    int readRun(const Text& t, bool forCodec, std::string& scratch, std::string_view& out) const;
    // Copies the run into out, as write does.
    int copyRun(const Text& t, BufferedWriter& out, OutsideScratch& scratch, std::uint32_t& sum) const;

    bool m_enabled;
    std::size_t m_holdable;  // pictures that may be held open
    std::size_t m_held = 0;  // pictures held open
    std::string m_prefix;
    std::vector<Text> m_texts;
};

// What the document services keep in a libxml2 document's _private: the texts that its
// tree stands for, first in a structure of their own (XmlDocument's) that holds more.
struct TreeState {
    OutsideTexts* outside = nullptr;
};
// The outside texts of the document; nullptr for a document of no tree state.
OutsideTexts* OutsideTextsOf(const _xmlDoc* doc);

// The outside text that a text node stands for, with its index; nothing for a node that
// holds its own text.
OutsideTexts* OutsideTextOf(const _xmlNode* node, std::size_t& index);
// Marks a text node as standing for the text at index of its document's texts.
void MarkOutside(_xmlNode* node, std::size_t index);
// Lets go of the files of every outside text below node (node included): it is freed.
void ReleaseOutside(_xmlNode* node) noexcept;

}  // namespace tessera
