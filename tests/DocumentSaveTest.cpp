// What saving a document keeps and what it leaves: an element in no namespace stays
// there, a signal that ends tessera-cli mid-save takes its temporary file with it, a
// flushed save flushes the folder too, and everything the user set on the document
// (extended attributes, ACLs, hard links, another owner) survives, by way of writing in
// place where a rename could not keep it.  Rights are the unprivileged user's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "commands/Extract.h"
#include "commands/PictureCommands.h"
#include "SafetySupport.h"
#include "TestSupport.h"
#include "fs/UniqueFd.h"
#include "xml/XmlDocument.h"
#include "xml/XmlReading.h"

using namespace tessera;
using safety::RunChild;
using test::ReadFile;
using Strings = std::vector<std::string>;

namespace {


long Count(const XmlDocument& doc, const std::string& expression) {
    const Result<XmlNodeList> list = doc.selectNodes(expression);
    if (list.status() != status::Ok) return -1;
    const Result<long> n = list.value().length();
    return n.status() == status::Ok ? n.value() : -1;
}

// The names in a folder that are temporary files.
Strings Temporaries(const std::string& folder) {
    Strings found;
    for (const auto& name : test::ListFolder(folder))
        if (safety::IsTemporaryName(name)) found.push_back(name);
    return found;
}

// A document naming one picture, and the same document as the Embed command saves it.
struct Album {
    std::string picture;
    std::string content = "<doc><image name=\"a.png\"/></doc>";
    std::string saved;
    explicit Album(std::size_t size) : picture(safety::RandomBytes(size, 40)) {
        test::TempFolder scratch;
        WriteInto(scratch.path());
        test::EventLog log;
        auto doc = test::LoadDocument(scratch / "doc.xml");
        if (!RunEmbedCommand(*doc, scratch / "doc.xml", log.run()).saved) throw std::runtime_error("the album does not save");
        saved = *safety::Slurp(scratch / "doc.xml");
    }
    void WriteInto(const std::string& folder) const {
        test::WriteFile(folder + "/doc.xml", content);
        test::WriteFile(folder + "/a.png", picture);
    }
};

// Runs the Embed command on folder/doc.xml as the unprivileged user; "saved", or what
// the command showed.
std::string EmbedAsUser(const std::string& folder) {
    safety::ChildOutcome outcome = RunChild({}, [&] {
        test::EventLog log;
        auto doc = test::LoadDocument(folder + "/doc.xml");
        if (RunEmbedCommand(*doc, folder + "/doc.xml", log.run()).saved) return std::string("saved");
        return testing::PrintToString(log.brief());
    });
    return outcome.completed() ? outcome.report : outcome.describe();
}

std::string Xattr(const std::string& path, const char* name) {
    char value[256];
    ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "(none: " + std::string(std::strerror(errno)) + ")"
                 : std::string(value, static_cast<std::size_t>(n));
}

// An access ACL in the kernel's own form: the owner, user 4242, the group, the mask and
// the others.
std::string AccessAcl() {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 6, 4242}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 4, ~0u}};
    std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return acl;
}

// ASCII markup as UTF-16LE, with its byte order mark.
std::string Utf16Le(const std::string& ascii) {
    std::string wide = "\xFF\xFE";
    for (char c : ascii) wide += std::string{c, '\0'};
    return wide;
}

}  // namespace

