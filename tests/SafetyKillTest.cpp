// tessera-cli embed killed with SIGKILL at 200 random moments of a large run: while it
// writes out a missing picture, reads and encodes the others, writes the document's
// temporary file, flushes it or renames it.  Afterwards the document is always the old
// one or the new one, whole and parseable, and a picture is absent or whole.
//
// What a kill may leave: temporary files named ".tessera-<random>-<n>.tmp" in the
// document's folder (at most one per file being written when the kill came), which
// nothing reads and a later run never mistakes for a picture or the document.  Nothing
// else: no other name appears, and no file is truncated under its own name.
//
// A document with a second hard link is written in place; killed then, it may be left
// half-written, but only while ".doc.xml.tessera-old-<random>-<n>.tmp" beside it holds
// the old document whole (and ".doc.xml.tessera-new-<random>-<n>.tmp" the new one), and
// the next run that loads the document names that copy in a warning.
#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "codec/PictureText.h"
#include "SafetySupport.h"
#include "TestSupport.h"
#include "fs/UniqueFd.h"
#include "xml/XmlDocument.h"

using namespace tessera;
using Strings = std::vector<std::string>;

namespace {

constexpr int Kills = 200;

// Starts tessera-cli embed on the document, its output thrown away.
pid_t StartEmbed(const std::string& document) { return safety::StartCli({"embed", document}); }

// Waits for the child; gives its exit status, or -1 when a signal ended it.
int Reap(pid_t pid) {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

bool Parses(const std::string& path) { return Untested(Untested(XmlDocument::Create())->load(path)); }

struct Album {
    std::map<std::string, std::string> pictures;           // on disk before the run
    std::string gone = safety::RandomBytes(1u << 20, 20);  // held by the document only
    std::string content;
    Album() {
        content = "<?xml version=\"1.0\"?>\n<album>\n";
        for (unsigned i = 0; i < 3; ++i) {
            std::string name = std::string(1, 'p').append(std::to_string(i)).append(".png");
            pictures[name] = safety::RandomBytes((1u << 20) + i, 21 + i);
            content += "  <image name=\"" + name + "\"/>\n";
        }
        content += "  <binary name=\"p0.png\">" + EncodeText(safety::RandomBytes(300000, 30)) + "</binary>\n";
        content += "  <binary name=\"gone.png\">" + EncodeText(gone) + "</binary>\n</album>\n";
    }
    // Puts the folder back as it was before a run; temporary files are left to the caller.
    void Reset(const std::string& folder) const {
        test::WriteFile(folder + "/doc.xml", content);
        for (const auto& [name, bytes] : pictures)
            if (safety::Slurp(folder + "/" + name) != bytes) test::WriteFile(folder + "/" + name, bytes);
        std::filesystem::remove(folder + "/gone.png");
    }
};

// The document that an undisturbed Embed of doc gives, the same every time, and the span
// over which kills spread: the middle of three undisturbed runs, and a quarter more.
struct Undisturbed {
    std::string fresh;
    double span = 0;
};
void RunUndisturbed(const Album& album, const std::string& folder, const std::string& doc, Undisturbed& out) {
    std::vector<double> spans;
    for (int run = 0; run < 3; ++run) {
        album.Reset(folder);
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Reap(StartEmbed(doc)), 0);
        spans.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        std::string saved = safety::Slurp(doc).value_or("");
        if (run > 0) {
            ASSERT_EQ(saved, out.fresh) << "the Embed command gives the same document every time";
        }
        out.fresh = saved;
    }
    ASSERT_NE(out.fresh, album.content);
    std::sort(spans.begin(), spans.end());
    out.span = spans[1] * 1.25;
}

}  // namespace

TEST(SafetyKill, AKilledEmbedLeavesTheOldDocumentOrTheNewOne) {
    const Album album;
    test::TempFolder folder;
    const std::string doc = folder / "doc.xml";

    Undisturbed undisturbed;
    ASSERT_NO_FATAL_FAILURE(RunUndisturbed(album, folder.path(), doc, undisturbed));
    const std::string& fresh = undisturbed.fresh;
    const double span = undisturbed.span;

    std::random_device device;
    const unsigned start = device();
    std::mt19937 random(start);
    std::uniform_real_distribution<double> moment(0.0, span);
    Strings expected = {"doc.xml", "gone.png", "p0.png", "p1.png", "p2.png"};
    int old = 0, whole = 0, finished = 0, strays = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + " of the run with random start " + std::to_string(start));
        album.Reset(folder.path());
        pid_t pid = StartEmbed(doc);
        std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(moment(random)));
        ::kill(pid, SIGKILL);
        int exitStatus = Reap(pid);

        std::optional<std::string> now = safety::Slurp(doc);
        ASSERT_TRUE(now == album.content || now == fresh) << "the document is neither the old one nor the new one";
        EXPECT_TRUE(Parses(doc));
        std::optional<std::string> gone = safety::Slurp(folder / "gone.png");
        EXPECT_TRUE(!gone || gone == album.gone) << "gone.png is not whole";
        if (exitStatus >= 0) {
            EXPECT_EQ(exitStatus, 0);
            EXPECT_EQ(now, fresh);
            ++finished;
        }
        Strings names, temporaries;
        for (const auto& name : test::ListFolder(folder.path()))
            (safety::IsTemporaryName(name) ? temporaries : names).push_back(name);
        Strings allowed = expected;
        if (!gone) allowed.erase(allowed.begin() + 1);
        EXPECT_EQ(names, allowed);
        EXPECT_LE(temporaries.size(), 1u);
        strays += static_cast<int>(temporaries.size());
        for (const auto& name : temporaries) std::filesystem::remove(folder / name);
        (now == fresh ? whole : old)++;
    }
    // The kills came before the save was done and after it, both.
    EXPECT_GT(old, 0);
    EXPECT_GT(whole, 0);
    std::printf(
        "%d kills: %d left the old document, %d the new one (%d runs had ended), %d temporary files "
        "left\n",
        Kills, old, whole, finished, strays);
}

