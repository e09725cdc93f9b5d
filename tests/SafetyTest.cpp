// The failure roads of the Embed and Extract commands for a user without write rights:
// a read-only document, folder, picture or subfolder, and a folder that is removed or
// moved while its document is open; and the link trap, where the document's folder holds
// links (and a hard link) that lead outside.  Whatever fails is reported, the document
// and every picture that was not written keep their bytes, nothing is left behind, and
// nothing is created or changed outside the document's folder.
#include <cctype>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "commands/PictureCommands.h"
#include "codec/PictureText.h"
#include "SafetySupport.h"
#include "TestSupport.h"
#include "xml/XmlDocument.h"

using namespace tessera;
using safety::RunChild;
using test::DocumentFixture;
using test::ReadFile;
using Strings = std::vector<std::string>;

namespace {

// The events that a command told (test::Brief), one a line, passed back from the child
// that ran it.
std::string Encode(const Strings& told) {
    std::string out;
    for (const auto& line : told) out += line + "\n";
    return out;
}

Strings Decode(const std::string& report) {
    Strings told;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) told.push_back(line);
    return told;
}

// Runs a command on the fixture's document as the unprivileged user, with a working
// directory of its own that must stay empty: names never resolve against it.
Strings RunUnprivileged(const std::function<void(RunContext&)>& command) {
    test::TempFolder cwd;
    safety::ChildOutcome outcome = RunChild({}, [&] {
        if (::chdir(cwd.path().c_str()) != 0) return std::string("chdir failed");
        test::EventLog log;
        command(log.run());
        return Encode(log.brief());
    });
    EXPECT_TRUE(outcome.completed()) << outcome.describe();
    EXPECT_EQ(test::ListFolder(cwd.path()), Strings{}) << "written into the working directory";
    return Decode(outcome.report);
}


// A folder beside the document's folder, under the same scratch root, that must not change.
struct Neighbourhood {
    test::TempFolder root;
    std::string outside = root / "outside";
    Neighbourhood() {
        std::filesystem::create_directory(outside);
        ::chmod(outside.c_str(), 0777);
        test::WriteFile(outside + "/victim.png", "keep");
    }
};

}  // namespace

TEST(SafetyFailureRoads, EmbedKeepsTheDocumentWhenItCannotBeSaved) {
    struct Road {
        const char* what;
        std::function<void(DocumentFixture&)> arrange;  // as root, after the document is open
        const char* reason;
        bool folderWritable;
        bool folderThere;  // the picture that is on disk is found there: the save itself fails
    };
    const Road roads[] = {
        {"read-only document", [](DocumentFixture& f) { ::chmod(f.path().c_str(), 0444); }, "Permission denied", true,
         true},
        {"read-only document in a read-only folder",
         [](DocumentFixture& f) {
             ::chmod(f.path().c_str(), 0444);
             ::chmod(f.folder.path().c_str(), 0555);
         },
         "Permission denied", false, true},
        {"folder removed", [](DocumentFixture& f) { std::filesystem::remove_all(f.folder.path()); },
         "its folder is no longer there", false, false},
        {"folder moved away",
         [](DocumentFixture& f) { std::filesystem::rename(f.folder.path(), f.folder.path() + ".moved"); },
         "its folder is no longer there", false, false},
    };
    const std::string content =
        "<doc><image name=\"a.png\"/>" + test::PictureElement("a.png", "stored a") + test::PictureElement("gone.png", "stored gone") + "</doc>";
    for (const Road& road : roads) {
        DocumentFixture f(content);
        test::WriteFile(f / "a.png", "fresh a");
        safety::GiveToUser(f.folder.path());
        const safety::Snapshot before = safety::TakeSnapshot(f.folder.path());
        road.arrange(f);
        Strings shown = RunUnprivileged([&](RunContext& run) { RunEmbedCommand(f.doc(), f.path(), run); });

        // The missing picture is written out only where the folder lets it be; without the
        // folder nothing is written anywhere.
        Strings told;
        if (road.folderThere) {
            told = {"not extracted a.png: exists",
                    road.folderWritable ? "extracted gone.png" : "not extracted gone.png: unwritable", "embedded a.png"};
        }
        told.push_back(std::string(road.folderThere ? "not saved (write failed): " : "not saved (moved): ") + road.reason);
        EXPECT_EQ(shown, told) << road.what;
        const std::string moved = f.folder.path() + ".moved";
        if (test::Exists(moved)) {
            // The moved folder is no longer the document's: nothing in it changed.
            EXPECT_EQ(safety::Differences(before, safety::TakeSnapshot(moved)), "") << road.what;
            std::filesystem::rename(moved, f.folder.path());
        } else if (test::Exists(f.folder.path())) {
            ::chmod(f.folder.path().c_str(), 0777);
            safety::Snapshot after = safety::TakeSnapshot(f.folder.path());
            if (road.folderWritable) after.erase("gone.png");
            after["doc.xml"] = before.at("doc.xml");  // its rights were the road; its bytes must not change
            EXPECT_EQ(safety::Differences(before, after), "") << road.what;
            EXPECT_EQ(ReadFile(f.path()), content) << road.what;
            if (road.folderWritable) {
                EXPECT_EQ(ReadFile(f / "gone.png"), "stored gone") << road.what;
            }
        } else {
            EXPECT_FALSE(test::Exists(f.folder.path())) << road.what << ": the removed folder came back";
        }
    }
}

