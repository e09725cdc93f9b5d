/*
 * Gives the test suites what they work with: files and folders on disk, generated picture bytes,
 * short texts for events, a child process without root rights, and loaded documents. Setup that
 * goes wrong mostly throws std::runtime_error, so a test stops there instead of comparing bad
 * data. Documents are created first, then loaded, and only then saved or handed to the test.
 * DocumentFixture joins the two halves: it writes its content into a TempFolder, loads it from
 * there and serialises the document through a second folder.
 */
#include "TestSupport.h"

#include "codec/PictureText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iconv.h>
#include <stdexcept>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>

namespace fs = std::filesystem;

namespace tessera::test {

TempFolder::TempFolder() {
    std::string templ = (fs::temp_directory_path() / "tessera-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and templ then holds the real path. The folder is created with mode 0700, which
    // would shut out another user; the chmod after it opens it up, and unlike a creation mode it
    // isn't cut by the umask.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    ::chmod(templ.c_str(), 0777);
    m_path = templ;
}

TempFolder::~TempFolder() {
    // Errors go into ec, since an exception leaving a destructor would end the program.
    std::error_code ec;
    // A test may have taken write rights away; give them back so the folder can go.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0777);
    ::chmod(m_path.c_str(), 0777);
    fs::remove_all(m_path, ec);
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string PictureElement(const std::string& name, const std::string& bytes) {
    return "<binary name=\"" + name + "\">" + EncodeText(bytes) + "</binary>";
}

std::string PictureOf(unsigned key, std::size_t size) {
    // Adding 1 keeps key 0 from giving a zero state, which the shifts and xors below could never
    // leave: all bytes would be zero.
    std::uint64_t x = 0x9E3779B97F4A7C15ull * (key + 1);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

std::string Recode(const std::string& utf8, const char* encoding) {
    iconv_t cd = ::iconv_open(encoding, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no converter to ") + encoding);
    // Room for four output bytes per input byte, plus 16 for a byte order mark or closing
    // sequence. Three ASCII letters get 28 bytes, and UTF-32 with its mark needs 16.
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char* to = out.data();
    const std::size_t r = ::iconv(cd, &in, &inLeft, &to, &outLeft);
    ::iconv(cd, nullptr, nullptr, &to, &outLeft);  // a stateful encoding's return to its start
    ::iconv_close(cd);
    // Checked only after the converter is closed, so a failed conversion doesn't leak it.
    if (r == static_cast<std::size_t>(-1)) throw std::runtime_error(std::string("cannot write in ") + encoding);
    out.resize(out.size() - outLeft);
    return out;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    // An empty file inserts nothing and sets the fail bit on ss, but str() still gives "", so the
    // caller can tell it from a file that doesn't open.
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat doesn't follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    // The iterator's order is unspecified, hence the sort below. A folder that can't be opened
    // throws.
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

const char* ReasonName(Event::Reason reason) {
    switch (reason) {
    case Event::Reason::None: return "none";
    case Event::Reason::Outside: return "outside";
    case Event::Reason::FolderMissing: return "folder missing";
    case Event::Reason::Exists: return "exists";
    case Event::Reason::Unwritable: return "unwritable";
    case Event::Reason::Unreadable: return "unreadable";
    case Event::Reason::Moved: return "moved";
    case Event::Reason::NotFlushed: return "not flushed";
    case Event::Reason::WriteFailed: return "write failed";
    case Event::Reason::Cancelled: return "cancelled";
    case Event::Reason::ServiceFailed: return "service failed";
    }
    // With no default case above, a compiler's switch warning can point out a new Reason that has
    // no text yet.
    return "?";
}

}  // namespace

std::string Brief(const Event& event, bool bytes) {
    using Kind = Event::Kind;
    std::string sized = event.name;
    if (bytes) sized.append(" ").append(std::to_string(event.bytes));
    switch (event.kind) {
    case Kind::PictureExtracted: return "extracted " + sized;
    // The byte count is part of this text whatever the bytes flag says.
    case Kind::PictureDamaged: return "damaged " + event.name + " " + std::to_string(event.bytes);
    case Kind::PictureNotExtracted: return "not extracted " + event.name + ": " + ReasonName(event.reason);
    case Kind::PictureEmbedded: return "embedded " + sized;
    case Kind::PictureNotEmbedded: return "not embedded " + event.name;
    case Kind::DamagedPictureKept: return "kept " + event.name;
    case Kind::OldCopyLeft: return "old copy " + event.name;
    case Kind::Saved: return "saved";
    case Kind::NotSaved:
        return std::string("not saved (") + ReasonName(event.reason) + ")" +
               (event.message.empty() ? "" : ": " + event.message);
    case Kind::ServiceFailed: {
        char code[16];
        // The cast shows a negative status as its 32-bit pattern: -2147024882 becomes 0x8007000E.
        // That is ten characters and a terminator, which fit in code.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(event.status));
        return std::string("service failed ") + code;
    }
    case Kind::Done: return "done " + std::to_string(event.count);
    case Kind::FolderMade: return "made folder " + event.name;
    case Kind::OldPictureDropped: return "dropped " + event.name;
    case Kind::OldPictureKept: return "kept old " + event.name;
    case Kind::NothingToEmbed: return "nothing to embed";
    case Kind::NamespacedPictures: return "namespaced " + std::to_string(event.count) + " " + event.message;
    }
    return "?";
}

void ExpectProgressGrowsTo(const std::vector<Progress>& told, std::uint64_t bytes, int pictures) {
    // ASSERT_FALSE returns from this function on failure, so told.back() below isn't reached with
    // an empty list.
    ASSERT_FALSE(told.empty());
    for (std::size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].bytesTotal, bytes);
        EXPECT_EQ(told[i].picturesTotal, pictures);
        if (i == 0) continue;
        EXPECT_GE(told[i].bytesDone, told[i - 1].bytesDone);
        EXPECT_GE(told[i].picturesDone, told[i - 1].picturesDone);
    }
    EXPECT_EQ(told.back().bytesDone, bytes);
    EXPECT_EQ(told.back().picturesDone, pictures);
}

std::vector<std::string> EventLog::brief(std::initializer_list<Event::Kind> kinds) const {
    std::vector<std::string> out;
    for (const Event& event : events)
        if (kinds.size() == 0 || std::find(kinds.begin(), kinds.end(), event.kind) != kinds.end())
            out.push_back(Brief(event));
    return out;
}

bool EventLog::has(Event::Kind kind) const {
    return std::any_of(events.begin(), events.end(), [kind](const Event& event) { return event.kind == kind; });
}

// Only the exit status comes back from the child: a step's changes to memory and its failed
// expectations stay there, so it must report through its result. An exit status keeps eight bits,
// so 256 would arrive as 0. The child leaves by _exit, which skips the exit handlers and stream
// buffers copied from the parent.
int RunUnprivileged(const std::function<int()>& step) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0) {
            const gid_t nogroup = 65534;
            const uid_t nobody = 65534;
            // Groups go first, because after setuid the process no longer has the right to change
            // them. A failure here reaches the caller as the result 120, so steps should avoid
            // that number.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0) ::_exit(120);
        }
        ::_exit(step());
    }
    int wstatus = 0;
    if (::waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return -1;
    return WEXITSTATUS(wstatus);
}

}  // namespace tessera::test

