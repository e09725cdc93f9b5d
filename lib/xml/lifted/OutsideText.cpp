#include "xml/lifted/OutsideText.h"

#include "xml/lifted/Crc32c.h"
#include "fs/FileSystem.h"
#include "codec/Alphabet.h"
#include "codec/PictureText.h"
#include "xml/parse/XmlParse.h"
#include "xml/parse/XmlWalk.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <libxml/tree.h>
#include <map>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>
#include <random>
#include <sys/random.h>
#include <sys/resource.h>

namespace tessera {
namespace {

// Pieces in which runs are read and written: they never take the memory of a whole picture.
constexpr std::size_t PieceBytes = std::size_t{1} << 20;

// Random letters and digits for a token prefix, which no document can know in advance.
std::string RandomSymbols(std::size_t n) {
    static const char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out(n, '\0');
    unsigned char raw[64];
    if (n > sizeof raw || ::getrandom(raw, n, 0) != static_cast<ssize_t>(n)) {
        std::random_device device;
        for (std::size_t i = 0; i < n && i < sizeof raw; ++i) raw[i] = static_cast<unsigned char>(device());
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = symbols[raw[i] % 62];
    return out;
}

bool SameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

namespace {

// Hears of writes to the files that texts are read from.  A file's modification time
// may stay the same for writes within one tick of the kernel's clock; the kernel's
// notice of each write misses none.  One watch serves every source of one file.
class WriteWatch {
public:
    // The watch of this process, which every thread shares: each call takes its lock.
    static WriteWatch& Get() {
        static WriteWatch watch;
        return watch;
    }
    // Starts watching the open file (which stays open while watched); gives the watch
    // and the writes told of so far, or -1 when the kernel gives no watch (its limits),
    // which leaves only the file's times.
    int watch(int fd, std::uint64_t& writes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        renewAfterFork();
        if (!m_fd) return -1;
        drain();
        const int wd = addWatch(fd);
        if (wd < 0) return -1;
        auto known = m_byKernel.find(wd);
        const int key = known != m_byKernel.end() ? known->second : ++m_lastKey;
        Watched& w = m_watched[key];
        if (w.sources++ == 0) w = Watched{wd, fd, 1, 0, false};
        m_byKernel[wd] = key;
        writes = w.writes;
        return key;
    }
    void unwatch(int key) {
        std::lock_guard<std::mutex> lock(m_mutex);
        renewAfterFork();
        auto it = m_watched.find(key);
        if (it == m_watched.end() || --it->second.sources > 0) return;
        if (!it->second.gone) ::inotify_rm_watch(m_fd.get(), it->second.kernelWd);
        m_byKernel.erase(it->second.kernelWd);
        m_watched.erase(it);
    }
    // Whether the file was written since the kernel had told of noted writes; true when
    // notices were lost, or the watch is gone and cannot be had again.
    bool writtenSince(int key, std::uint64_t noted) {
        std::lock_guard<std::mutex> lock(m_mutex);
        renewAfterFork();
        drain();
        auto it = m_watched.find(key);
        if (it == m_watched.end()) return true;
        Watched& w = it->second;
        // The kernel drops the watch of a file that loses its last name (a file renamed
        // over it, a picture extracted under its name), which changes none of its bytes:
        // it is watched again through the descriptor held, and a write meanwhile shows in
        // its times and its runs' checksums.
        if (w.gone && !w.lost) {
            const int wd = addWatch(w.fd);
            if (wd >= 0) {
                m_byKernel.erase(w.kernelWd);
                w.kernelWd = wd;
                m_byKernel[wd] = key;
                w.gone = false;
            }
        }
        return w.gone || w.writes != noted;
    }

private:
    struct Watched {
        int kernelWd = -1;
        int fd = -1;  // the source's own, open while it is watched
        int sources = 0;
        std::uint64_t writes = 0;
        bool gone = false;  // the kernel dropped the watch
        bool lost = false;  // notices were lost: what happened meanwhile cannot be told
    };
    WriteWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_owner(::getpid()) {}
    int addWatch(int fd) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);  // this very file, whatever its name now
        return ::inotify_add_watch(m_fd.get(), path.c_str(), IN_MODIFY);
    }
    // A child of fork() makes its own queue and watches the same files again: sharing the
    // parent's queue, each would take the other's notices.  Under the lock.
    void renewAfterFork() {
        if (m_owner == ::getpid()) return;
        m_fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        m_owner = ::getpid();
        m_byKernel.clear();
        for (auto& [key, w] : m_watched) {
            w.kernelWd = m_fd ? addWatch(w.fd) : -1;
            if (w.kernelWd < 0) w.gone = true;
            else m_byKernel[w.kernelWd] = key;
        }
    }
    void drain() {
        alignas(struct inotify_event) char events[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd.get(), events, sizeof events);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct inotify_event*>(events + at);
                if (auto it = m_byKernel.find(e->wd); it != m_byKernel.end()) {
                    Watched& w = m_watched[it->second];
                    if (e->mask & IN_MODIFY) ++w.writes;
                    if (e->mask & IN_IGNORED) w.gone = true;
                }
                if (e->mask & IN_Q_OVERFLOW)
                    for (auto& [key, w] : m_watched) w.gone = w.lost = true;
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
            }
        }
    }

