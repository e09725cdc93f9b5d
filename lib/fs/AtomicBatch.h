// Files written as AtomicFile::Replace writes them, but flushed to the disk together: each
// waits under its temporary name until the batch commits, when the waiting files are
// flushed, several at once, and only then renamed over their names; each folder that a
// file took its name in is flushed once, when the batch finishes.  Flushes that wait
// together share the journal's commit and the disk's cache flush, so many small files
// cost little more than one flush of the lot, where a flush of each file and of its
// folder, one after another, costs two each; and each file is still on the disk before
// it takes its name.
#pragma once

#include "fs/AtomicFile.h"
#include "fs/UniqueFd.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tessera {

class AtomicBatch {
public:
    // Tells what became of one file: 0 once it took its name, else an errno value.
    using Done = std::function<void(int err)>;

    AtomicBatch();
    AtomicBatch(const AtomicBatch&) = delete;
    AtomicBatch& operator=(const AtomicBatch&) = delete;
    // Files that still wait are abandoned: their temporaries go, their names stay as they were.
    ~AtomicBatch();

    // Writes the file `name`, one path component in the folder dirfd (which need not stay
    // open), through write, with the checks and rights of AtomicFile::Replace, and lets it
    // wait; done tells its outcome when the batch commits.  A batch that holds as many
    // waiting files as it may commits first.  Gives 0, or an errno value when the file
    // could not be written (done is then never called and the name is untouched).
    int add(int dirfd, const std::string& name, const AtomicFile::Writer& write, Done done,
            const NameStatus& standing = {});
    // Flushes every waiting file, renames each that is on the disk over its name, and
    // tells each its outcome, in the order they came.  Gives 0, or the errno value of the
    // first flush that failed; a file whose flush failed never takes its name.
    int commit();
    // Commits, then flushes each folder that a file took its name in, once.  Gives 0, or
    // the errno value of the first flush that failed since the batch was made.
    int finish();

private:
    struct Waiting;
    struct Folder {
        dev_t dev;
        ino_t ino;
        UniqueFd fd;        // a descriptor of its own
        std::string named;  // a file that took its name there since the folder was last flushed
    };
    // Finds the held folder that dirfd is, or holds it; gives 0 or an errno value.
    int hold(int dirfd, std::size_t& at);
    void flushFolders();
    void note(int err) {
        if (!m_error) m_error = err;
    }

    std::size_t m_capacity;
    // Before the waiting files, whose temporaries are removed through these folders.
    std::vector<Folder> m_folders;
    std::vector<std::unique_ptr<Waiting>> m_waiting;
    int m_error = 0;
};

}  // namespace tessera