namespace {

// Waits until a file whose name matches pattern appears in the folder that the inotify
// descriptor watches, or the child ends; true when it appeared.
bool AppearsIn(int watch, const char* pattern, pid_t child) {
    alignas(inotify_event) char events[8192];
    for (int waited = 0; waited < 20000; waited += 10) {
        struct pollfd ready = {watch, POLLIN, 0};
        if (::poll(&ready, 1, 10) == 1) {
            ssize_t n = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && ::fnmatch(pattern, event->name, 0) == 0) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == child)
            return false;
    }
    return false;
}

// The files in the folder whose names match pattern.
Strings Matching(const std::string& folder, const char* pattern) {
    Strings found;
    for (const auto& name : test::ListFolder(folder))
        if (::fnmatch(pattern, name.c_str(), 0) == 0) found.push_back(name);
    return found;
}

}  // namespace

TEST(SafetyKill, AKilledInPlaceSaveLeavesTheOldDocumentInACopyThatTheNextRunNames) {
    const Album album;
    test::TempFolder folder;
    const std::string doc = folder / "doc.xml";
    const std::string here = std::filesystem::canonical(folder.path());
    album.Reset(folder.path());
    ASSERT_EQ(::link(doc.c_str(), (folder / "link.xml").c_str()), 0);  // so the document is written in place
    Undisturbed undisturbed;
    ASSERT_NO_FATAL_FAILURE(RunUndisturbed(album, folder.path(), doc, undisturbed));
    const std::string& fresh = undisturbed.fresh;

    std::random_device device;
    const unsigned start = device();
    std::mt19937 random(start);
    std::uniform_real_distribution<double> moment(0.0, undisturbed.span), after(0.0, 5000.0);
    const char* const oldCopy = ".doc.xml.tessera-old-*.tmp";
    const char* const newCopy = ".doc.xml.tessera-new-*.tmp";
    int copies = 0, halfWritten = 0;
    for (int kill = 0; kill < 80; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + " of the run with random start " + std::to_string(start));
        album.Reset(folder.path());
        // Half the kills come soon after the copy of the old document is named.
        const bool atTheCopy = kill % 2 == 0;
        tessera::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        ASSERT_TRUE(watch);
        ASSERT_GE(::inotify_add_watch(watch.get(), folder.path().c_str(), IN_MOVED_TO), 0);
        pid_t pid = StartEmbed(doc);
        if (!atTheCopy || AppearsIn(watch.get(), oldCopy, pid))
            std::this_thread::sleep_for(
                std::chrono::duration<double, std::micro>(atTheCopy ? after(random) : moment(random)));
        ::kill(pid, SIGKILL);
        Reap(pid);

        Strings old = Matching(folder.path(), oldCopy), made = Matching(folder.path(), newCopy);
        std::optional<std::string> now = safety::Slurp(doc);
        EXPECT_EQ(safety::Slurp(folder / "link.xml"), now) << "the document is one file under both names";
        ASSERT_LE(old.size(), 1u);
        EXPECT_LE(made.size(), 1u);
        if (old.empty()) {
            ASSERT_TRUE(now == album.content || now == fresh) << "half-written without a copy of the old document";
        } else {
            ++copies;
            halfWritten += now != album.content && now != fresh;
            EXPECT_EQ(safety::Slurp(folder / old[0]), album.content) << "the old copy is not the old document";
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(safety::Slurp(folder / made[0]), fresh) << "the new content is not whole beside the old copy";
        }
        for (const auto& name : test::ListFolder(folder.path()))
            EXPECT_TRUE(safety::IsTemporaryName(name) || name == "link.xml" || name == "doc.xml" ||
                        name == "gone.png" || ::fnmatch("p[0-2].png", name.c_str(), 0) == 0)
                << name;

        // The next run that loads the document names the copy, and only then warns.
        safety::CliRun list;
        list.args = {"list", doc};
        safety::CliResult next = safety::RunCli(list);
        if (old.empty()) {
            EXPECT_EQ(next.err.find("warning"), std::string::npos) << next.err;
        } else {
            EXPECT_EQ(next.err.substr(0, next.err.find('\n') + 1),
                      "tessera-cli: warning: \"" + here + "/" + old[0] +
                          "\" holds this document as it was before a save of it was cut short; the document may be "
                          "half-written.\n");
        }
        EXPECT_EQ(next.exitStatus, Parses(doc) ? 0 : 2) << next.err;
        for (const auto& name : test::ListFolder(folder.path()))
            if (safety::IsTemporaryName(name)) std::filesystem::remove(folder / name);
    }
    EXPECT_GT(copies, 0) << "no kill came while the old document was copied aside";
    std::printf("80 kills of an in-place save: %d left the old copy, %d of them a half-written document\n", copies,
                halfWritten);
}