TEST(SafetyFailureRoads, ExtractWritesWhatItMayAndReportsTheRest) {
    struct Road {
        const char* what;
        std::function<void(DocumentFixture&)> arrange;
        Strings told;
        Strings written;  // the pictures that hold their new bytes afterwards
    };
    const Road roads[] = {
        {"read-only folder",
         [](DocumentFixture& f) { ::chmod(f.folder.path().c_str(), 0555); },
         {"not extracted a.png: unwritable", "extracted sub/c.png", "not extracted b.png: unwritable", "done 1"},
         {"sub/c.png"}},
        {"read-only picture",
         [](DocumentFixture& f) { ::chmod((f / "a.png").c_str(), 0444); },
         {"not extracted a.png: unwritable", "extracted sub/c.png", "extracted b.png", "done 2"},
         {"sub/c.png", "b.png"}},
        {"read-only subfolder",
         [](DocumentFixture& f) { ::chmod((f / "sub").c_str(), 0555); },
         {"extracted a.png", "not extracted sub/c.png: unwritable", "extracted b.png", "done 2"},
         {"a.png", "b.png"}},
        {"picture name taken by a folder",
         [](DocumentFixture& f) { ::mkdir((f / "b.png").c_str(), 0777); },
         {"extracted a.png", "extracted sub/c.png", "not extracted b.png: unwritable", "done 2"},
         {"a.png", "sub/c.png"}},
        {"folder removed",
         [](DocumentFixture& f) { std::filesystem::remove_all(f.folder.path()); },
         {"not extracted a.png: folder missing", "not extracted sub/c.png: folder missing",
          "not extracted b.png: folder missing", "done 0"},
         {}},
        {"folder moved away",
         [](DocumentFixture& f) { std::filesystem::rename(f.folder.path(), f.folder.path() + ".moved"); },
         {"not extracted a.png: folder missing", "not extracted sub/c.png: folder missing",
          "not extracted b.png: folder missing", "done 0"},
         {}},
    };
    const std::map<std::string, std::string> fresh = {{"a.png", "new a"}, {"sub/c.png", "new c"}, {"b.png", "new b"}};
    const std::map<std::string, std::optional<std::string>> old = {
        {"a.png", "old a"}, {"sub/c.png", "old c"}, {"b.png", std::nullopt}};
    for (const Road& road : roads) {
        DocumentFixture f("<doc>" + test::PictureElement("a.png", "new a") + test::PictureElement("sub/c.png", "new c") + test::PictureElement("b.png", "new b") +
                          "</doc>");
        ::mkdir((f / "sub").c_str(), 0777);
        test::WriteFile(f / "a.png", "old a");
        test::WriteFile(f / "sub/c.png", "old c");
        safety::GiveToUser(f.folder.path());
        road.arrange(f);
        Strings shown = RunUnprivileged([&](RunContext& run) { RunExtractCommand(f.doc(), f.folder.path(), run); });
        EXPECT_EQ(shown, road.told) << road.what;

        std::string folder = f.folder.path();
        if (test::Exists(folder + ".moved")) {
            std::filesystem::rename(folder + ".moved", folder);
        } else if (!test::Exists(folder)) {
            continue;  // removed, and not created again by anything
        }
        ::chmod(folder.c_str(), 0777);
        ::chmod((f / "sub").c_str(), 0777);
        Strings names;
        for (const auto& [path, what] : safety::TakeSnapshot(folder))
            if (what.rfind("file", 0) == 0) names.push_back(path);
        Strings expectedNames = {"doc.xml"};
        for (const auto& [name, bytes] : fresh) {
            bool written = std::find(road.written.begin(), road.written.end(), name) != road.written.end();
            if (std::filesystem::is_directory(f / name)) {
                EXPECT_FALSE(written) << road.what << ": " << name;
                continue;
            }
            std::optional<std::string> expected = written ? std::optional<std::string>(bytes) : old.at(name);
            EXPECT_EQ(ReadFile(f / name), expected) << road.what << ": " << name;
            if (expected) expectedNames.push_back(name);
        }
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(names, expectedNames) << road.what << ": no temporary file or stray picture stays";
    }
}

