// Documents worked on by several threads of one process at once: the core keeps nothing
// of a document's in the process, so each comes out as it does alone.  The core's own
// calls are made, with no status sink set.
#include "TestSupport.h"
#include "commands/Embed.h"
#include "commands/Extract.h"
#include "fs/AtomicFile.h"
#include "fs/FileSystem.h"
#include "fs/PictureFolderTesting.h"
#include "fs/UniqueFd.h"
#include "xml/XmlDocument.h"
#include "xml/XmlFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tessera;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
using Strings = std::vector<std::string>;
namespace stdfs = std::filesystem;

namespace {

constexpr int ThreadCount = 8;

using test::PictureOf;

std::string Img(const std::string& name) { return "<image name=\"" + name + "\"/>"; }

// stem and the number: the name of a file made by the signal test.
std::string Numbered(const char* stem, int i) { return std::string(stem).append(std::to_string(i)); }

// A document and the pictures beside it, read as its options say.
struct Album {
    std::string name;
    std::string document;
    std::vector<std::pair<std::string, std::string>> pictures;  // name, bytes
    ReadOptions options;
    bool hardLinked = false;  // a second name: its saves are written in place
    FolderLookup lookup = FolderLookup::Kernel;
};

ReadOptions Lifting(std::size_t threshold) {
    ReadOptions options;
    options.liftThreshold = threshold;
    return options;
}

// Eight albums unlike each other: small and large pictures, pictures in subfolders and
// already held, both roads and several thresholds, single-byte and two-byte encodings,
// saves by rename and in place.
std::vector<Album> Albums() {
    std::vector<Album> albums(ThreadCount);
    albums[0] = {"sizes", "", {{"a.png", PictureOf(1, 100)}, {"b.png", PictureOf(2, 5000)}, {"c.png", PictureOf(3, 200000)}}, {}};
    albums[1] = {"folders", "", {{"pics/one.png", PictureOf(4, 3000)}, {"pics/deep/two.png", PictureOf(5, 70000)}},
                 Lifting(64)};
    albums[1].document = "<doc><p>" + Img("pics/one.png") + "</p>" + Img("pics/deep/two.png") +
                         test::PictureElement("kept.png", PictureOf(6, 40000)) + "</doc>";
    ReadOptions plain;
    plain.road = ReadRoad::Plain;
    albums[2] = {"plain", "", {{"x.png", PictureOf(7, 120000)}, {"y.png", PictureOf(8, 10)}}, plain};
    albums[3] = {"koi8r", "", {{"k.png", PictureOf(9, 50000)}}, {}};
    albums[3].document = "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n<doc>\xF0\xD2\xC9" + Img("k.png") + "</doc>";
    albums[4] = {"utf16", "", {{"u.png", PictureOf(10, 30000)}}, {}};
    albums[4].document =
        "\xFF\xFE" + test::Recode("<?xml version=\"1.0\" encoding=\"UTF-16\"?><doc>" + Img("u.png") + "</doc>", "UTF-16LE");
    albums[5] = {"many", "", {}, Lifting(64)};
    for (unsigned i = 0; i < 40; ++i) {
        std::string name = "m";
        name.append(std::to_string(i)).append(".png");
        albums[5].pictures.push_back({name, PictureOf(20 + i, 300 + 10 * i)});
    }
    albums[6] = {"large-in-place", "", {{"big.png", PictureOf(11, 2500000)}}, {}, true};
    ReadOptions unwatched;
    unwatched.watchWrites = false;
    albums[7] = {"mixed-in-place", "", {{"m1.png", PictureOf(12, 80000)}, {"m2.png", PictureOf(13, 1)}}, unwatched, true};
    for (Album& album : albums) {
        if (album.document.empty()) {
            album.document = "<doc>\r\n";
            for (const auto& [name, bytes] : album.pictures) album.document += Img(name) + "\r\n";
            album.document += "</doc>\r\n";
        }
    }
    for (int i = 1; i < ThreadCount; i += 2) albums[static_cast<std::size_t>(i)].lookup = FolderLookup::Walk;
    return albums;
}

// Every file beneath the folder, with its bytes, by its path from the folder.
Strings Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[stdfs::relative(entry.path(), folder).string()] = ReadFile(entry.path().string()).value_or("<unreadable>");
    Strings out;
    for (const auto& [name, bytes] : files) out.push_back(name + ": " + bytes);
    return out;
}

std::unique_ptr<XmlDocument> Open(const std::string& path, const ReadOptions& options, Strings& out) {
    std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create());
    const Result<bool> loaded = doc->load(path, options);
    out.push_back("load " + DescribeStatus(loaded.status()) + " " + std::to_string(loaded.value()) + " " +
                  doc->lastError() + ", outside " + std::to_string(OutsideTextCount(*doc)));
    return doc;
}

