// A full disk at every point of a save, for the document (the Embed command) and for the
// pictures (the Extract command), as a user without root rights: a file size limit
// stepped byte by byte through the save, a small scratch file system stepped page by
// page, and, through tessera-cli, each system call of the save made to fail in turn.
// Each time the document and every picture hold either their old bytes or their new
// ones, whole; a failure is reported; no temporary file and no lost space stay behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "commands/Embed.h"
#include "commands/PictureCommands.h"
#include "codec/PictureText.h"
#include "SafetySupport.h"
#include "TestSupport.h"
#include "xml/XmlDocument.h"

using namespace tessera;
using safety::RunChild;
using test::ReadFile;
using Strings = std::vector<std::string>;

namespace {

// A document whose Embed command writes out one missing picture (gone.png), embeds two
// pictures in place of an older one, and saves.
struct Album {
    const std::string p1 = safety::RandomBytes(20000, 1), p2 = safety::RandomBytes(12000, 2);
    const std::string gone = safety::RandomBytes(6000, 3);
    const std::string content =
        "<?xml version=\"1.0\"?>\n<album>\n  <image name=\"p1.png\"/>\n"
        "  <image name=\"p2.png\"/>\n  " +
        test::PictureElement("p1.png", safety::RandomBytes(9000, 4)) + test::PictureElement("gone.png", gone) + "\n</album>\n";
    void WriteInto(const std::string& folder) const {
        test::WriteFile(folder + "/doc.xml", content);
        test::WriteFile(folder + "/p1.png", p1);
        test::WriteFile(folder + "/p2.png", p2);
        safety::GiveToUser(folder);
    }
};

// A document whose Extract command replaces two pictures and writes a new one.
struct Pictures {
    const std::map<std::string, std::string> fresh = {{"a.png", safety::RandomBytes(8000, 5)},
                                                      {"b.png", safety::RandomBytes(3000, 6)},
                                                      {"c.png", safety::RandomBytes(13000, 7)}};
    const std::map<std::string, std::string> old = {{"a.png", safety::RandomBytes(5000, 8)},
                                                    {"c.png", safety::RandomBytes(21000, 9)}};
    std::string content() const {
        std::string doc = "<doc>";
        for (const auto& [name, bytes] : fresh) doc += test::PictureElement(name, bytes);
        return doc + "</doc>";
    }
    void WriteInto(const std::string& folder) const {
        test::WriteFile(folder + "/doc.xml", content());
        for (const auto& [name, bytes] : old) test::WriteFile(folder + "/" + name, bytes);
        safety::GiveToUser(folder);
    }
};


// The names in a folder that are no temporary file, and those that are.
Strings Listing(const std::string& folder, Strings* temporaries = nullptr) {
    Strings names;
    for (const auto& name : test::ListFolder(folder)) {
        if (safety::IsTemporaryName(name)) {
            if (temporaries) temporaries->push_back(name);
            continue;
        }
        names.push_back(name);
    }
    return names;
}

std::uint64_t Pages(std::size_t bytes) {
    return (bytes + safety::ScratchFileSystem::PageSize() - 1) / safety::ScratchFileSystem::PageSize();
}

// Checks what the Embed command on an Album left; gives "" or what is wrong.  On a full
// disk, expectedError is the system's reason for the failed save.
std::string CheckAlbum(const Album& album, const std::string& folder, const test::EventLog& log,
                       const EmbedOutcome& outcome, const std::string& saved, const std::string& reason) {
    std::ostringstream wrong;
    std::optional<std::string> doc = safety::Slurp(folder + "/doc.xml");
    std::optional<std::string> gone = safety::Slurp(folder + "/gone.png");
    bool goneWritten = gone.has_value();
    if (goneWritten && *gone != album.gone) wrong << "gone.png is not whole; ";
    Strings told = {"not extracted p1.png: exists",
                    goneWritten ? "extracted gone.png" : "not extracted gone.png: unwritable", "embedded p1.png",
                    "embedded p2.png"};
    if (outcome.saved) {
        if (doc != saved) wrong << "the saved document is not the new one; ";
        told.insert(told.end(),
                    {"dropped p1.png", goneWritten ? "dropped gone.png" : "kept old gone.png", "saved", "done 2"});
    } else {
        if (doc != album.content) wrong << "the document changed though its save failed; ";
        told.push_back("not saved (write failed): " + reason);
    }
    if (log.brief() != told) wrong << "events: " << testing::PrintToString(log.brief()) << "; ";
    for (const Event& event : log.events)
        if ((event.kind == Event::Kind::Saved || event.kind == Event::Kind::NotSaved) && event.name != folder + "/doc.xml")
            wrong << "told of " << event.name << "; ";
    Strings expected = {"doc.xml", "p1.png", "p2.png"};
    if (goneWritten) expected.insert(expected.begin() + 1, "gone.png");
    Strings temporaries;
    if (Listing(folder, &temporaries) != expected || !temporaries.empty())
        wrong << "left in the folder: " << testing::PrintToString(test::ListFolder(folder)) << "; ";
    return wrong.str();
}

// Checks what the Extract command on Pictures left; gives "" or what is wrong.
std::string CheckPictures(const Pictures& pictures, const std::string& folder, const test::EventLog& log) {
    std::ostringstream wrong;
    Strings told, expected = {"doc.xml"};
    int written = 0;
    for (const auto& [name, bytes] : pictures.fresh) {
        std::optional<std::string> now = safety::Slurp(folder + "/" + name);
        auto old = pictures.old.find(name);
        std::optional<std::string> before =
            old == pictures.old.end() ? std::nullopt : std::optional<std::string>(old->second);
        if (now == bytes) {
            told.push_back("extracted " + name);
            ++written;
        } else {
            told.push_back("not extracted " + name + ": unwritable");
            if (now != before) wrong << name << " is neither its old nor its new self; ";
        }
        if (now) expected.push_back(name);
    }
    told.push_back("done " + std::to_string(written));
    std::sort(expected.begin(), expected.end());
    if (log.brief() != told) wrong << "events: " << testing::PrintToString(log.brief()) << "; ";
    Strings temporaries;
    if (Listing(folder, &temporaries) != expected || !temporaries.empty())
        wrong << "left in the folder: " << testing::PrintToString(test::ListFolder(folder)) << "; ";
    return wrong.str();
}

// Every size limit from 0 to past `size`, in steps that are prime to the library's
// output chunks, with the edges around each of `edges`.
std::vector<rlim_t> SizePoints(std::size_t size, const std::vector<std::size_t>& edges) {
    std::set<rlim_t> points = {0, 1, 2};
    for (std::size_t s = 0; s <= size + 1; s += 997) points.insert(s);
    for (std::size_t e : edges)
        for (std::size_t d : {0, 1, 2}) {
            points.insert(e + d);
            if (e >= d) points.insert(e - d);
        }
    for (std::size_t k = 4096; k <= size + 4096; k += 4096) points.insert(k - 1), points.insert(k);
    return {points.begin(), points.end()};
}

// The document as the Embed command saves it with room enough: with gone.png written out
// (its element then goes), or, when gone.png could not be written, keeping its element.
std::string SavedAlbum(const Album& album, bool goneWritten = true) {
    test::TempFolder scratch;
    album.WriteInto(scratch.path());
    safety::ChildOutcome outcome = RunChild({}, [&] {
        auto doc = test::LoadDocument(scratch / "doc.xml");
        test::EventLog log;
        if (goneWritten)
            return RunEmbedCommand(*doc, scratch / "doc.xml", log.run()).saved ? *safety::Slurp(scratch / "doc.xml")
                                                                    : std::string("not saved");
        EmbedPictures(*doc, scratch.path(), log.run());
        return doc->save(scratch / "doc.xml") == status::Ok ? *safety::Slurp(scratch / "doc.xml")
                                                            : std::string("not saved");
    });
    if (!outcome.completed() || outcome.report == "not saved") throw std::runtime_error("the album does not save");
    return outcome.report;
}

}  // namespace