TEST(SafetyLinkTrap, ExtractionWritesNothingOutsideTheFolder) {
    Neighbourhood hood;
    const std::string docFolder = hood.root / "doc";
    std::filesystem::create_directory(docFolder);
    ::chmod(docFolder.c_str(), 0777);
    auto link = [&](const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), (docFolder + "/" + name).c_str()), 0) << name;
    };
    link("../outside/victim.png", "file.png");
    link(hood.outside + "/victim.png", "absfile.png");
    link("../outside/ghost.png", "dangling.png");
    link("file.png", "chain.png");
    link("loop.png", "loop.png");
    link("../outside", "dir");
    link(hood.outside, "absdir");
    link("/", "root");
    std::filesystem::create_directory(docFolder + "/sub");
    link("../..", "sub/up");
    link("sub", "inside");  // a link that stays beneath the folder
    ASSERT_EQ(::link((hood.outside + "/victim.png").c_str(), (docFolder + "/hard.png").c_str()), 0);
    ASSERT_EQ(::mkfifo((docFolder + "/fifo.png").c_str(), 0666), 0);

    // Names that lead outside through a link, in their folders or as the name itself,
    // are refused as outside; those whose file exists are passed over silently when
    // overwriting is off, before anything else is looked at.
    const std::string escape = "tessera-escape-" + std::to_string(::getpid()) + ".png";  // tried in /tmp
    const Strings outsideNames = {"dir/victim.png",
                                  "dir/new.png",
                                  "absdir/new.png",
                                  "root/tmp/" + escape,
                                  "sub/up/outside/victim.png",
                                  "dir/../victim.png",
                                  "inside/../dir/new.png",
                                  "file.png",
                                  "absfile.png",
                                  "dangling.png",
                                  "chain.png"};
    const Strings existingNames = {"dir/victim.png", "sub/up/outside/victim.png", "file.png", "absfile.png",
                                   "chain.png"};
    const Strings replacedNames = {"hard.png"};  // a file of the folder's own, whatever else links to it
    std::string content = "<doc>";
    for (const auto& name : outsideNames) content += test::PictureElement(name, "evil");
    for (const auto& name : replacedNames) content += test::PictureElement(name, "evil " + name);
    content += test::PictureElement("inside/ok.png", "ok") + test::PictureElement("fifo.png", "evil") +
               test::PictureElement("loop.png", "evil") + "</doc>";
    test::WriteFile(docFolder + "/doc.xml", content);
    const safety::Snapshot outsideBefore = safety::TakeSnapshot(hood.outside);
    for (bool overwrite : {true, false}) {
        Result<std::unique_ptr<XmlDocument>> created = XmlDocument::Create();
        ASSERT_EQ(created.status(), status::Ok);
        std::unique_ptr<XmlDocument> doc = std::move(created).value();
        ASSERT_TRUE(Untested(doc->load(docFolder + "/doc.xml")));
        test::EventLog log;
        if (overwrite) {
            RunExtractCommand(*doc, docFolder, log.run());
        } else {
            RunEmbedCommand(*doc, docFolder + "/doc.xml", log.run());  // its extraction step, then a save
        }
        SCOPED_TRACE(overwrite ? "Extract" : "Embed");
        const Strings told = log.brief();
        auto reported = [&](const std::string& line) { return std::find(told.begin(), told.end(), line) != told.end(); };
        for (const auto& name : outsideNames) {
            bool passedOver = !overwrite && std::find(existingNames.begin(), existingNames.end(), name) != existingNames.end();
            EXPECT_EQ(reported("not extracted " + name + ": outside"), !passedOver) << name;
        }
        EXPECT_TRUE(reported("not extracted loop.png: folder missing")) << testing::PrintToString(told);
        EXPECT_EQ(safety::Differences(outsideBefore, safety::TakeSnapshot(hood.outside)), "");
        EXPECT_EQ(ReadFile(hood.outside + "/victim.png"), "keep");
        EXPECT_FALSE(test::Exists(hood.outside + "/ghost.png"));
        EXPECT_EQ(test::ListFolder(hood.root.path()), (Strings{"doc", "outside"}));
        EXPECT_FALSE(test::Exists("/tmp/" + escape));
        // Every picture reported as extracted is a regular file beneath the folder.
        for (const Event& event : log.events) {
            if (event.kind != Event::Kind::PictureExtracted) continue;
            const std::string& name = event.name;
            struct stat st;
            ASSERT_EQ(::lstat((docFolder + "/" + name).c_str(), &st), 0) << name;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        }
        if (overwrite) {
            for (const auto& name : replacedNames) EXPECT_EQ(ReadFile(docFolder + "/" + name), "evil " + name) << name;
            EXPECT_EQ(ReadFile(docFolder + "/sub/ok.png"), "ok");
            EXPECT_TRUE(reported("not extracted fifo.png: unwritable"));
        }
    }
}