// Embeds and saves the album's document twice, each time extracting it again into a
// folder whose pictures are gone; tells what each step gave, and the files after it.
Strings Work(const Album& album, const std::string& folder) {
    const ScopedFolderLookup lookup(album.lookup);
    const std::string path = folder + "/doc.xml";
    for (const auto& [name, bytes] : album.pictures) {
        stdfs::create_directories(stdfs::path(folder + "/" + name).parent_path());
        WriteFile(folder + "/" + name, bytes);
    }
    WriteFile(path, album.document);
    if (album.hardLinked && ::link(path.c_str(), (folder + "/twin.xml").c_str()) != 0) return {"no hard link"};
    // A document that does not parse and a selection that does not either, whose reasons
    // libxml2 would print if it were not told to keep quiet on this thread too.
    WriteFile(folder + "/broken.xml", "<doc><p></doc>");
    Strings out;
    Strings told;  // the events of every run, after the steps
    const std::unique_ptr<XmlDocument> broken = Open(folder + "/broken.xml", album.options, out);
    out.push_back("selected " + DescribeStatus(broken->selectNodes("//p[").status()));
    for (int round = 0; round < 2; ++round) {
        {
            std::unique_ptr<XmlDocument> doc = Open(path, album.options, out);
            test::EventLog log;
            out.push_back("embedded " + std::to_string(EmbedPictures(*doc, folder, log.run())));
            for (const std::string& event : log.brief()) told.push_back("told " + event);
            out.push_back("saved " + DescribeStatus(doc->save(path)) + " " + doc->lastError());
        }
        for (const auto& [name, bytes] : album.pictures) ::unlink((folder + "/" + name).c_str());
        {
            std::unique_ptr<XmlDocument> doc = Open(path, album.options, out);
            test::EventLog log;
            out.push_back("extracted " + std::to_string(ExtractPictures(*doc, folder, log.run(), true, true)));
            for (const std::string& event : log.brief()) told.push_back("told " + event);
        }
        const Strings files = Snapshot(folder);
        out.insert(out.end(), files.begin(), files.end());
    }
    out.insert(out.end(), told.begin(), told.end());
    return out;
}

// Where two accounts of the same work part, without printing megabytes.
testing::AssertionResult SameWork(const Strings& alone, const Strings& together) {
    for (std::size_t i = 0; i < std::min(alone.size(), together.size()); ++i)
        if (alone[i] != together[i]) {
            const auto cut = [](const std::string& s) { return s.substr(0, std::min<std::size_t>(s.size(), 120)); };
            return testing::AssertionFailure() << "step " << i << " differs: alone \"" << cut(alone[i])
                                               << "\", together \"" << cut(together[i]) << "\"";
        }
    if (alone.size() != together.size())
        return testing::AssertionFailure() << alone.size() << " steps alone, " << together.size() << " together";
    return testing::AssertionSuccess();
}