#include "xml/XmlDocument.h"

namespace tessera::test {

std::unique_ptr<XmlDocument> LoadDocument(const std::string& path, const ReadOptions& options) {
    Result<std::unique_ptr<XmlDocument>> doc = XmlDocument::Create(options);
    if (doc.status() != status::Ok) throw std::runtime_error("no document");
    if (!Untested(doc.value()->load(path))) throw std::runtime_error("does not load: " + path);
    // The Result must be an rvalue here for the unique_ptr to be moved out of it; the caller then
    // owns the document.
    return std::move(doc).value();
}

// A document that doesn't open or save is an expected outcome, reported through why; only a
// failure to create the empty document throws.
std::optional<std::string> SaveAgain(const std::string& from, const std::string& to, std::string& why,
                                     const ReadOptions& options) {
    Result<std::unique_ptr<XmlDocument>> doc = XmlDocument::Create(options);
    if (doc.status() != status::Ok) throw std::runtime_error("no document");
    if (!Untested(doc.value()->load(from))) {
        why = "does not open: " + doc.value()->lastError();
        return std::nullopt;
    }
    if (doc.value()->save(to) != status::Ok) {
        why = "does not save: " + doc.value()->lastError();
        return std::nullopt;
    }
    return ReadFile(to);
}

// The folder member is declared before the others, so it exists when m_path is built from it and
// is removed only after the document has been destroyed.
DocumentFixture::DocumentFixture(const std::string& content, const ReadOptions& options)
    : m_path(folder / "doc.xml") {
    WriteFile(m_path, content);
    Result<std::unique_ptr<XmlDocument>> doc = XmlDocument::Create(options);
    if (doc.status() != status::Ok) throw std::runtime_error("no document");
    m_doc = std::move(doc).value();
    if (!Untested(m_doc->load(m_path))) throw std::runtime_error("fixture does not load: " + m_doc->lastError());
}

// Defined here because the header only forward-declares XmlDocument, and unique_ptr needs the
// complete type to delete it.
DocumentFixture::~DocumentFixture() = default;

// Saves to a separate scratch folder, leaving doc.xml and the fixture's folder listing as they
// were. A failed save gives a marker text that shows up in a test's comparison.
std::string DocumentFixture::InMemory() {
    TempFolder scratch;
    if (m_doc->save(scratch / "copy.xml") != status::Ok) return "<not saved>";
    return ReadFile(scratch / "copy.xml").value_or("");
}

}  // namespace tessera::test