// The Embed command saves over the very file that was opened, and writes its pictures
// only into the folder it was opened in.  Whatever stands at their names by the time it
// runs (in the window, a plain user action after Load, no race needed), a link to a file
// outside, another file, another folder, or nothing, is neither written nor written
// through, and nothing is written anywhere.
TEST(SafetyLinkTrap, EmbedSavesOnlyOverTheFileThatWasOpened) {
    struct Road {
        const char* what;
        std::function<void(const std::string& doc, const std::string& folder, const std::string& outside)> arrange;
        const char* reason;  // nullptr: saved
    };
    const Road roads[] = {
        {"nothing changed", [](auto&, auto&, auto&) {}, nullptr},
        {"its name a link to a file outside",
         [](const std::string& doc, auto&, const std::string& outside) {
             ::unlink(doc.c_str());
             ASSERT_EQ(::symlink((outside + "/doc.xml").c_str(), doc.c_str()), 0);
         },
         "another file stands at its name now, not the one that was opened"},
        {"another file put in its place",
         [](const std::string& doc, const std::string& folder, auto&) {
             test::WriteFile(folder + "/other.xml", "<other/>");
             ASSERT_EQ(::rename((folder + "/other.xml").c_str(), doc.c_str()), 0);
         },
         "another file stands at its name now, not the one that was opened"},
        {"its folder a link to another folder",
         [](auto&, const std::string& folder, const std::string& outside) {
             ASSERT_EQ(::rename(folder.c_str(), (folder + ".old").c_str()), 0);
             ASSERT_EQ(::symlink(outside.c_str(), folder.c_str()), 0);
         },
         "another folder stands at its folder's name now, not the one it was opened in"},
        {"removed", [](const std::string& doc, auto&, auto&) { ::unlink(doc.c_str()); },
         "the document is no longer there"},
    };
    const std::string content =
        "<doc><image name=\"a.png\"/>" + test::PictureElement("gone.png", "stored gone") + "</doc>";
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        Neighbourhood hood;
        const std::string folder = hood.root / "doc", doc = folder + "/doc.xml";
        std::filesystem::create_directory(folder);
        test::WriteFile(doc, content);
        test::WriteFile(folder + "/a.png", "fresh a");
        test::WriteFile(hood.outside + "/doc.xml", "<victim/>");
        const safety::Snapshot outsideBefore = safety::TakeSnapshot(hood.outside);
        auto opened = test::LoadDocument(doc);
        const std::string placed = ReadFile(doc).value_or("");
        road.arrange(doc, folder, hood.outside);
        const std::string standing = ReadFile(doc).value_or("(none)");

        test::EventLog log;
        const bool saved = RunEmbedCommand(*opened, doc, log.run()).saved;
        EXPECT_EQ(saved, road.reason == nullptr);
        EXPECT_EQ(safety::Differences(outsideBefore, safety::TakeSnapshot(hood.outside)), "");
        if (road.reason) {
            EXPECT_EQ(log.brief(), Strings{std::string("not saved (moved): ") + road.reason}) << "a picture was written";
            EXPECT_EQ(log.events.back().name, doc);
            EXPECT_EQ(ReadFile(doc).value_or("(none)"), standing) << "what stands at its name changed";
            if (test::Exists(folder + ".old")) {
                EXPECT_EQ(ReadFile(folder + ".old/doc.xml"), placed);
            }
        } else {
            EXPECT_EQ(ReadFile(folder + "/gone.png"), "stored gone");
            EXPECT_NE(ReadFile(doc), placed);
        }
    }
}