    std::mutex m_mutex;
    UniqueFd m_fd;
    pid_t m_owner;
    std::map<int, Watched> m_watched;  // by a key of our own, which outlives a fork
    std::map<int, int> m_byKernel;     // the keys by the kernel's watch
    int m_lastKey = 0;
};

}  // namespace

std::shared_ptr<const SourceFile> SourceFile::Adopt(UniqueFd fd, bool watchWrites) {
    auto file = std::make_shared<SourceFile>();
    if (!fd || ::fstat(fd.get(), &file->m_noted) != 0) return nullptr;
    file->m_fd = std::move(fd);
    file->m_watch = watchWrites ? WriteWatch::Get().watch(file->m_fd.get(), file->m_writes) : -1;
    return file;
}

SourceFile::~SourceFile() {
    if (m_watch >= 0) WriteWatch::Get().unwatch(m_watch);
}

int SourceFile::unwritten() const {
    // The kernel's notice tells of every write made through this system but those
    // through a shared mapping; the size and modification time also tell of one that it
    // does not see (another machine's), and the change time of one whose modification
    // time was set back (touch -r, cp -p), as no program can set it.  A link made or
    // taken away (an editor's save that renames a new file over this one) changes that
    // too, and no byte: the change time counts while the links are as they were.  None
    // tells of a write within one tick of the clock of file times: the runs' checksums do.
    if (m_watch >= 0 && WriteWatch::Get().writtenSince(m_watch, m_writes)) return ESTALE;
    struct stat now;
    if (::fstat(m_fd.get(), &now) != 0) return errno;
    const bool changed = now.st_nlink == m_noted.st_nlink && !SameTime(now.st_ctim, m_noted.st_ctim);
    const bool unchanged = now.st_size == m_noted.st_size && SameTime(now.st_mtim, m_noted.st_mtim) && !changed;
    return unchanged ? 0 : ESTALE;
}

int SourceFile::holdsRun(std::uint64_t offset, std::uint64_t length, bool marked) const {
    if (marked) {
        char before = 0, after = 0;
        if (offset == 0) return ESTALE;
        if (int err = ReadAllAt(m_fd.get(), &before, 1, offset - 1)) return err == EIO ? ESTALE : err;
        if (int err = ReadAllAt(m_fd.get(), &after, 1, offset + length)) return err == EIO ? ESTALE : err;
        if (before != '>' || after != '<') return ESTALE;
    }
    return unwritten();
}

int SourceFile::readRun(std::uint64_t offset, std::uint64_t length, bool marked, std::uint32_t sum, char* out) const {
    const auto n = static_cast<std::size_t>(length);
    if (!marked) {
        if (int err = ReadAllAt(m_fd.get(), out + 1, n, offset)) return err == EIO ? ESTALE : err;
    } else {
        if (offset == 0) return ESTALE;
        if (int err = ReadAllAt(m_fd.get(), out, n + 2, offset - 1)) return err == EIO ? ESTALE : err;
        if (out[0] != '>' || out[n + 1] != '<') return ESTALE;
    }
    // Other bytes of the same length, written by whatever road, are not the run.
    if (Crc32c(0, out + 1, n) != sum) return ESTALE;
    // Asked after the read, so that the bytes read are the ones the answer covers.
    return unwritten();
}

// Pictures held open by one document: enough for most, and a quarter at most of the
// descriptors that the process may have, as the rest of its work needs room too.
std::size_t HeldPictures() {
    struct rlimit files;
    const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    return static_cast<std::size_t>(std::min<rlim_t>(16384, soft / 4));
}

OutsideTexts::OutsideTexts(bool enabled) : m_enabled(enabled), m_holdable(HeldPictures()) {
    m_prefix = RandomSymbols(22);
    m_prefix.front() = m_prefix.back() = '_';
}

std::string OutsideTexts::token(std::size_t index) const { return m_prefix + std::to_string(index) + "_"; }