TEST(SafetyFullDisk, TheDocumentIsOldOrNewAtEveryPointOfItsSave) {
    const Album album;
    const std::string saved = SavedAlbum(album);
    int failedSaves = 0;
    for (rlim_t limit : SizePoints(saved.size(), {album.gone.size(), saved.size(), album.content.size()})) {
        test::TempFolder folder;
        album.WriteInto(folder.path());
        auto doc = test::LoadDocument(folder / "doc.xml");
        safety::Limits limits;
        limits.fileSize = limit;
        safety::ChildOutcome outcome = RunChild(limits, [&] {
            test::EventLog log;
            EmbedOutcome result = RunEmbedCommand(*doc, folder / "doc.xml", log.run());
            if (result.saved != (limit >= saved.size())) return std::string("saved at the wrong limit; ");
            return CheckAlbum(album, folder.path(), log, result, saved, "File too large");
        });
        ASSERT_TRUE(outcome.completed()) << "limit " << limit << ": " << outcome.describe();
        EXPECT_EQ(outcome.report, "") << "file size limit " << limit;
        failedSaves += limit < saved.size();
    }
    EXPECT_GT(failedSaves, 40);
}

TEST(SafetyFullDisk, EachPictureIsOldOrNewAtEveryPointOfItsWrite) {
    const Pictures pictures;
    std::vector<std::size_t> sizes;
    for (const auto& [name, bytes] : pictures.fresh) sizes.push_back(bytes.size());
    for (rlim_t limit : SizePoints(*std::max_element(sizes.begin(), sizes.end()), sizes)) {
        test::TempFolder folder;
        pictures.WriteInto(folder.path());
        auto doc = test::LoadDocument(folder / "doc.xml");
        safety::Limits limits;
        limits.fileSize = limit;
        safety::ChildOutcome outcome = RunChild(limits, [&] {
            test::EventLog log;
            RunExtractCommand(*doc, folder.path(), log.run());
            std::string wrong = CheckPictures(pictures, folder.path(), log);
            for (const auto& [name, bytes] : pictures.fresh)
                if ((safety::Slurp(folder / name) == bytes) != (limit >= bytes.size()))
                    wrong += name + " written at the wrong limit; ";
            return wrong;
        });
        ASSERT_TRUE(outcome.completed()) << "limit " << limit << ": " << outcome.describe();
        EXPECT_EQ(outcome.report, "") << "file size limit " << limit;
    }
}