// Embed drops an old picture element only where a regular file of its name holds the
// picture; whatever else stands under the name (a folder, a link, a FIFO) gives none of
// its bytes back, so the element stays.
TEST(SafetyNoPictureLost, APictureGoesOnlyWhereAFileOfItsNameHoldsIt) {
    Neighbourhood hood;
    struct Obstacle {
        const char* what;
        std::function<void(const std::string& path)> make;
        bool dropped;  // the element goes, as a file holds the picture
    };
    const Obstacle obstacles[] = {
        {"folder", [](const std::string& path) { ::mkdir(path.c_str(), 0777); }, false},
        // The extraction step writes the picture through the link, so a file holds it.
        {"dangling link inside", [](const std::string& path) { EXPECT_EQ(::symlink("nowhere.png", path.c_str()), 0); }, true},
        {"link to a file outside",
         [&](const std::string& path) { EXPECT_EQ(::symlink((hood.outside + "/victim.png").c_str(), path.c_str()), 0); }, false},
        {"FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0666); }, false},
        {"regular file", [](const std::string& path) { test::WriteFile(path, "the picture, edited"); }, true},
    };
    for (const Obstacle& obstacle : obstacles) {
        DocumentFixture f("<doc><image name=\"a.png\"/>" + test::PictureElement("held.png", "only copy") + "</doc>");
        test::WriteFile(f / "a.png", "a");
        obstacle.make(f / "held.png");
        test::EventLog log;
        ASSERT_TRUE(RunEmbedCommand(f.doc(), f.path(), log.run()).saved) << obstacle.what;
        std::unique_ptr<XmlDocument> saved = Untested(XmlDocument::Create());
        ASSERT_TRUE(Untested(saved->load(f.path()))) << obstacle.what;
        const XmlNode held = Untested(saved->selectSingleNode("//binary[@name='held.png']"));
        const std::string text = Untested(held.text());
        EXPECT_EQ(held.empty(), obstacle.dropped) << obstacle.what;
        if (!obstacle.dropped) {
            EXPECT_EQ(DecodeText(text), "only copy") << obstacle.what;
        }
    }
}

// A picture element nested in another one goes with it when the outer one is dropped:
// the outer one must then stay, as long as the inner one has no file of its own.
TEST(SafetyNoPictureLost, APictureInsideAPictureThatGoesStays) {
    DocumentFixture f("<doc><image name=\"a.png\"/><binary name=\"a.png\">" + EncodeText("outer") +
                      test::PictureElement("nowhere/b.png", "inner") + "</binary></doc>");
    test::WriteFile(f / "a.png", "fresh a");
    test::EventLog log;
    ASSERT_TRUE(RunEmbedCommand(f.doc(), f.path(), log.run()).saved);
    std::unique_ptr<XmlDocument> saved = Untested(XmlDocument::Create());
    ASSERT_TRUE(Untested(saved->load(f.path())));
    const XmlNode inner = Untested(saved->selectSingleNode("//binary[@name='nowhere/b.png']"));
    ASSERT_FALSE(inner.empty()) << *ReadFile(f.path());
    const std::string text = Untested(inner.text());
    EXPECT_EQ(DecodeText(text), "inner");
}

namespace {

// The bytes of each picture element of the saved document, by name.
std::map<std::string, std::string> SavedPictureBytes(const std::string& path) {
    std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create());
    doc->load(path).ignore();
    std::map<std::string, std::string> pictures;
    for (XmlNode node : Untested(doc->selectNodes("//binary"))) {
        const std::optional<std::string> name = Untested(node.getAttribute("name"));
        pictures[name.value_or("?")] = DecodeText(Untested(node.text()));
    }
    return pictures;
}

// The process's address space now, in bytes.
rlim_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Whether the trace shows the picture `name` flushed between the open of its file and the
// call that gave it its name: a rename of its temporary, or a link of the file that was
// made without a name.
bool FlushedBeforeItsRename(const std::string& trace, const std::string& name) {
    Strings lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto named = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return (line.find("rename") != std::string::npos && line.find("\"" + name + "\")") != std::string::npos) ||
               (line.find("linkat(") != std::string::npos && line.find("\"" + name + "\", ") != std::string::npos);
    });
    if (named == lines.end()) {
        ADD_FAILURE() << name << " was never given its name:\n" << trace;
        return false;
    }
    // What its open shows: the temporary's name, or the descriptor that the link names.
    std::string opening;
    if (std::size_t from = named->find("\".tessera-"); from != std::string::npos) {
        opening = named->substr(from, named->find('"', from + 1) - from + 1);
    } else {
        const std::size_t fd = named->find("/proc/self/fd/") + 14;
        opening = ") = " + named->substr(fd, named->find('"', fd) - fd);
    }
    auto opened = std::find_if(std::make_reverse_iterator(named), lines.rend(), [&](const std::string& line) {
        const std::size_t at = line.find(opening);
        const char after = at == std::string::npos ? '0' : line[at + opening.size()];
        return line.find("openat(") != std::string::npos && at != std::string::npos && !std::isdigit(after);
    });
    return std::any_of(opened.base(), named, [](const std::string& line) {
        return line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
    });
}

}  // namespace