// What the process writes to its standard error while it lives.
class StderrCapture {
public:
    StderrCapture() : m_saved(::dup(2)) {
        UniqueFd file(::open(m_folder.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        m_file = std::move(file);
        ::dup2(m_file.get(), 2);
    }
    ~StderrCapture() { restore(); }
    std::string restore() {
        if (m_saved) {
            ::dup2(m_saved.get(), 2);
            m_saved.reset();
        }
        std::string text;
        char buffer[4096];
        for (ssize_t n, at = 0; (n = ::pread(m_file.get(), buffer, sizeof buffer, at)) > 0; at += n)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    TempFolder m_folder;
    UniqueFd m_saved;
    UniqueFd m_file;
};

}  // namespace

// Eight threads, each with a document of its own, embed and extract at once what each
// would alone: the same documents and files, byte for byte, the same counts and reasons,
// read on the road and with the options that each document was given; and libxml2 says
// nothing on any thread.
TEST(Threads, EightDocumentsAtOnceComeOutAsEachAlone) {
    const std::vector<Album> albums = Albums();
    TempFolder alone, together;
    std::vector<Strings> sequential, parallel(albums.size());
    for (std::size_t i = 0; i < albums.size(); ++i) {
        const std::string folder = alone / albums[i].name;
        stdfs::create_directory(folder);
        sequential.push_back(Work(albums[i], folder));
    }
    std::string messages;
    {
        StderrCapture capture;
        std::latch start(static_cast<std::ptrdiff_t>(albums.size()));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < albums.size(); ++i)
            threads.emplace_back([&, i] {
                const std::string folder = together / albums[i].name;
                stdfs::create_directory(folder);
                start.arrive_and_wait();
                parallel[i] = Work(albums[i], folder);
            });
        for (std::thread& thread : threads) thread.join();
        messages = capture.restore();
    }
    EXPECT_EQ(messages, "") << "written to the standard error";
    for (std::size_t i = 0; i < albums.size(); ++i) {
        SCOPED_TRACE(albums[i].name);
        EXPECT_TRUE(SameWork(sequential[i], parallel[i]));
        // The work is what it claims to be: every picture embedded and saved, then extracted.
        Strings steps;
        std::copy_if(sequential[i].begin(), sequential[i].end(), std::back_inserter(steps), [](const std::string& s) {
            return s.starts_with("embedded ") || s.starts_with("saved ") || s.starts_with("extracted ");
        });
        // The picture that the album holds already goes at the second embed: its file is there.
        const std::string n = std::to_string(albums[i].pictures.size());
        const std::string first = std::to_string(albums[i].pictures.size() + (albums[i].name == "folders"));
        EXPECT_EQ(steps, (Strings{"embedded " + n, "saved success ", "extracted " + first, "embedded " + n,
                                  "saved success ", "extracted " + n}));
    }
    // Each document was read as its own options say, whatever the others were given: the
    // steps are the broken document's load and selection, then the first round's load,
    // embed, save and the load of the saved document.
    EXPECT_EQ(sequential[0][1], "selected invalid argument");
    EXPECT_NE(sequential[0][2].find("outside 0"), std::string::npos) << sequential[0][2];
    EXPECT_EQ(sequential[0][5].find("outside 0"), std::string::npos) << "the saved document's runs are lifted";
    EXPECT_NE(sequential[2][5].find("outside 0"), std::string::npos) << "the plain road lifts nothing";
}

// A fault armed on one thread fails that thread's calls alone: the documents of other
// threads never count it.
TEST(Threads, AFaultArmedOnOneThreadFailsItsOwnCallsAlone) {
    std::vector<Status> saved(ThreadCount);
    std::latch armed(ThreadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < ThreadCount; ++i)
        threads.emplace_back([&, i] {
            test::DocumentFixture f("<doc><p/></doc>");
            if (i % 2) xmlfaults::FailNth(XmlCall::Save, 1, status::OutOfMemory);
            armed.arrive_and_wait();
            saved[static_cast<std::size_t>(i)] = f.doc().save(f / "copy.xml");
            xmlfaults::Clear();
        });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < ThreadCount; ++i)
        EXPECT_EQ(saved[static_cast<std::size_t>(i)], i % 2 ? status::OutOfMemory : status::Ok) << "thread " << i;
}

// Files written in place by two threads at once are both held against an ending signal:
// neither is turned away as though the process were ending.
TEST(Threads, InPlaceWritesOfTwoThreadsAreBothHeld) {
    std::atomic<int> held{0};
    std::latch both(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            const AtomicFile::Uninterrupted hold;
            held += hold.held();
            both.arrive_and_wait();
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(held, 2);
}

// An ending signal removes the temporary files of every thread, after threads made and
// dropped hundreds of them at once, and the process still ends by it.
TEST(Threads, AnEndingSignalRemovesTheTemporariesOfEveryThread) {
    constexpr int churn = 150, kept = 24;
    TempFolder folder;
    for (int t = 0; t < ThreadCount; ++t) ::mkdir((folder / std::to_string(t)).c_str(), 0700);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < ThreadCount; ++t)
            threads.emplace_back([&, t] {
                UniqueFd dir(::open((folder / std::to_string(t)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                for (int i = 0; i < churn; ++i) {
                    AtomicFile file;
                    if (file.open(dir.get(), Numbered("c", i)) != 0 || WriteAll(file.fd(), "x", 1) != 0) ::_exit(10);
                    // Committed, abandoned, or renamed to another temporary name and abandoned.
                    if (i % 3 == 0 && file.commit(AtomicFile::Flush::No) != 0) ::_exit(11);
                    if (i % 3 == 2 && file.relabel(".tessera-other-") != 0) ::_exit(12);
                }
                std::vector<std::unique_ptr<AtomicFile>> waiting;
                for (int k = 0; k < kept; ++k) {
                    waiting.push_back(std::make_unique<AtomicFile>());
                    if (waiting.back()->open(dir.get(), Numbered("k", k)) != 0) ::_exit(13);
                }
                ++ready;
                for (;;) ::pause();
            });
        while (ready < ThreadCount) std::this_thread::yield();
        ::kill(::getpid(), SIGTERM);  // taken on whichever thread
        for (;;) ::pause();
    }
    // A process that the signal does not end is ended after a while, so that the test fails
    // rather than waits for good.
    int wstatus = 0;
    pid_t ended = 0;
    for (int waited = 0; (ended = ::waitpid(pid, &wstatus, WNOHANG)) == 0 && waited < 120'000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &wstatus, 0);
    }
    ASSERT_EQ(ended, pid) << "the signal did not end the process";
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM) << "status " << wstatus;
    Strings committed;
    for (int i = 0; i < churn; i += 3) committed.push_back(Numbered("c", i));
    std::sort(committed.begin(), committed.end());
    for (int t = 0; t < ThreadCount; ++t) EXPECT_EQ(test::ListFolder(folder / std::to_string(t)), committed) << "thread " << t;
}