TEST(SafetyFullDisk, AFullFileSystemLeavesNoTraceOfAFailedSave) {
    if (!safety::ScratchFileSystem::Available()) GTEST_SKIP() << "a scratch file system needs root and mount rights";
    const Album album;
    const std::string saved = SavedAlbum(album);
    const std::uint64_t enough = Pages(saved.size()) + Pages(album.gone.size()) + 1;
    int saves = 0, failures = 0;
    for (std::uint64_t free = 0; free <= enough; ++free) {
        test::TempFolder folder;
        std::unique_ptr<safety::ScratchFileSystem> fsys;
        std::unique_ptr<XmlDocument> doc;
        safety::Limits limits;
        safety::ChildOutcome outcome = RunChild(
            limits,
            [&] {
                test::EventLog log;
                EmbedOutcome result = RunEmbedCommand(*doc, folder / "doc.xml", log.run());
                std::string wrong = CheckAlbum(album, folder.path(), log, result, saved, "No space left on device");
                // Space is given back with the temporary file: only what now stands uses any.
                std::uint64_t used = Pages(safety::Slurp(folder / "doc.xml")->size()) - Pages(album.content.size());
                if (test::Exists(folder / "gone.png")) used += Pages(album.gone.size());
                if (fsys->freePages() != free - used)
                    wrong += "space lost: " + std::to_string(fsys->freePages()) + " pages free; ";
                if (free == enough && !result.saved) wrong += "not saved with room enough; ";
                return std::string(result.saved ? "saved " : "failed ") + wrong;
            },
            [&] {
                fsys = std::make_unique<safety::ScratchFileSystem>(folder.path());
                album.WriteInto(folder.path());
                doc = test::LoadDocument(folder / "doc.xml");
                fsys->LeaveFree(free);
            });
        ASSERT_TRUE(outcome.completed()) << free << " pages free: " << outcome.describe();
        std::string state = outcome.report.substr(0, outcome.report.find(' '));
        EXPECT_EQ(outcome.report, state + " ") << free << " pages free";
        (state == "saved" ? saves : failures)++;
    }
    EXPECT_GT(saves, 0);
    EXPECT_GT(failures, static_cast<int>(Pages(saved.size())) - 1);
}