// A picture whose file stands in the folder but cannot be read gives nothing back: its
// stored copy stays, whether an image element names it or not.
TEST(SafetyNoPictureLost, APictureWhoseFileCannotBeReadKeepsItsStoredCopy) {
    DocumentFixture f("<doc><image name=\"named.png\"/>" + test::PictureElement("named.png", "stored named") +
                      test::PictureElement("orphan.png", "stored orphan") + "</doc>");
    test::WriteFile(f / "named.png", "unreadable named");
    test::WriteFile(f / "orphan.png", "unreadable orphan");
    safety::GiveToUser(f.folder.path());
    ::chmod((f / "named.png").c_str(), 0);
    ::chmod((f / "orphan.png").c_str(), 0);
    Strings shown = RunUnprivileged([&](RunContext& run) { RunEmbedCommand(f.doc(), f.path(), run); });
    EXPECT_EQ(shown, (Strings{"not extracted named.png: exists", "not extracted orphan.png: exists",
                              "not embedded named.png", "kept old named.png", "kept old orphan.png", "saved",
                              "done 0"}));
    EXPECT_EQ(SavedPictureBytes(f.path()),
              (std::map<std::string, std::string>{{"named.png", "stored named"}, {"orphan.png", "stored orphan"}}));
}

// Pictures that cannot be read for want of memory are no unreadable files: the command
// ends, reported, with the document as it was in memory and on disk.
TEST(SafetyNoPictureLost, RunningOutOfMemoryWhileReadingPicturesChangesNothing) {
    if (safety::UnderAddressSanitizer()) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    constexpr std::size_t size = 4 << 20;
    constexpr unsigned count = 6;
    std::string content = "<doc>";
    for (unsigned i = 0; i < count; ++i) content += "<image name=\"p" + std::to_string(i) + ".png\"/>";
    for (unsigned i = 0; i < count; ++i) content += test::PictureElement("p" + std::to_string(i) + ".png", "stored");
    content += "</doc>";
    DocumentFixture f(content);
    for (unsigned i = 0; i < count; ++i) test::WriteFile(f / ("p" + std::to_string(i) + ".png"), safety::RandomBytes(size, i));

    const std::string before = f.InMemory();
    safety::Limits limits;
    limits.unprivileged = false;
    safety::ChildOutcome outcome = RunChild(limits, [&] {
        test::EventLog log;
        // The limit counts from the address space in use, so large blocks must come from
        // the system: they are mapped on their own, and memory that the process holds
        // free already is taken up first.
        ::mallopt(M_MMAP_THRESHOLD, 128 << 10);
        std::vector<void*> taken;
        // Bounded, so that a heap that never seems to grow cannot take the machine.
        for (rlim_t inUse = AddressSpaceInUse(); AddressSpaceInUse() == inUse && taken.size() < 4096;) {
            void* block = std::malloc(64 << 10);
            if (!block) break;
            taken.push_back(block);
        }
        // Pictures are read one at a time, each with its text: room for one text, not
        // for a picture's bytes beside it, so the limit falls while they are read.
        struct rlimit all, some;
        ::getrlimit(RLIMIT_AS, &all);
        some = {AddressSpaceInUse() + EncodedLength(size), all.rlim_max};
        ::setrlimit(RLIMIT_AS, &some);
        EmbedOutcome result = RunEmbedCommand(f.doc(), f.path(), log.run());
        ::setrlimit(RLIMIT_AS, &all);
        for (void* block : taken) std::free(block);
        return std::string(result.saved ? "saved" : "not saved") + (f.InMemory() == before ? ", unchanged\n" : ", changed\n") +
               Encode(log.brief({Event::Kind::PictureNotEmbedded, Event::Kind::ServiceFailed, Event::Kind::NotSaved}));
    });
    ASSERT_TRUE(outcome.completed()) << outcome.describe();
    EXPECT_EQ(outcome.report, "not saved, unchanged\nservice failed 0x8007000E\nnot saved (service failed)\n");
    EXPECT_TRUE(ReadFile(f.path()) == content) << "the document changed on disk";
}

