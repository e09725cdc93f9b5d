#include "fs/AtomicBatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tessera {

struct AtomicBatch::Waiting {
    AtomicFile file;
    std::string name;
    std::size_t folder = 0;
    Done done;
    int err = 0;
};

namespace {

// Files that wait at once, and folders held at once: each holds a descriptor, and a
// waiting file's temporary must stay where an ending signal removes it.  Every round of
// flushes costs a commit of the disk's journal, so rounds are large, within a share of
// the descriptors that the process may have.
std::size_t Capacity() {
    struct rlimit files;
    const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    const rlim_t guarded = AtomicFile::MaxGuarded - 4;  // a document's save and its copies besides
    return static_cast<std::size_t>(std::max<rlim_t>(1, std::min(guarded, soft / 8)));
}

// Flushes in flight at once.  A flush waits mostly for the journal's commit and the
// disk's cache flush; flushes that wait together share them.
constexpr std::size_t Flushers = 8;

// Runs work(i) for each i below count on up to Flushers threads of its own, or on this
// thread where none can be had.
void InParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i; (i = next++) < count;) work(i);
    };
    std::vector<std::thread> threads;
    try {
        threads.reserve(Flushers);
        while (threads.size() < std::min(Flushers, count)) threads.emplace_back(run);
    } catch (...) {
        // Fewer threads, or none.
    }
    if (threads.empty()) run();
    for (std::thread& thread : threads) thread.join();
}

}  // namespace

AtomicBatch::AtomicBatch() : m_capacity(Capacity()) {}

AtomicBatch::~AtomicBatch() { m_waiting.clear(); }

int AtomicBatch::add(int dirfd, const std::string& name, const AtomicFile::Writer& write, Done done,
                     const NameStatus& standing) {
    if (m_waiting.size() >= m_capacity) (void)commit();
    std::size_t at = 0;
    if (int err = hold(dirfd, at)) return err;
    auto waiting = std::make_unique<Waiting>();
    if (int err = waiting->file.start(m_folders[at].fd.get(), name, standing)) return err;
    if (int err = write(waiting->file.fd())) return err;
    // The disk starts on it now, so that the flushes of the commit mostly find the data
    // written.
    (void)::sync_file_range(waiting->file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    waiting->name = name;
    waiting->folder = at;
    waiting->done = std::move(done);
    m_waiting.push_back(std::move(waiting));
    return 0;
}

int AtomicBatch::commit() {
    // The data and what reading it back needs; a new file's time stamps may wait.
    InParallel(m_waiting.size(),
               [this](std::size_t i) { m_waiting[i]->err = ::fdatasync(m_waiting[i]->file.fd()) == 0 ? 0 : errno; });
    int first = 0;
    for (const auto& waiting : m_waiting)
        if (!first) first = waiting->err;
    note(first);
    for (const auto& waiting : m_waiting) {
        // A file that is not on the disk is abandoned under its temporary name.
        int err = waiting->err ? waiting->err : waiting->file.commit(AtomicFile::Flush::No);
        if (!err) m_folders[waiting->folder].named = waiting->name;
        if (waiting->done) waiting->done(err);
    }
    m_waiting.clear();
    return first;
}

int AtomicBatch::finish() {
    (void)commit();
    flushFolders();
    return m_error;
}

int AtomicBatch::hold(int dirfd, std::size_t& at) {
    struct stat st;
    if (::fstat(dirfd, &st) != 0) return errno;
    for (at = 0; at < m_folders.size(); ++at)
        if (m_folders[at].dev == st.st_dev && m_folders[at].ino == st.st_ino) return 0;
    // Pictures spread over more folders than may be held are flushed in rounds.
    if (m_folders.size() >= m_capacity) {
        (void)commit();
        flushFolders();
    }
    UniqueFd fd(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    if (!fd) return errno;
    m_folders.push_back(Folder{st.st_dev, st.st_ino, std::move(fd), {}});
    at = m_folders.size() - 1;
    return 0;
}

void AtomicBatch::flushFolders() {
    for (const Folder& folder : m_folders)
        if (!folder.named.empty()) note(AtomicFile::FlushFolder(folder.fd.get(), folder.named));
    m_folders.clear();
}

}  // namespace tessera
