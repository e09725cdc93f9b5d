// How documents are read, for tests and fuzzers only.  A document in an encoding that
// keeps ASCII as it is has its large runs of picture text lifted out before libxml2
// parses the rest (the skeleton), and keeps them outside its tree; any other document,
// and any that the lifted reading has a doubt about, is parsed as it stands (the plain
// road).  Both roads give the same results; these switches let tests and fuzzers show it.
#pragma once

#include <cstddef>

namespace tessera {

class XmlDocument;

// The ways a document can be read.
enum class ReadRoad {
    Lifted,  // lift runs of picture text out where the document allows it (the default)
    Plain,   // parse every document as it stands
};
// Makes every later load take road.
void SetReadRoad(ReadRoad road);

// The shortest run of picture text that is lifted out: 1024 bytes unless set.  Tests and
// fuzzers set a few bytes, so that their small documents take the lifted road too.  0
// gives the default back.
void SetLiftThreshold(std::size_t bytes);

// The longest text that a document's tree can hold and write: libxml2 measures texts in
// an int.  A picture whose text would be longer stays outside the tree; a document whose
// saved form cannot take it there (UTF-16, UCS-4, EBCDIC) is not saved.  Tests set a few
// bytes; 0 gives the default back.
void SetTreeTextLimit(std::size_t bytes);
std::size_t TreeTextLimit();

// Whether later loads and saves ask the kernel to tell of each write to the document's
// file (the default).  Off, they go without, as when the kernel's limits give no watch:
// the file's size and times and the runs' checksums alone tell of a write then.
void SetWriteWatch(bool on);

// How many texts the document holds outside its tree: runs of picture text lifted out
// of its file, and pictures that are encoded when it is saved.  0 for a document read on
// the plain road with no pictures embedded since.  A read of a lifted text fails, rather
// than give other bytes, once another program has written to the file.
std::size_t OutsideTextCount(const XmlDocument& doc);

}  // namespace tessera
