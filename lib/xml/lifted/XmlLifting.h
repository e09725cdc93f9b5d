// Reading a document with its large runs of picture text lifted out (inside the document
// services only).  One pass over the file finds the runs of picture text between a '>'
// and a '<' and hands libxml2 the rest, the skeleton, with a token in place of each run;
// the tree then holds each run's token as a whole text node, which stands for the run.
#pragma once

#include "xml/lifted/OutsideText.h"
#include "xml/parse/XmlParse.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

// Whether a document saved in this encoding keeps ASCII as the same single bytes and
// means nothing else by them (UTF-8, US-ASCII, ISO-8859-n, windows-125n, and every other
// encoding of one byte a character over ASCII, KOI8-R among them; no encoding named is
// UTF-8): only there may runs be lifted and tokens stand for texts.  False for an
// encoding that the system cannot convert.
bool KeepsAsciiAsItIs(const char* encoding);

// The number of leading bytes at p that may stand in a run of picture text: picture
// text symbols, '/', '=' and white space.
std::size_t PictureTextSpan(const unsigned char* p, std::size_t n);
// PictureTextSpan, taking the checksum of the bytes it counts into crc (Crc32c) and what
// they give the decoder into shape, in the same pass.
std::size_t SummedPictureTextSpan(const unsigned char* p, std::size_t n, std::uint32_t& crc, RunShape& shape);

// A run of picture text that the lifted reading takes out of a document: where it stands
// in the file, its length and the checksum of its bytes (Crc32c).
struct FoundRun {
    std::uint64_t offset = 0, length = 0;
    std::uint32_t crc = 0;
    bool operator==(const FoundRun&) const = default;
};
// The first stage of the lifted reading, alone: the runs of threshold bytes or more in
// the bytes of a document, in order.  A run is what stands between a '>' and the next
// '<' when every byte of it may stand in picture text (PictureTextSpan).
std::vector<FoundRun> FindRuns(std::string_view text, std::size_t threshold);
// Reads the open file from its start with runs of
// threshold bytes and more lifted out into texts, and parses the skeleton.  Nothing when
// the lifted reading has a doubt (the encoding, a parse error, a token anywhere but as a
// whole text node of the tree): the document is then to be parsed as it stands.  A
// document with no run to lift is parsed as it stands here, errors included.
std::optional<Parsed> ParseLifted(const std::string& url, const std::shared_ptr<const SourceFile>& file,
                                  OutsideTexts& texts, std::size_t threshold);

}  // namespace tessera
