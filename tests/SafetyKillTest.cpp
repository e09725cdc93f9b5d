// tessera-cli embed killed with SIGKILL at 200 random moments of a large run: while it
// writes out a missing picture, reads and encodes the others, writes the document's
// temporary file, flushes it or renames it.  Afterwards the document is always the old
// one or the new one, whole and parseable, and a picture is absent or whole.
//
// What a kill may leave: temporary files named ".tessera-<random>-<n>.tmp" in the
// document's folder (at most one per file being written when the kill came), which
// nothing reads and a later run never mistakes for a picture or the document.  Nothing
// else: no other name appears, and no file is truncated under its own name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "PictureText.h"
#include "SafetySupport.h"
#include "TestSupport.h"
#include "XmlDocument.h"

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

}  // namespace

TEST(SafetyKill, AKilledEmbedLeavesTheOldDocumentOrTheNewOne) {
    const Album album;
    test::TempFolder folder;
    const std::string doc = folder / "doc.xml";

    // The new document, and how long an undisturbed run takes (the middle of three): the
    // kills spread over that span and a little past it.
    std::string fresh;
    std::vector<double> spans;
    for (int run = 0; run < 3; ++run) {
        album.Reset(folder.path());
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Reap(StartEmbed(doc)), 0);
        spans.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        std::string saved = safety::Slurp(doc).value_or("");
        if (run > 0) {
            ASSERT_EQ(saved, fresh) << "the Embed command gives the same document every time";
        }
        fresh = saved;
    }
    ASSERT_NE(fresh, album.content);
    std::sort(spans.begin(), spans.end());
    const double span = spans[1] * 1.25;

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
