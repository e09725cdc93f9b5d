// How documents are read, for tests and fuzzers only.  A document in an encoding that
// keeps ASCII as it is has its large runs of picture text lifted out before libxml2
// parses the rest (the skeleton), and keeps them outside its tree; any other document,
// and any that the lifted reading has a doubt about, is parsed as it stands (the plain
// road).  Both roads give the same results; these switches let tests and fuzzers show it.
#pragma once

#include "xml/lifted/OutsideText.h"
#include "xml/lifted/XmlLifting.h"

#include <cstddef>

namespace tessera {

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
// The road that loads take, and the shortest run they lift.
ReadRoad CurrentReadRoad();
std::size_t LiftThreshold();
// SetWriteWatch (xml/lifted/OutsideText.h) turns the kernel's watch of documents off and on.


}  // namespace tessera