// A picture whose text is longer than libxml2 can write from its tree (2^31 bytes, here
// a sparse file of 1.6 GB) was once saved as an empty element with "Embedded 1 file(s).".
// A document that keeps its texts in the tree (UTF-16) is not saved then, and stays as
// it was; one in a single-byte encoding (KOI8-R) has its picture streamed into the file.
TEST(DocumentSave, APictureTooLongForTheTreeIsNeverSavedAsNothing) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    test::DocumentFixture f(Utf16Le(decl + "<doc><image name=\"big.png\"/></doc>"));
    const std::string before = *ReadFile(f.path());
    test::WriteFile(f / "big.png", "");
    ASSERT_EQ(::truncate((f / "big.png").c_str(), 1'600'000'000), 0);
    test::EventLog log;
    EXPECT_FALSE(RunEmbedCommand(f.doc(), f.path(), log.run()).saved);
    ASSERT_FALSE(log.events.empty());
    const Event& told = log.events.back();
    EXPECT_EQ(told.kind, Event::Kind::NotSaved);
    EXPECT_EQ(told.reason, Event::Reason::WriteFailed);
    EXPECT_NE(told.message.find("longer than a document in UTF-16 can hold"), std::string::npos) << told.message;
    EXPECT_EQ(ReadFile(f.path()), before);
    EXPECT_EQ(Count(f.doc(), "//binary"), 0) << "the document in memory kept the failed edit";
}

TEST(DocumentSave, APictureTooLongForTheTreeStreamsWhereTheEncodingAllows) {
    ReadOptions limit;
    limit.treeTextLimit = 100;  // the picture's text below is longer
    const std::string picture = safety::RandomBytes(3000, 41);
    struct Road {
        const char* name;
        std::string document;
        bool saves;
    } roads[] = {
        {"UTF-16", Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><doc><image name=\"a.png\"/></doc>"), false},
        {"KOI8-R", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><doc>\xF0\xD2\xC9<image name=\"a.png\"/></doc>", true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        test::DocumentFixture f(road.document, limit);
        test::WriteFile(f / "a.png", picture);
        test::EventLog log;
        EXPECT_EQ(RunEmbedCommand(f.doc(), f.path(), log.run()).saved, road.saves);
        if (!road.saves) {
            EXPECT_EQ(ReadFile(f.path()), road.document);
            continue;
        }
        auto reloaded = test::LoadDocument(f.path());
        EXPECT_GT(OutsideTextCount(*reloaded), 0u) << "the saved picture text is in the tree";
        ::unlink((f / "a.png").c_str());
        EXPECT_EQ(ExtractPictures(*reloaded, f.folder.path(), log.run(), true), 1);
        EXPECT_EQ(ReadFile(f / "a.png"), picture);
    }
}

TEST(DocumentSave, AnElementInNoNamespaceStaysOutOfTheDefaultNamespace) {
    test::DocumentFixture f("<doc xmlns=\"urn:x\"><pics xmlns=\"\"><image name=\"a.png\"/></pics></doc>");
    test::WriteFile(f / "a.png", "picture a");
    test::EventLog log;
    ASSERT_TRUE(RunEmbedCommand(f.doc(), f.path(), log.run()).saved);
    EXPECT_EQ(f.InMemory(), *ReadFile(f.path())) << "the tree and the saved file differ";

    // Read again, the document still holds the picture where extraction looks for it...
    ::unlink((f / "a.png").c_str());
    auto reloaded = test::LoadDocument(f.path());
    EXPECT_EQ(ExtractPictures(*reloaded, f.folder.path(), log.run(), true), 1);
    EXPECT_EQ(ReadFile(f / "a.png"), "picture a");
    // ...and the next embed replaces it instead of adding another.
    ASSERT_TRUE(RunEmbedCommand(*reloaded, f.path(), log.run()).saved);
    EXPECT_EQ(Count(*test::LoadDocument(f.path()), "//*[local-name()='binary']"), 1);
}

TEST(DocumentSave, AnEndingSignalMidSaveTakesTheTemporaryFileWithIt) {
    const Album album(48u << 20);
    struct Road {
        int signal;
        bool ignored;  // by whoever started tessera-cli
    };
    const Road roads[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}};
    for (const Road& road : roads) {
        SCOPED_TRACE(std::string(strsignal(road.signal)) + (road.ignored ? ", ignored" : ""));
        // On a busy machine the save may end before the signal lands, or its temporary
        // file may come and go unseen; such a try shows nothing and is made again.
        for (int attempt = 0;; ++attempt) {
            test::TempFolder folder;
            album.WriteInto(folder.path());
            pid_t pid = safety::StartCli({"embed", folder / "doc.xml"}, [&] {
                if (road.ignored) std::signal(road.signal, SIG_IGN);
            });
            // The document's temporary file appears once the picture is read and encoded.
            bool seen = false;
            for (int i = 0; i < 200000 && !seen; ++i) {
                seen = !Temporaries(folder.path()).empty();
                if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            ::kill(pid, road.signal);
            int wstatus = 0;
            while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
            const bool missed = !road.ignored && (!seen || (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0));
            if (missed && attempt < 20) continue;
            EXPECT_TRUE(seen) << "no temporary file was seen";
            if (road.ignored) {
                EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "status " << wstatus;
            } else {
                EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == road.signal) << "status " << wstatus;
            }
            EXPECT_EQ(Temporaries(folder.path()), Strings{});
            std::optional<std::string> now = safety::Slurp(folder / "doc.xml");
            EXPECT_TRUE(now == album.content || now == album.saved) << "the document is neither old nor new";
            if (road.ignored) {
                EXPECT_EQ(now, album.saved);
            }
            break;
        }
    }
}