std::optional<std::size_t> OutsideTexts::tokenAt(std::string_view text, std::size_t& length) const {
    if (text.substr(0, m_prefix.size()) != m_prefix) return std::nullopt;
    const char* digits = text.data() + m_prefix.size();
    const char* end = text.data() + text.size();
    std::size_t index = 0;
    auto [stop, err] = std::from_chars(digits, end, index);
    if (err != std::errc() || stop == digits || stop == end || *stop != '_' || index >= m_texts.size())
        return std::nullopt;
    length = static_cast<std::size_t>(stop + 1 - text.data());
    return index;
}

std::size_t OutsideTexts::addRun(std::shared_ptr<const SourceFile> file, std::uint64_t offset, std::uint64_t length,
                                 std::uint32_t sum, bool foldsLineBreaks, const RunShape& shape) {
    Text t;
    t.shape = shape;
    t.file = std::move(file);
    t.offset = offset;
    t.length = length;
    t.sum = sum;
    t.folds = foldsLineBreaks;
    t.marked = true;
    m_texts.push_back(std::move(t));
    return m_texts.size() - 1;
}

std::size_t OutsideTexts::addPicture(UniqueFd picture, std::string path, const struct stat& st) {
    Text t;
    t.path = std::move(path);
    t.noted = st;
    if (m_held < m_holdable) {
        t.picture = std::move(picture);
        ++m_held;
    }
    m_texts.push_back(std::move(t));
    return m_texts.size() - 1;
}

int OutsideTexts::pictureFile(const Text& t, UniqueFd& reopened, struct stat& now, const struct stat*& seen) const {
    if (t.picture) return t.picture.get();
    if (t.path.empty()) return errno = EBADF, -1;
    reopened.reset(::open(t.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!reopened || ::fstat(reopened.get(), &now) != 0) return -1;
    const bool same = now.st_dev == t.noted.st_dev && now.st_ino == t.noted.st_ino && now.st_size == t.noted.st_size &&
                      SameTime(now.st_mtim, t.noted.st_mtim);
    if (!same) return errno = ESTALE, -1;
    seen = &now;
    return reopened.get();
}

void OutsideTexts::release(std::size_t index) noexcept {
    if (index >= m_texts.size()) return;
    Text& t = m_texts[index];
    if (t.picture) --m_held;
    t.file.reset();
    t.picture.reset();
    t.path.clear();
}

int OutsideTexts::readRun(const Text& t, bool forCodec, std::string& scratch, std::string_view& out) const {
    const auto n = static_cast<std::size_t>(t.length);
    if (scratch.size() < n + 2 + 63) scratch.resize(n + 2 + 63);
    // The read starts a byte before the run, where the memory stands as the file does.
    char* at = scratch.data() + ReadSkew(scratch.data(), t.offset - 1);
    if (int err = t.file->readRun(t.offset, t.length, t.marked, t.sum, at)) return err;
    char* run = at + 1;
    out = std::string_view(run, forCodec || !t.folds ? n : FoldLineBreaks(run, n));
    return 0;
}

namespace {

// Reads the whole picture file into bytes and its picture text into text; gives the
// text's length through length.  Gives 0 or an errno value.
int EncodePicture(int fd, const struct stat* seen, OutsideScratch& scratch, std::size_t& length) {
    std::size_t n = 0;
    if (int err = ReadOpenPicture(fd, scratch.bytes, n, seen)) return err;
    length = EncodedLength(n);
    unsigned char* text = scratch.text.reserve(length);
    if (!text) return ENOMEM;
    EncodeBytes(scratch.bytes.data(), n, reinterpret_cast<char*>(text));
    return 0;
}

}  // namespace

void RunShape::take(const unsigned char* p, std::size_t n) {
    known = true;
    std::size_t i = 0;
    if (!stopped) {
        const void* pad = std::memchr(p, '=', n);
        const void* slash = std::memchr(p, '/', n);
        std::size_t stop = n;
        if (pad) stop = static_cast<std::size_t>(static_cast<const unsigned char*>(pad) - p);
        if (slash) stop = std::min(stop, static_cast<std::size_t>(static_cast<const unsigned char*>(slash) - p));
        symbols += stop - WhiteSpaceCount(reinterpret_cast<const char*>(p), stop);
        if (stop == n) return;
        stopped = true;
        damaged = p[stop] == '/';
        i = stop + 1;
    }
    for (; i < n && !damaged; ++i) damaged = p[i] != '=' && !alphabet::IsSkipped(p[i]);
}

bool OutsideTexts::shapeOf(std::size_t index, RunShape& shape) const {
    if (index >= m_texts.size()) return false;
    const Text& t = m_texts[index];
    if (!t.file || !t.shape.known || t.file->unwritten() != 0) return false;
    shape = t.shape;
    return true;
}

int OutsideTexts::readHead(std::size_t index, std::size_t n, std::string& scratch, std::string_view& out) const {
    out = {};
    if (index >= m_texts.size() || !m_texts[index].file) return EINVAL;
    const Text& t = m_texts[index];
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, t.length));
    scratch.resize(n);
    if (int err = ReadAllAt(t.file->fd(), scratch.data(), n, t.offset)) return err;
    out = scratch;
    return 0;
}