// A stored picture whose text stops decoding part way (standard base64, with '/') is
// written as far as it goes, warned of, counted as a failure, and kept in the document.
TEST(SafetyNoPictureLost, TesseraCliWarnsOfDamagedPictureTextAndKeepsIt) {
    test::TempFolder dir;
    const std::string damaged = "<binary name=\"p.png\">YWJj////ZGVm</binary>";
    test::WriteFile(dir / "doc.xml", "<doc><image name=\"p.png\"/>" + damaged + "</doc>");
    const std::string warning = "tessera-cli: warning: \"p.png\" holds damaged picture text; only its first 3 bytes were written.\n";
    safety::CliRun embed;
    embed.args = {"embed", dir / "doc.xml"};
    safety::CliResult r = safety::RunCli(embed);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    const std::string kept = "tessera-cli: warning: \"p.png\" holds damaged picture text; it stays in the document.\n";
    EXPECT_EQ(r.err, warning + kept);
    EXPECT_EQ(r.out, "Embedded 1 file(s).\n");
    EXPECT_NE(ReadFile(dir / "doc.xml")->find(damaged), std::string::npos) << *ReadFile(dir / "doc.xml");
    // Embedding again, with the shortened file there, still tells of the damaged picture.
    r = safety::RunCli(embed);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, kept);

    safety::CliRun extract;
    extract.args = {"extract", dir / "doc.xml"};
    r = safety::RunCli(extract);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, warning);
    EXPECT_EQ(r.out, "\"p.png\" extracted.\nExtracted 1 file(s).\n");  // the fresh, clean element
    EXPECT_EQ(ReadFile(dir / "p.png"), "abc");
}

// A picture that the Embed command writes out may be the only copy left once the saved
// document no longer holds it, so it is on the disk before it takes its name; Extract
// writes pictures that its document still holds, and leaves the flush out.
TEST(SafetyNoPictureLost, EmbedFlushesThePicturesItWritesOutAndExtractDoesNot) {
    if (!safety::CanInjectFaults()) GTEST_SKIP() << "strace cannot trace tessera-cli here";
    test::TempFolder dir;
    const std::string content = "<doc><image name=\"a.png\"/>" + test::PictureElement("gone.png", "only copy") + "</doc>";
    test::WriteFile(dir / "a.png", "a");
    for (const char* command : {"embed", "extract"}) {
        test::WriteFile(dir / "doc.xml", content);
        ::unlink((dir / "gone.png").c_str());
        safety::CliRun run;
        run.args = {command, dir / "doc.xml"};
        run.injectCall = "openat,fsync,fdatasync,rename,renameat,renameat2,linkat";
        run.injectNth = 0;
        safety::CliResult r = safety::RunCli(run);
        ASSERT_EQ(r.exitStatus, 0) << command << ": " << r.err;
        EXPECT_EQ(FlushedBeforeItsRename(r.trace, "gone.png"), std::string(command) == "embed") << command << ":\n" << r.trace;
    }
}

namespace {

// A document that holds pictures whose files are missing, half of them in its folder and
// half in pics/; an image element names the first.
struct StoredPictures {
    static constexpr int Count = 12;
    std::map<std::string, std::string> pictures;  // name -> bytes
    std::string content = "<doc><image name=\"p0.png\"/>";
    StoredPictures() {
        for (int i = 0; i < Count; ++i) {
            std::string name = (i % 2 ? "pics/p" : "p") + std::to_string(i) + ".png";
            pictures[name] = "picture " + std::to_string(i);
            content += test::PictureElement(name, pictures[name]);
        }
        content += "</doc>";
    }
    void WriteInto(const test::TempFolder& dir) const {
        for (const auto& [name, bytes] : pictures) std::filesystem::remove(dir / name);
        std::filesystem::create_directory(dir / "pics");
        test::WriteFile(dir / "doc.xml", content);
    }
};

// How often each path was flushed, from a trace that shows the path of each descriptor;
// flushes on several threads at once show as unfinished, then resumed.
std::map<std::string, int> Flushes(const std::string& trace) {
    std::map<std::string, int> flushes;
    const std::regex flush(R"((?:fsync|fdatasync)\(\d+<([^>]*)>)");
    std::istringstream in(trace);
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, match, flush)) ++flushes[match[1]];
    return flushes;
}

}  // namespace

