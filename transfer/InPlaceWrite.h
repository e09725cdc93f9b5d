// Rewriting a file under its own inode, for a document that a rename would change: one
// with other hard links, another user's file, or one whose folder forbids replacing it.
// The inode keeps its owner, rights, extended attributes and links as they are.
#pragma once

#include <functional>
#include <string>

namespace tessera {

// Writes the regular file `name` in the folder dirfd afresh with what write(fd) writes.
// Before the file is touched, the new content is complete in a scratch file, a copy of
// the old content is written and flushed (both beside the file when its folder may be
// written, else in $TMPDIR or /tmp), and room for the new content is reserved in the
// file where the file system can reserve it; a failure up to there leaves the file as it
// was.  A write into the file that fails part way puts the old content back.  SIGINT,
// SIGTERM and SIGHUP wait until the file is whole again.  With flush the file is on the
// disk before the call returns.  Gives 0 or an errno value.  Only when putting the old
// content back fails too does the copy stay, as a temporary file, for the user.
int WriteInPlace(int dirfd, const std::string& name, bool flush, const std::function<int(int fd)>& write);

}  // namespace tessera
