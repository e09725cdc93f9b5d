// How a document is read: the options that a load takes and that the document keeps for
// what it does later (its saves, and the pictures put into it).  A document in an
// encoding that keeps ASCII as it is has its large runs of picture text lifted out before
// libxml2 parses the rest (the skeleton), and keeps them outside its tree; any other
// document, and any that the lifted reading has a doubt about, is parsed as it stands
// (the plain road).  Both roads give the same results; tests and fuzzers choose the road
// and the sizes to show it.  The defaults are what the programs read with.
#pragma once

#include <cstddef>

namespace tessera {

// The ways a document can be read.
enum class ReadRoad {
    Lifted,  // lift runs of picture text out where the document allows it (the default)
    Plain,   // parse every document as it stands
};

struct ReadOptions {
    ReadRoad road = ReadRoad::Lifted;
    // The shortest run of picture text that is lifted out.  Tests and fuzzers set a few
    // bytes, so that their small documents take the lifted road too.
    std::size_t liftThreshold = 1024;
    // The longest text that the document's tree can hold and write: libxml2 measures texts
    // in an int.  A picture whose text would be longer stays outside the tree; a document
    // whose saved form cannot take it there (UTF-16, UCS-4, EBCDIC) is not saved.  Tests
    // set a few bytes.
    std::size_t treeTextLimit = 2147483647;  // INT_MAX
    // Whether the kernel is asked to tell of each write to the document's file, from its
    // load and from each save on.  Without, as when the kernel's limits give no watch, the
    // file's size and times and the runs' checksums alone tell of a write.
    bool watchWrites = true;
};

}  // namespace tessera