// The pictures that Embed writes out are flushed in one pass before the document is saved:
// each file once, before it takes its name, and each folder they went to once, rather
// than a folder's flush for every picture, which grows with the folder.
TEST(SafetyNoPictureLost, EmbedFlushesEachPictureItWritesOutAndEachFolderOnce) {
    if (!safety::CanInjectFaults()) GTEST_SKIP() << "strace cannot trace tessera-cli here";
    const StoredPictures stored;
    test::TempFolder dir;
    stored.WriteInto(dir);
    safety::CliRun run;
    run.args = {"embed", dir / "doc.xml"};
    run.injectCall = "openat,fsync,fdatasync,rename,renameat,renameat2,linkat";
    run.fdPaths = true;
    safety::CliResult r = safety::RunCli(run);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    for (const auto& [name, bytes] : stored.pictures) {
        EXPECT_EQ(ReadFile(dir / name), bytes) << name;
        EXPECT_TRUE(FlushedBeforeItsRename(r.trace, name.substr(name.rfind('/') + 1))) << name << ":\n" << r.trace;
    }
    const std::string folder = std::filesystem::canonical(dir.path());
    std::map<std::string, int> flushes = Flushes(r.trace);
    int files = 0;
    for (const auto& [path, count] : flushes)
        // A file made without a name shows as "#inode (deleted)" until it is linked.
        if (safety::IsTemporaryName(std::filesystem::path(path).filename()) || path.find("/#") != std::string::npos)
            files += count;
    EXPECT_EQ(files, StoredPictures::Count + 1) << "each picture's file and the document's, once:\n" << r.trace;
    EXPECT_EQ(flushes[folder], 2) << "once for its pictures, once for the document:\n" << r.trace;
    EXPECT_EQ(flushes[folder + "/pics"], 1) << r.trace;
}

// A flush of the pictures written out that fails is no success: the document, which still
// holds every picture, is not saved, whether a picture's own flush failed (its file is
// never named) or a folder's.  The pictures' files are flushed on threads of their own,
// the folders on the command's thread, and strace counts the calls of each thread.
TEST(SafetyNoPictureLost, AFailedFlushOfThePicturesEmbedWritesOutLeavesTheDocumentAsItWas) {
    if (!safety::CanInjectFaults()) GTEST_SKIP() << "strace cannot trace tessera-cli here";
    const StoredPictures stored;
    struct Failure {
        const char* what;
        const char* call;
        int nth;       // of the calls of that kind on one thread
        bool unnamed;  // pictures then have no file
    };
    const Failure failures[] = {
        {"the pictures' own flushes", "fdatasync", 1, true},
        {"the flush of the document's folder", "fsync", 1, false},
        {"the flush of pics/", "fsync", 2, false},
    };
    test::TempFolder dir;
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        stored.WriteInto(dir);
        safety::CliRun run;
        run.args = {"embed", dir / "doc.xml"};
        run.injectCall = failure.call;
        run.injectNth = failure.nth;
        safety::CliResult r = safety::RunCli(run);
        EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
        EXPECT_EQ(ReadFile(dir / "doc.xml"), stored.content);
        EXPECT_NE(r.err.find("tessera-cli: Unable to save \"" + dir / "doc.xml" +
                             "\": the pictures written out for it could not be flushed to disk (Input/output error)\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find("XML file not saved.\n"), std::string::npos) << r.out;
        int unnamed = 0;
        for (const auto& [name, bytes] : stored.pictures) {
            std::optional<std::string> now = ReadFile(dir / name);
            if (!now) {
                ++unnamed;
                EXPECT_NE(r.out.find("\"" + name + "\" not extracted: "), std::string::npos) << r.out;
            } else {
                EXPECT_EQ(now, bytes) << name;
            }
        }
        EXPECT_EQ(unnamed > 0, failure.unnamed) << r.out;
        for (const std::string& sub : {dir.path(), dir / "pics"})
            for (const auto& name : test::ListFolder(sub)) EXPECT_FALSE(safety::IsTemporaryName(name)) << name;
    }
}