// A program with threads (the window has several) may take an ending signal on any of
// them: one that comes while the document is written in place waits for the write to end,
// and then ends the program with the document new and no scratch file left.
TEST(DocumentSave, AnEndingSignalOnAnotherThreadWaitsForTheInPlaceWrite) {
    const Album album(48u << 20);
    for (int attempt = 0;; ++attempt) {
        test::TempFolder folder;
        album.WriteInto(folder.path());
        ASSERT_EQ(::link((folder / "doc.xml").c_str(), (folder / "other.xml").c_str()), 0);  // written in place
        safety::Limits limits;
        limits.unprivileged = false;
        safety::ChildOutcome outcome = RunChild(limits, [&] {
            // Signals the process once the document has begun to grow.
            std::thread signaller([&] {
                struct stat st {};
                for (int i = 0; i < 400000; ++i) {
                    if (::stat((folder / "doc.xml").c_str(), &st) == 0 &&
                        static_cast<std::size_t>(st.st_size) > album.content.size()) {
                        ::kill(::getpid(), SIGTERM);
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            });
            test::EventLog log;
            auto doc = test::LoadDocument(folder / "doc.xml");
            bool saved = RunEmbedCommand(*doc, folder / "doc.xml", log.run()).saved;
            signaller.join();
            return std::string(saved ? "saved, the signal came too late" : "not saved");
        });
        if (outcome.exited && attempt < 10) continue;  // the write was over before it was seen
        EXPECT_EQ(outcome.signal, SIGTERM) << outcome.describe();
        EXPECT_TRUE(safety::Slurp(folder / "doc.xml") == album.saved) << "the document is not the new one";
        EXPECT_TRUE(safety::Slurp(folder / "other.xml") == album.saved) << "the other link does not see it";
        EXPECT_EQ(Temporaries(folder.path()), Strings{});
        break;
    }
}

TEST(DocumentSave, AFlushedSaveFlushesTheFolderAfterTheRename) {
    if (!safety::CanInjectFaults()) GTEST_SKIP() << "strace cannot trace tessera-cli here";
    const Album album(1000);
    test::TempFolder folder;
    album.WriteInto(folder.path());
    safety::CliRun run;
    run.args = {"embed", folder / "doc.xml"};
    run.injectCall = "openat,fsync,renameat";
    safety::CliResult traced = RunCli(run);
    ASSERT_EQ(traced.exitStatus, 0) << traced.err;
    // The rename over the document, then the folder opened for reading and flushed.
    std::istringstream lines(traced.trace);
    bool renamed = false;
    std::string folderFd;
    std::smatch match;
    const std::regex folderOpen(R"(openat\(\d+, "\.", O_RDONLY[^)]*O_DIRECTORY[^)]*\)\s+= (\d+))");
    for (std::string line; std::getline(lines, line);) {
        if (line.find("renameat(") != std::string::npos && line.find("\"doc.xml\")") != std::string::npos)
            renamed = line.find("= 0") != std::string::npos;
        else if (renamed && folderFd.empty() && std::regex_search(line, match, folderOpen) &&
                 line.find("O_PATH") == std::string::npos)
            folderFd = match[1];
        else if (!folderFd.empty() && std::regex_search(line, std::regex("fsync\\(" + folderFd + "\\)\\s+= 0")))
            return;
    }
    ADD_FAILURE() << "no flush of the folder after the rename:\n" << traced.trace;
}

TEST(DocumentSave, WhatTheUserSetOnTheDocumentSurvivesTheSave) {
    const Album album(3000);
    struct Road {
        const char* what;
        std::function<bool(const std::string& folder)> arrange;       // as root; false: not supported here
        std::function<std::string(const std::string& folder)> check;  // "" or what is wrong
    };
    const Road roads[] = {
        {"an extended attribute",
         [](const std::string& folder) {
             return ::setxattr((folder + "/doc.xml").c_str(), "user.tessera.note", "kept", 4, 0) == 0;
         },
         [](const std::string& folder) -> std::string {
             std::string note = Xattr(folder + "/doc.xml", "user.tessera.note");
             return note == "kept" ? "" : "user.tessera.note is " + note;
         }},
        {"an ACL",
         [](const std::string& folder) {
             std::string acl = AccessAcl();
             return ::setxattr((folder + "/doc.xml").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) ==
                    0;
         },
         [](const std::string& folder) -> std::string {
             return Xattr(folder + "/doc.xml", "system.posix_acl_access") == AccessAcl() ? "" : "the ACL changed";
         }},
        {"two hard links",
         [](const std::string& folder) {
             return ::link((folder + "/doc.xml").c_str(), (folder + "/other.xml").c_str()) == 0;
         },
         [&](const std::string& folder) -> std::string {
             struct stat a, b;
             ::stat((folder + "/doc.xml").c_str(), &a);
             ::stat((folder + "/other.xml").c_str(), &b);
             if (a.st_ino != b.st_ino || a.st_nlink != 2) return "the links came apart";
             return ReadFile(folder + "/other.xml") == album.saved ? "" : "the other link holds the old content";
         }},
        {"a folder the user may not write",
         [](const std::string& folder) { return ::chmod(folder.c_str(), 0555) == 0; },
         [](const std::string&) -> std::string { return ""; }},
        {"another user's document in a sticky folder",
         [](const std::string& folder) {
             return ::geteuid() == 0 && ::chown(folder.c_str(), 0, 0) == 0 &&
                    ::chown((folder + "/doc.xml").c_str(), 0, 0) == 0 && ::chmod(folder.c_str(), 01777) == 0 &&
                    ::chmod((folder + "/doc.xml").c_str(), 0666) == 0;
         },
         [](const std::string& folder) -> std::string {
             struct stat st;
             ::stat((folder + "/doc.xml").c_str(), &st);
             return st.st_uid == 0 && (st.st_mode & 07777) == 0666 ? "" : "the owner or the rights changed";
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        test::TempFolder folder;
        album.WriteInto(folder.path());
        safety::GiveToUser(folder.path());
        if (!road.arrange(folder.path())) {
            std::printf("skipped here: %s (%s)\n", road.what, std::strerror(errno));
            continue;
        }
        EXPECT_EQ(EmbedAsUser(folder.path()), "saved");
        ::chmod(folder.path().c_str(), 0777);
        EXPECT_EQ(ReadFile(folder / "doc.xml"), album.saved);
        EXPECT_EQ(road.check(folder.path()), "");
        EXPECT_EQ(Temporaries(folder.path()), Strings{});
    }
}

TEST(DocumentSave, AFullDiskOnTheInPlaceRoadLeavesTheDocumentAsItWas) {
    if (!safety::ScratchFileSystem::Available()) GTEST_SKIP() << "a scratch file system needs root and mount rights";
    const Album album(30000);
    auto pages = [](std::size_t bytes) {
        return (bytes + safety::ScratchFileSystem::PageSize() - 1) / safety::ScratchFileSystem::PageSize();
    };
    const std::uint64_t needed = pages(album.saved.size()) - pages(album.content.size());
    int saves = 0, failures = 0;
    for (std::uint64_t free = 0; free <= needed + 1; ++free) {
        SCOPED_TRACE(std::to_string(free) + " pages free");
        test::TempFolder folder, scratch;
        std::unique_ptr<safety::ScratchFileSystem> fsys;
        // The scratch file system lives in the child's own mount namespace: the child
        // checks what it left.
        safety::ChildOutcome outcome = RunChild(
            {},
            [&] {
                test::EventLog log;
                auto doc = test::LoadDocument(folder / "doc.xml");
                bool saved = RunEmbedCommand(*doc, folder / "doc.xml", log.run()).saved;
                std::string wrong;
                if (safety::Slurp(folder / "doc.xml") != (saved ? album.saved : album.content))
                    wrong += "the document is neither old nor new; ";
                if (saved != (free >= needed)) wrong += "saved at the wrong room; ";
                if (!saved && fsys->freePages() != free) wrong += "space lost; ";
                if (!Temporaries(folder.path()).empty()) wrong += "a temporary file stayed; ";
                return std::string(saved ? "saved " : "failed ") + wrong;
            },
            [&] {
                ::setenv("TMPDIR", scratch.path().c_str(), 1);
                fsys = std::make_unique<safety::ScratchFileSystem>(folder.path());
                album.WriteInto(folder.path());
                safety::GiveToUser(folder.path());
                ::chmod(folder.path().c_str(), 0555);  // so the document is written in place
                fsys->LeaveFree(free);
            });
        ASSERT_TRUE(outcome.completed()) << outcome.describe();
        std::string state = outcome.report.substr(0, outcome.report.find(' '));
        EXPECT_EQ(outcome.report, state + " ");
        (state == "saved" ? saves : failures)++;
        EXPECT_EQ(test::ListFolder(scratch.path()), Strings{}) << "a scratch file stayed behind";
    }
    EXPECT_GT(saves, 0);
    EXPECT_GT(failures, 0);
}

TEST(DocumentSave, AWriteThatFailsPartWayInPlacePutsTheOldContentBack) {
    if (!safety::CanInjectFaults()) GTEST_SKIP() << "strace cannot trace tessera-cli here";
    // Larger than one copied chunk, so that a failure can come after a part is written.
    const Album album(3u << 20);
    test::TempFolder folder;
    safety::CliRun run;
    run.args = {"embed", folder / "doc.xml"};
    run.unprivileged = true;
    run.injectCall = "pwrite64";
    auto reset = [&] {
        for (const auto& name : test::ListFolder(folder.path())) std::filesystem::remove(folder / name);
        album.WriteInto(folder.path());
        ASSERT_EQ(::link((folder / "doc.xml").c_str(), (folder / "other.xml").c_str()), 0);  // so the document is written in place
        safety::GiveToUser(folder.path());
    };
    reset();
    safety::CliResult traced = RunCli(run);
    ASSERT_EQ(traced.exitStatus, 0) << traced.err;
    ASSERT_EQ(ReadFile(folder / "other.xml"), album.saved);
    const auto writes = std::count(traced.trace.begin(), traced.trace.end(), '\n');
    ASSERT_GE(writes, 3) << traced.trace;
    for (long nth = 1; nth <= writes; ++nth) {
        SCOPED_TRACE("write " + std::to_string(nth) + " of " + std::to_string(writes) + " fails");
        reset();
        run.injectNth = static_cast<int>(nth);
        safety::CliResult r = RunCli(run);
        std::optional<std::string> doc = ReadFile(folder / "other.xml");
        EXPECT_TRUE(doc == album.content || doc == album.saved) << "neither the old document nor the new one";
        EXPECT_EQ(r.exitStatus, doc == album.saved ? 0 : 1) << r.err;
        EXPECT_EQ(Temporaries(folder.path()), Strings{});
    }
}

// The scratch files of an in-place write are named after the document, so that one left by
// a kill says whose it is: ".NAME.tessera-new-*.tmp" for the new content, and
// ".NAME.tessera-old-*.tmp" for the old copy once it is whole.  NAME is cut to its first
// 128 bytes, at a character's start, so that the longest document name still leaves room;
// a later load looks for the old copy under that name.
TEST(DocumentSave, AnInPlaceWriteNamesItsCopiesAfterTheDocumentWithinTheFolderLimit) {
    std::string name = "a";
    for (int i = 0; i < 125; ++i) name += "\xC3\xA9";  // é
    name += ".xml";
    ASSERT_EQ(name.size(), 255u) << "the longest name a folder takes";
    std::string cut = "a";
    for (int i = 0; i < 63; ++i) cut += "\xC3\xA9";  // byte 128 is inside the next character
    test::TempFolder folder;
    test::WriteFile(folder / name, "<doc><image name=\"a.png\"/></doc>");
    test::WriteFile(folder / "a.png", "picture a");
    ASSERT_EQ(::link((folder / name).c_str(), (folder / "other.xml").c_str()), 0);  // so it is written in place
    tessera::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_TRUE(watch);
    ASSERT_GE(::inotify_add_watch(watch.get(), folder.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);

    safety::CliRun run;
    run.args = {"embed", folder / name};
    safety::CliResult r = RunCli(run);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(ReadFile(folder / "other.xml")->find("<binary name=\"a.png\">"), std::string::npos);
    EXPECT_EQ(Temporaries(folder.path()), Strings{});

    Strings made, renamed;
    alignas(inotify_event) char events[65536];
    for (ssize_t n; (n = ::read(watch.get(), events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0) ((event->mask & IN_MOVED_TO) ? renamed : made).push_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    auto named = [&](const Strings& names, const std::string& kind) {
        return std::count_if(names.begin(), names.end(), [&](const std::string& found) {
            const std::string start = "." + cut + ".tessera-" + kind + "-";
            return found.size() <= 255 && found.compare(0, start.size(), start) == 0 &&
                   found.compare(found.size() - 4, 4, ".tmp") == 0;
        });
    };
    EXPECT_EQ(named(made, "new"), 1) << testing::PrintToString(made);
    EXPECT_EQ(named(renamed, "old"), 1) << testing::PrintToString(renamed);

    // A copy of that name is what the next load warns of.
    std::string copy;
    for (const std::string& found : renamed)
        if (found.find(".tessera-old-") != std::string::npos) copy = found;
    ASSERT_FALSE(copy.empty());
    test::WriteFile(folder / copy, "<doc/>");
    run.args = {"list", folder / name};
    r = RunCli(run);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "tessera-cli: warning: \"" + std::filesystem::canonical(folder.path()).string() + "/" + copy +
                         "\" holds this document as it was before a save of it was cut short; the document may be "
                         "half-written.\n");
}
