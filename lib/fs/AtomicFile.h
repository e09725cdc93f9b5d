// A file that replaces its final name only once it is complete: it is written under a
// temporary name in the same folder, flushed to disk and renamed over the final name.
// A failed or abandoned write leaves the final name as it was and removes the temporary.
#pragma once

#include "fs/NameStatus.h"
#include "fs/SignalHold.h"
#include "fs/UniqueFd.h"

#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace tessera {

class AtomicFile {
public:
    // Writes the file `name`, one path component in the folder dirfd, through write(fd),
    // which gives 0 or an errno value.  What stood under the name (a regular file, whose
    // rights and owner the new one keeps, or a link, which is replaced and not followed)
    // is replaced only when everything succeeded.  Gives 0 or an errno value: EISDIR for
    // a folder, EACCES for a file whose rights forbid writing it.  With Flush::Yes the data
    // and then the folder's new entry are on the disk before Replace returns (for a user's
    // only copy of a document).
    enum class Flush { No, Yes };
    using Writer = std::function<int(int fd)>;
    // standing, when known, is what stands at the name now, so that it is not asked again.
    static int Replace(int dirfd, const std::string& name, Flush flush, const Writer& write,
                       const NameStatus& standing = {});

    // How many temporary files of one process an ending signal is sure to remove; those
    // beyond are still removed on every other road (fs/SignalHold.h).
    static constexpr int MaxGuarded = SignalHold::Slots;
    // Puts the entries of the folder dirfd on the disk (a folder that may not be read,
    // with its whole file system through its file `name`).  Gives 0 or an errno value.
    static int FlushFolder(int dirfd, const std::string& name);

    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // Starts the file `name`, one path component, in the folder dirfd, which must stay
    // open until the file is committed or abandoned.  The finished file
    // gets the permissions, owner and group of `like` when like is set (a file being
    // replaced), else the usual ones for a new file.  The temporary's name starts with
    // prefix (a dot name that says whose file it is), ".tessera-" when prefix is empty.
    // Gives 0 or an errno value: EINTR when the process is ending by a signal.
    int open(int dirfd, const std::string& name, const struct stat* like = nullptr, const std::string& prefix = {});
    // Starts the file `name` as Replace does: what stands there is asked first (EISDIR
    // for a folder, EINVAL for anything but a regular file or a link, EACCES for a file
    // whose rights forbid writing it), and a regular file's rights and owner are kept.
    // For a name where nothing stands, the file is made without a name where the file
    // system can, and takes its name by a link in commit.  Gives 0 or an errno value.
    int start(int dirfd, const std::string& name, const NameStatus& standing = {});
    // The descriptor to write to; -1 before open.
    int fd() const { return m_file.get(); }
    // Flushes the file (with Flush::Yes) and renames it over its final name, then flushes
    // the folder as far as the system lets it (its failure after the rename is not one of
    // the save).  Gives 0 or an errno value; on failure the temporary file is gone and the
    // final name is untouched.
    int commit(Flush flush);
    // Gives the temporary file a fresh temporary name that starts with prefix, in its
    // folder, and flushes the folder, so that the name on the disk tells what the file
    // now holds.  With numbered, the name is the first free of prefix followed by 1 to
    // numbered and ".tmp", so that it can be found by asking for each (a random one when
    // all are taken).  Gives 0 or an errno value; the file keeps its name when the rename
    // fails.
    int relabel(const std::string& prefix, unsigned numbered = 0);
    // Leaves the temporary file under its own name and forgets it: a copy that the user
    // may need after a failure that could not be undone.
    void keep() noexcept;
    // Gives the temporary file the owner, rights and extended attributes of the open file
    // from, where they can be given.  Gives 0 or an errno value.
    int copyAttributes(int from);

    // Holds SIGINT, SIGTERM and SIGHUP back, on whichever thread they arrive, while it
    // lives: for a file written in place, which is neither old nor new meanwhile.  One that
    // came meanwhile takes effect when it ends, or when the last of several that threads
    // hold at once ends.  held() is false when the process is already ending by such a
    // signal: nothing may be started then.
    class Uninterrupted {
    public:
        Uninterrupted();
        Uninterrupted(const Uninterrupted&) = delete;
        Uninterrupted& operator=(const Uninterrupted&) = delete;
        ~Uninterrupted();
        bool held() const { return m_held; }

    private:
        sigset_t m_before;
        bool m_held = false;
    };

private:
    int openAnonymous(int dirfd, const std::string& name);
    int nameAnonymous();
    void discard() noexcept;
    // Gives the file being written the extended attributes of the open file `from`.

    int m_dir = -1;  // borrowed
    int m_slot = -1;  // where a signal finds the temporary's name (SignalHold)
    UniqueFd m_file;
    std::string m_name;
    std::string m_tempName;
};

}  // namespace tessera
