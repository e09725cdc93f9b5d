// Rewriting a file under its own inode, for a document that a rename would change: one
// with other hard links, another user's file, or one whose folder forbids replacing it.
// The inode keeps its owner, rights, extended attributes and links as they are.
#pragma once

#include "fs/AtomicFile.h"

#include <functional>
#include <string>
#include <vector>

namespace tessera {

// Replaces the file `name` in the folder dirfd as AtomicFile::Replace does, for a user's
// document, which keeps everything set on it: besides rights and owner its extended
// attributes (ACLs among them).  Where the replaced file could not
// keep all that, has other hard links, or the folder forbids the rename (no write
// right, or sticky and neither file nor folder ours), it is written in place instead
// (WriteInPlace).  Gives 0 or an errno value; EACCES for a read-only file.
int ReplaceDocument(int dirfd, const std::string& name, AtomicFile::Flush flush, const AtomicFile::Writer& write);

// Writes the regular file `name` in the folder dirfd afresh with what write(fd) writes.
// Before the file is touched, the new content is complete in a scratch file
// ".NAME.tessera-new-*.tmp", a copy of the old content is written, flushed and only then
// named ".NAME.tessera-old-*.tmp" (both beside the file when its folder may be written,
// else in $TMPDIR or /tmp; NAME is the file's name, cut to 128 bytes), and room for the
// new content is reserved in the file where the file system can reserve it; a failure up
// to there leaves the file as it was.  A write into the file that fails part way puts
// the old content back.  SIGINT, SIGTERM and SIGHUP wait until the file is whole again.
// With flush the file is on the disk before the call returns.  Gives 0 or an errno
// value.  Both scratch files go when the call returns, the old copy first; it stays for
// the user only when putting the old content back fails too, or when the process is
// killed or the power fails meanwhile.
int WriteInPlace(int dirfd, const std::string& name, bool flush, const std::function<int(int fd)>& write);

// The old copies (".NAME.tessera-old-N.tmp", each whole) that in-place writes of the file
// at path left beside it when they were cut short, as paths, in the order of N; a link is
// followed to the file it names, which is the one a save writes.  Each of the names that
// a write gives its copy (OldCopyNames) is asked for, so that a folder of many files is
// not listed for each document opened: a copy named at random, as a write names it once
// all of those are taken, is not found.
std::vector<std::string> OldCopiesBeside(const std::string& path);
inline constexpr unsigned OldCopyNames = 16;

}  // namespace tessera