TEST(SafetyFullDisk, AFullFileSystemLeavesEachPictureWholeOrAsItWas) {
    if (!safety::ScratchFileSystem::Available()) GTEST_SKIP() << "a scratch file system needs root and mount rights";
    const Pictures pictures;
    std::uint64_t enough = 1;
    for (const auto& [name, bytes] : pictures.fresh) enough += Pages(bytes.size());
    for (std::uint64_t free = 0; free <= enough; ++free) {
        test::TempFolder folder;
        std::unique_ptr<safety::ScratchFileSystem> fsys;
        std::unique_ptr<XmlDocument> doc;
        safety::ChildOutcome outcome = RunChild(
            {},
            [&] {
                test::EventLog log;
                RunExtractCommand(*doc, folder.path(), log.run());
                std::string wrong = CheckPictures(pictures, folder.path(), log);
                std::int64_t used = 0;
                for (const auto& [name, bytes] : pictures.fresh) {
                    auto old = pictures.old.find(name);
                    if (safety::Slurp(folder / name) == bytes)
                        used += Pages(bytes.size()) - (old == pictures.old.end() ? 0 : Pages(old->second.size()));
                }
                if (static_cast<std::int64_t>(fsys->freePages()) != static_cast<std::int64_t>(free) - used)
                    wrong += "space lost: " + std::to_string(fsys->freePages()) + " pages free; ";
                if (free == enough && log.brief().back() != "done 3")
                    wrong += "not all written with room enough; ";
                return wrong;
            },
            [&] {
                fsys = std::make_unique<safety::ScratchFileSystem>(folder.path());
                pictures.WriteInto(folder.path());
                doc = test::LoadDocument(folder / "doc.xml");
                fsys->LeaveFree(free);
            });
        ASSERT_TRUE(outcome.completed()) << free << " pages free: " << outcome.describe();
        EXPECT_EQ(outcome.report, "") << free << " pages free";
    }
}