int OutsideTexts::read(std::size_t index, bool forCodec, std::string& scratch, std::string_view& out) const {
    out = {};
    if (index >= m_texts.size()) return EINVAL;
    const Text& t = m_texts[index];
    if (t.file) return readRun(t, forCodec, scratch, out);
    UniqueFd reopened;
    struct stat now;
    const struct stat* seen = nullptr;
    const int fd = pictureFile(t, reopened, now, seen);
    if (fd < 0) return errno;
    OutsideScratch work;
    std::size_t length = 0;
    if (int err = EncodePicture(fd, seen, work, length)) return err;
    scratch.assign(reinterpret_cast<const char*>(work.text.data()), length);
    out = scratch;
    return 0;
}

int OutsideTexts::write(std::size_t index, BufferedWriter& out, OutsideScratch& scratch, std::uint32_t& sum) const {
    if (index >= m_texts.size()) return EINVAL;
    const Text& t = m_texts[index];
    if (!t.file) {
        std::size_t length = 0;
        UniqueFd reopened;
        struct stat now;
        const struct stat* seen = nullptr;
        const int fd = pictureFile(t, reopened, now, seen);
        if (fd < 0) return errno;
        if (int err = EncodePicture(fd, seen, scratch, length)) return err;
        sum = Crc32c(0, scratch.text.data(), length);
        return out.write(scratch.text.data(), length);
    }
    if (int err = t.file->holdsRun(t.offset, t.length, t.marked)) return err;
    return copyRun(t, out, scratch, sum);
}

int OutsideTexts::copyRun(const Text& t, BufferedWriter& out, OutsideScratch& scratch, std::uint32_t& sum) const {
    char* memory = reinterpret_cast<char*>(scratch.bytes.reserve(PieceBytes + 63));
    if (!memory) return ENOMEM;
    char* piece = memory + ReadSkew(memory, t.offset);
    std::uint32_t read = 0, written = 0;
    for (std::uint64_t at = 0; at < t.length;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(PieceBytes, t.length - at));
        if (int err = ReadAllAt(t.file->fd(), piece, n, t.offset + at)) return err;
        at += n;
        // A CR that ends a piece is read again with the next, where an LF may follow it.
        if (t.folds && piece[n - 1] == '\r' && at < t.length) --n, --at;
        read = Crc32c(read, piece, n);
        const std::size_t kept = t.folds ? FoldLineBreaks(piece, n) : n;
        written = t.folds ? Crc32c(written, piece, kept) : read;
        if (int err = out.write(piece, kept)) return err;
    }
    // Bytes that are not the run's went into the copy: the save must not stand.
    if (read != t.sum) return ESTALE;
    sum = written;
    // Asked again once all is read: a write meanwhile would have gone into the copy.
    return t.file->unwritten();
}

void OutsideTexts::adopt(const std::shared_ptr<const SourceFile>& saved, const std::vector<Written>& written) {
    for (const Written& w : written) {
        Text& t = m_texts[w.index];
        // A picture's text is known by its bytes alone; a run keeps its shape, which a
        // save that changes only its line breaks keeps.
        if (!t.file) t.shape = {};
        if (t.picture) --m_held;
        t.picture.reset();
        t.path.clear();
        t.file = saved;
        t.offset = w.offset;
        t.length = w.length;
        t.sum = w.sum;
        t.folds = false;   // the saved file holds the text as the tree holds it
        t.marked = false;  // and texts may stand side by side in it
    }
}

OutsideTexts* OutsideTextsOf(const _xmlDoc* doc) {
    return doc && doc->_private ? static_cast<const TreeState*>(doc->_private)->outside : nullptr;
}

OutsideTexts* OutsideTextOf(const _xmlNode* node, std::size_t& index) {
    if (!node || node->type != XML_TEXT_NODE || !node->_private) return nullptr;
    OutsideTexts* texts = OutsideTextsOf(node->doc);
    if (texts) index = reinterpret_cast<std::uintptr_t>(node->_private) - 1;
    return texts;
}

void MarkOutside(_xmlNode* node, std::size_t index) { node->_private = reinterpret_cast<void*>(index + 1); }

void ReleaseOutside(_xmlNode* node) noexcept {
    OutsideTexts* texts = node ? OutsideTextsOf(node->doc) : nullptr;
    if (!texts) return;
    WalkTree(node, [&](xmlNodePtr at) {
        std::size_t index = 0;
        if (OutsideTextOf(at, index)) texts->release(index);
        return true;
    });
}

}  // namespace tessera