namespace {

// One system call of a traced run: its kind, its number among the calls of that kind
// (from 1), and whether it works on the temporary file of a save or picture write.
struct TracedCall {
    std::string kind;
    int nth;
    bool onTemporary;
    std::string line;
};

// Splits a line of strace's output, "[pid] name(args) = result ...", into its parts;
// false for lines of another shape (signals, exits, unfinished calls).
bool ParseCall(const std::string& line, std::string& kind, std::string& args, std::string& result) {
    std::size_t at = line.find_first_not_of("0123456789 ");
    std::size_t open = at == std::string::npos ? at : line.find('(', at);
    std::size_t equals = line.rfind(" = ");
    if (open == std::string::npos || equals == std::string::npos || equals < open) return false;
    std::size_t close = line.find_last_not_of(' ', equals);
    if (line[close] != ')') return false;
    kind = line.substr(at, open - at);
    if (kind.empty() || kind.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
        return false;
    args = line.substr(open + 1, close - open - 1);
    result = line.substr(equals + 3, line.find(' ', equals + 3) - equals - 3);
    return !result.empty();
}

// The lines of a trace, each call whole: strace shows a call that a call on another
// thread cuts into as "name(args <unfinished ...>", and its end later as
// "<... name resumed>) = result", each line led by the thread's id.
std::vector<std::string> WholeCalls(const std::string& trace) {
    std::vector<std::string> lines;
    std::map<std::string, std::string> begun;  // thread -> the start of its call
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::string thread = line.substr(0, line.find(' '));
        const std::size_t unfinished = line.find(" <unfinished ...>");
        const std::size_t resumed = line.find(" resumed>");
        if (unfinished != std::string::npos) {
            begun[thread] = line.substr(0, unfinished);
        } else if (resumed != std::string::npos && begun.count(thread)) {
            lines.push_back(begun[thread] + line.substr(resumed + 9));
            begun.erase(thread);
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

// The calls of a traced run that write a file: each call on a temporary file (its open,
// writes, flush, rights, close), each rename, and the opening of the folder that a
// temporary file is then made in.  Reading pictures and printing statuses are left out.
// A call's number counts the calls of its kind on its own thread, as strace does when it
// makes the nth call fail.
std::vector<TracedCall> CallsOfWriting(const std::string& trace) {
    struct Parsed {
        TracedCall call;
        bool folderOpen;
    };
    std::vector<Parsed> all;
    std::map<std::string, int> counts;
    std::set<std::string> temporaryFds;
    for (const std::string& line : WholeCalls(trace)) {
        std::string kind, args, result;
        if (!ParseCall(line, kind, args, result)) continue;
        int nth = ++counts[line.substr(0, line.find(' ')) + " " + kind];
        bool temporary = args.find("\".tessera-") != std::string::npos || args.find("/.tessera-") != std::string::npos ||
                         (kind == "openat" && args.find("O_TMPFILE") != std::string::npos);
        std::string fd = args.substr(0, args.find(','));
        // A file made without a name is linked under its own through its descriptor.
        if (const std::size_t at = args.find("\"/proc/self/fd/"); kind == "linkat" && at != std::string::npos)
            fd = args.substr(at + 15, args.find('"', at + 15) - at - 15);
        if (kind == "openat" && temporary) {
            temporaryFds.insert(result);
        } else if (temporaryFds.count(fd) && kind.rfind("rename", 0) != 0) {
            temporary = true;
            if (kind == "close") temporaryFds.erase(fd);
        }
        bool folderOpen = kind == "openat" && args.find("O_DIRECTORY") != std::string::npos;
        all.push_back({{kind, nth, temporary, line}, folderOpen});
    }
    std::vector<TracedCall> calls;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const TracedCall& call = all[i].call;
        bool beforeTemporary = false;
        for (std::size_t j = i + 1; j < all.size() && all[i].folderOpen; ++j) {
            if (all[j].call.kind != "openat") continue;
            beforeTemporary = all[j].call.onTemporary;
            break;
        }
        if (call.onTemporary || call.kind.rfind("rename", 0) == 0 || call.kind == "linkat" || beforeTemporary)
            calls.push_back(call);
    }
    return calls;
}

bool Has(const std::vector<TracedCall>& calls, const std::string& kind, bool onTemporary,
         const std::string& text = "") {
    for (const TracedCall& call : calls)
        if (call.kind == kind && call.onTemporary == onTemporary && call.line.find(text) != std::string::npos)
            return true;
    return false;
}

const char* const WriteCalls = "openat,write,fsync,fdatasync,close,rename,renameat,renameat2,linkat,fchmod,fchown";

std::string ErrorFor(const std::string& kind) {
    if (kind == "write" || kind == "openat") return "ENOSPC";
    if (kind == "fchmod" || kind == "fchown") return "EPERM";
    if (kind.rfind("rename", 0) == 0 || kind == "linkat") return "EROFS";
    return "EIO";
}

}  // namespace

TEST(SafetyFaultInjection, EveryFailingCallOfASaveLeavesTheDocumentOldOrNew) {
    if (!safety::CanInjectFaults()) GTEST_SKIP() << "strace cannot trace tessera-cli here";
    const Album album;
    const std::string saved = SavedAlbum(album), savedKeepingGone = SavedAlbum(album, false);
    test::TempFolder folder;
    safety::CliRun run;
    run.args = {"embed", folder / "doc.xml"};
    run.unprivileged = true;
    run.injectCall = WriteCalls;
    auto reset = [&] {
        for (const auto& name : test::ListFolder(folder.path())) std::filesystem::remove(folder / name);
        album.WriteInto(folder.path());
    };
    reset();
    safety::CliResult traced = RunCli(run);
    ASSERT_EQ(traced.exitStatus, 0) << traced.err;
    ASSERT_EQ(ReadFile(folder / "doc.xml"), saved);
    std::vector<TracedCall> calls = CallsOfWriting(traced.trace);
    // The document's own save is among them: a temporary file written, flushed, closed
    // and renamed over the document.
    ASSERT_TRUE(Has(calls, "write", true) && Has(calls, "fsync", true) && Has(calls, "close", true) &&
                Has(calls, "renameat", true, "\"doc.xml\")"))
        << traced.trace;

    int failedSaves = 0;
    for (const TracedCall& call : calls) {
        reset();
        run.injectCall = call.kind;
        run.injectNth = call.nth;
        run.injectError = ErrorFor(call.kind);
        safety::CliResult r = RunCli(run);
        SCOPED_TRACE(call.line + " made to fail with " + run.injectError);
        std::optional<std::string> doc = ReadFile(folder / "doc.xml");
        std::optional<std::string> gone = ReadFile(folder / "gone.png");
        EXPECT_TRUE(!gone || gone == album.gone) << "gone.png is not whole";
        Strings temporaries;
        Listing(folder.path(), &temporaries);
        EXPECT_EQ(temporaries, Strings{});
        if (doc == saved || doc == savedKeepingGone) {
            // Saved; gone.png's element stays exactly when gone.png could not be written.
            EXPECT_EQ(doc == saved, gone.has_value());
            EXPECT_EQ(r.exitStatus, gone ? 0 : 1) << r.out << r.err;
            if (!gone) {
                EXPECT_NE(r.out.find("\"gone.png\" not extracted: "), std::string::npos) << r.out;
            }
            // Only the owner of a file, which a user cannot give away, is no reason to fail.
            EXPECT_TRUE(!call.onTemporary || call.kind == "fchown" || !gone)
                << "a failed call on the temporary file went unseen";
        } else {
            ++failedSaves;
            EXPECT_EQ(doc, album.content) << "neither the old document nor the new one";
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_NE(r.err.find("tessera-cli: Unable to save \"" + folder / "doc.xml" + "\": "), std::string::npos)
                << r.err;
            EXPECT_NE(r.out.find("XML file not saved.\n"), std::string::npos) << r.out;
        }
    }
    EXPECT_GE(failedSaves, 5);  // the temporary file's open, write, flush, close and rename at least
}

TEST(SafetyFaultInjection, EveryFailingCallOfAPictureWriteLeavesThePictureOldOrNew) {
    if (!safety::CanInjectFaults()) GTEST_SKIP() << "strace cannot trace tessera-cli here";
    const Pictures pictures;
    test::TempFolder folder;
    safety::CliRun run;
    run.args = {"extract", folder / "doc.xml"};
    run.unprivileged = true;
    run.injectCall = WriteCalls;
    auto reset = [&] {
        for (const auto& name : test::ListFolder(folder.path())) std::filesystem::remove(folder / name);
        pictures.WriteInto(folder.path());
    };
    reset();
    safety::CliResult traced = RunCli(run);
    ASSERT_EQ(traced.exitStatus, 0) << traced.err;
    std::vector<TracedCall> calls = CallsOfWriting(traced.trace);
    for (const auto& [name, bytes] : pictures.fresh)
        ASSERT_TRUE(Has(calls, "renameat", true, "\"" + name + "\")") || Has(calls, "linkat", true, "\"" + name + "\", "))
            << traced.trace;
    ASSERT_TRUE(Has(calls, "write", true) && Has(calls, "close", true)) << traced.trace;

    int failures = 0;
    for (const TracedCall& call : calls) {
        reset();
        run.injectCall = call.kind;
        run.injectNth = call.nth;
        run.injectError = ErrorFor(call.kind);
        safety::CliResult r = RunCli(run);
        SCOPED_TRACE(call.line + " made to fail with " + run.injectError);
        int written = 0;
        for (const auto& [name, bytes] : pictures.fresh) {
            std::optional<std::string> now = ReadFile(folder / name);
            auto old = pictures.old.find(name);
            if (now == bytes) {
                ++written;
                EXPECT_NE(r.out.find("\"" + name + "\" extracted.\n"), std::string::npos) << r.out;
            } else {
                EXPECT_EQ(now, old == pictures.old.end() ? std::nullopt : std::optional<std::string>(old->second))
                    << name << " is neither its old nor its new self";
                EXPECT_NE(r.out.find("\"" + name + "\" not extracted: "), std::string::npos) << r.out;
            }
        }
        Strings temporaries;
        Listing(folder.path(), &temporaries);
        EXPECT_EQ(temporaries, Strings{});
        if (call.onTemporary && call.kind != "fchown") {
            EXPECT_LT(written, 3) << "a failed call on a temporary file went unseen";
        }
        EXPECT_EQ(r.exitStatus, written == 3 ? 0 : 1) << r.out << r.err;
        failures += written < 3;
    }
    EXPECT_GE(failures, 12);  // four calls at least for each picture
}
