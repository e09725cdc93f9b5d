/*
 * Checks the extraction of pictures, held as text in the elements of an XML document, into files
 * of a folder. A typical test builds a document in a temporary folder, extracts into that same
 * folder, and then compares three things that must agree: the returned count, the events in their
 * order, and the files on disk. The document's own doc.xml therefore shows up in folder listings.
 * RunExtractCommand closes its events with "done" and the count, while ExtractPictures takes the
 * overwriting flag and sends no such closing event. Failures are injected through xmlfaults, which
 * has to be cleared again before the next run.
 */
#include "commands/Extract.h"
#include "commands/PictureCommands.h"
#include "fs/PictureFolder.h"
#include "codec/PictureText.h"
#include "TestSupport.h"
#include "xml/XmlDocument.h"
#include "xml/XmlFaults.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tessera;
using test::DocumentFixture;
using test::ReadFile;
using Strings = std::vector<std::string>;

namespace {

std::string Binary(const std::string& attributes, const std::string& bytes) {
    // The attributes go in verbatim and unescaped, so a name passed here must not hold a quote, an
    // ampersand or a less-than sign. Only the bytes are encoded.
    return "<binary " + attributes + ">" + EncodeText(bytes) + "</binary>";
}

}  // namespace

// Five elements are candidates and three are written. The lower-case name wins when both spellings
// are present, so A.png never appears; an element without a name is passed over without an event,
// as is the mixed-case tag Binary. An empty text still makes an empty file and counts.
TEST(Extract, WritesEveryNamedPictureElement) {
    DocumentFixture f("<doc>" + Binary("name=\"a.png\" NAME=\"A.png\"", "AAA") + "<x><BINARY NAME=\"b.png\">" +
                      EncodeText("BB") + "</BINARY></x>" + Binary("", "nameless") +
                      "<Binary name=\"c.png\">YWJj</Binary>" + Binary("name=\"sub/d.png\"", "") + "</doc>");
    ::mkdir((f / "sub").c_str(), 0777);
    test::EventLog log;
    EXPECT_EQ(RunExtractCommand(f.doc(), f.folder.path(), log.run()), 3);
    EXPECT_EQ(log.brief(), (Strings{"extracted a.png", "extracted b.png", "extracted sub/d.png", "done 3"}));
    // The event carries the decoded size, 3 for "AAA", not the length of the encoded text.
    EXPECT_EQ(log.events[0].bytes, 3u);
    EXPECT_EQ(ReadFile(f / "a.png"), "AAA");
    EXPECT_EQ(ReadFile(f / "b.png"), "BB");
    EXPECT_EQ(ReadFile(f / "sub/d.png"), "");
    EXPECT_FALSE(test::Exists(f / "A.png"));
    EXPECT_FALSE(test::Exists(f / "c.png"));
}

TEST(Extract, OverwritingOffLeavesWhatExists) {
    // The two elements named twice.png show that the check for an existing file is made as each
    // picture's turn comes: the first is written, and the second then finds that file.
    DocumentFixture f("<doc>" + Binary("name=\"old.png\"", "new") + Binary("name=\"dir\"", "x") +
                      Binary("name=\"twice.png\"", "first") + Binary("name=\"twice.png\"", "second") + "</doc>");
    test::WriteFile(f / "old.png", "old");
    ::mkdir((f / "dir").c_str(), 0777);
    test::EventLog log;
    EXPECT_EQ(ExtractPictures(f.doc(), f.folder.path(), log.run(), false), 1);
    EXPECT_EQ(log.brief(), (Strings{"not extracted old.png: exists", "not extracted dir: exists", "extracted twice.png",
                                    "not extracted twice.png: exists"}));
    EXPECT_EQ(ReadFile(f / "old.png"), "old");
    EXPECT_EQ(ReadFile(f / "twice.png"), "first");
    // With overwriting on, the later element of a name wins.
    test::EventLog again;
    // The count is of writes, not of distinct files: old.png once and twice.png twice make 3. The
    // folder at dir cannot be replaced by a file, so it is reported and left out.
    EXPECT_EQ(ExtractPictures(f.doc(), f.folder.path(), again.run(), true), 3);
    EXPECT_EQ(ReadFile(f / "old.png"), "new");
    EXPECT_EQ(ReadFile(f / "twice.png"), "second");
    EXPECT_EQ(again.brief(), (Strings{"extracted old.png", "not extracted dir: unwritable", "extracted twice.png",
                                      "extracted twice.png"}));
}

TEST(Extract, AFileThatCannotBeWrittenIsReportedAndNotCounted) {
    // An empty name is still a name, so unlike a missing one it gets an event. No folder sub is
    // made here, so "sub/.." fails on its first step instead of leading back to the document's
    // folder.
    DocumentFixture f("<doc>" + Binary("name=\"\"", "x") + Binary("name=\"nowhere/p.png\"", "x") +
                      Binary("name=\"sub/..\"", "x") + Binary("name=\"ok.png\"", "x") + "</doc>");
    test::EventLog log;
    EXPECT_EQ(RunExtractCommand(f.doc(), f.folder.path(), log.run()), 1);
    EXPECT_EQ(log.brief(), (Strings{"not extracted : folder missing", "not extracted nowhere/p.png: folder missing",
                                    "not extracted sub/..: folder missing", "extracted ok.png", "done 1"}));
}

TEST(Extract, NoNameLeadsAWriteOutsideTheFolder) {
    test::TempFolder outside;
    test::WriteFile(outside / "victim.png", "keep");
    DocumentFixture f("<doc/>");
    ::mkdir((f / "sub").c_str(), 0777);
    ASSERT_EQ(::symlink(outside.path().c_str(), (f / "out").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "victim.png").c_str(), (f / "link.png").c_str()), 0);
    // These cover plain climbing, an absolute path, climbing after a real subfolder, a linked
    // folder with an existing and a new file, and a link as the last step.
    const std::string escapes[] = {
        "../victim.png", outside / "victim.png", "sub/../../victim.png", "out/victim.png", "out/new.png",
        "./out/../../victim.png", "link.png",
    };
    std::string content = "<doc>";
    for (const auto& name : escapes) content += Binary("name=\"" + name + "\"", "evil");
    // Two names that only look like escapes: one merely begins with dots, the other steps down and
    // back up to the folder itself. They are the 2 that the command counts.
    content += Binary("name=\"..dots.png\"", "ok") + Binary("name=\"sub/../inside.png\"", "ok") + "</doc>";
    test::WriteFile(f.path(), content);
    ASSERT_TRUE(Untested(f.doc().load(f.path())));

    test::EventLog log;
    ASSERT_EQ(0, ::chdir("/"));  // names resolve against the document's folder, not here
    EXPECT_EQ(RunExtractCommand(f.doc(), f.folder.path(), log.run()), 2);
    Strings expected;
    for (const auto& name : escapes) expected.push_back("not extracted " + name + ": outside");
    EXPECT_EQ(log.brief({Event::Kind::PictureNotExtracted}), expected);
    // The unchanged listing proves that out/new.png was not created through the linked folder; the
    // content check below covers overwriting.
    EXPECT_EQ(test::ListFolder(outside.path()), Strings{"victim.png"});
    EXPECT_EQ(ReadFile(outside / "victim.png"), "keep");
    EXPECT_EQ(ReadFile(f / "..dots.png"), "ok");
    EXPECT_EQ(ReadFile(f / "inside.png"), "ok");
    // A link in the folder that leads outside is left as it is.
    char target[256] = {};
    // readlink adds no terminating zero. The zeroed buffer and the one byte held back supply it.
    ASSERT_GT(::readlink((f / "link.png").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), outside / "victim.png");
}

// While anything on the machine is renamed, the kernel may decline to settle a ".."
// step at first; a name must still lead where it leads, inside or outside.
TEST(Extract, NamesWithDotDotResolveTheSameWhileFilesAreRenamed) {
    test::TempFolder f;
    ::mkdir((f / "sub").c_str(), 0777);
    std::atomic<bool> done{false};
    std::thread renamer([&] {
        // The renamed files are never the ones resolved; they only keep renames going while the
        // other thread looks names up.
        const std::string a = f / "a", b = f / "b";
        test::WriteFile(a, "");
        while (!done) {
            std::rename(a.c_str(), b.c_str());
            std::rename(b.c_str(), a.c_str());
        }
    });
    // Wrong answers are summed, so 40000 lookups end in one check. Nothing in the loop may return
    // early, because destroying a thread that is still joinable ends the program.
    int misplaced = 0;
    for (int i = 0; i < 20000; ++i) {
        PictureFolder folder(f.path());  // a fresh folder each time, so nothing is reused
        int parent = -1;
        std::string base;
        // The file in.png never exists: Inside speaks of the folder a name ends in, not of the
        // file.
        misplaced += folder.resolve("sub/../in.png", parent, base) != PictureFolder::Place::Inside;
        misplaced += folder.resolve("sub/../../out.png", parent, base) != PictureFolder::Place::Outside;
    }
    // This must come before the join, which would otherwise wait forever.
    done = true;
    renamer.join();
    EXPECT_EQ(misplaced, 0);
}

TEST(Extract, ADocumentWithoutRootGivesNothing) {
    // The document is created but never loaded, so it has no root element.
    std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create());
    test::EventLog log;
    EXPECT_EQ(RunExtractCommand(*doc, ".", log.run()), 0);
    EXPECT_EQ(log.brief(), Strings{"done 0"});
}

TEST(Extract, AFailingServiceEndsTheWalkOnce) {
    struct Road {
        XmlCall call;
        int nth;
        Strings written;
    };
    const Road roads[] = {
        {XmlCall::DocumentElement, 1, {"doc.xml"}},
        {XmlCall::SelectNodes, 1, {"doc.xml"}},
        {XmlCall::Length, 1, {"doc.xml"}},
        {XmlCall::GetAttribute, 3, {"doc.xml", "one.png"}},  // the second element's name
        {XmlCall::ReadText, 2, {"doc.xml", "one.png"}},
    };
    for (const Road& road : roads) {
        DocumentFixture f("<doc>" + Binary("name=\"one.png\"", "1") + Binary("NAME=\"two.png\"", "2") + "</doc>");
        test::EventLog log;
        // Armed only after the fixture has loaded its document, so that loading does not use up
        // the counted calls. For GetAttribute, the first element's name takes one read; the second
        // has only the upper-case NAME, so the third read is the one that would find it.
        xmlfaults::FailNth(road.call, road.nth, status::OutOfMemory);
        // The result is 0 even where one.png was already written; that file stays, as the listing
        // below shows.
        EXPECT_EQ(RunExtractCommand(f.doc(), f.folder.path(), log.run()), 0);
        xmlfaults::Clear();
        EXPECT_EQ(log.brief({Event::Kind::ServiceFailed}), Strings{"service failed 0x8007000E"});
        EXPECT_EQ(log.brief().back(), "done 0");
        EXPECT_EQ(test::ListFolder(f.folder.path()), road.written);
    }
}

TEST(Extract, ADamagedTextIsWrittenAsFarAsItDecodesAndReported) {
    // Decoding "YWJj/ZGVm" stops at the slash and keeps the 3 bytes "abc". Text after the padding
    // in "YQ==YWJj" is damage too, leaving 1 byte, whereas surplus padding and white space after
    // "YQ==" are accepted.
    DocumentFixture f("<doc>" + Binary("name=\"clean.png\"", "abcd") + "<binary name=\"slash.png\">YWJj/ZGVm</binary>" +
                      "<binary name=\"afterpad.png\">YQ==YWJj</binary><binary name=\"pads.png\">YQ== = \r\n</binary></doc>");
    test::EventLog log;
    // Damaged pictures leave a file but are not counted, hence 2 of 4.
    EXPECT_EQ(RunExtractCommand(f.doc(), f.folder.path(), log.run()), 2);
    EXPECT_EQ(log.brief(), (Strings{"extracted clean.png", "damaged slash.png 3", "damaged afterpad.png 1",
                                    "extracted pads.png", "done 2"}));
    EXPECT_EQ(ReadFile(f / "slash.png"), "abc");
    EXPECT_EQ(ReadFile(f / "afterpad.png"), "a");
    EXPECT_EQ(ReadFile(f / "pads.png"), "a");
}

TEST(Extract, OverwritingOffPassesOverEveryNameThatExistsWhereverItLeads) {
    test::TempFolder elsewhere;
    test::WriteFile(elsewhere / "there.png", "there");
    // Builds a relative way to the same file, such as "../x1/there.png" for a folder /tmp/x1. It
    // holds only while both temporary folders share one parent.
    const std::string up = "../" + elsewhere.path().substr(elsewhere.path().rfind('/') + 1) + "/there.png";
    DocumentFixture f("<doc>" + Binary("name=\"" + (elsewhere / "there.png") + "\"", "evil") + Binary("name=\"" + up + "\"", "evil") +
                      "</doc>");
    test::EventLog log;
    EXPECT_EQ(ExtractPictures(f.doc(), f.folder.path(), log.run(), false), 0);
    // With overwriting off, existence is reported ahead of the place a name leads to, so both read
    // "exists" and not "outside".
    EXPECT_EQ(log.brief(), (Strings{"not extracted " + (elsewhere / "there.png") + ": exists",
                                    "not extracted " + up + ": exists"}));
    // With overwriting on, they are refused as ever.
    test::EventLog again;
    EXPECT_EQ(ExtractPictures(f.doc(), f.folder.path(), again.run(), true), 0);
    EXPECT_EQ(again.brief(), (Strings{"not extracted " + (elsewhere / "there.png") + ": outside",
                                      "not extracted " + up + ": outside"}));
    EXPECT_EQ(ReadFile(elsewhere / "there.png"), "there");
}

// A cancel between two pictures ends the run after the picture at hand: the files
// written stay, and Done tells how many.
TEST(Extract, ACancelStopsAfterThePictureAtHand) {
    DocumentFixture f("<doc>" + Binary("name=\"a.png\"", "a") + Binary("name=\"b.png\"", "b") +
                      Binary("name=\"c.png\"", "c") + "</doc>");
    std::atomic<bool> cancel{false};
    Strings told;
    RunContext run(
        [&](const Event& event) {
            told.push_back(test::Brief(event));
            // Set from inside the event of a.png, so the request is in place before b.png has its
            // turn.
            if (event.kind == Event::Kind::PictureExtracted) cancel = true;
        },
        {}, &cancel);
    EXPECT_EQ(RunExtractCommand(f.doc(), f.folder.path(), run), 1);
    EXPECT_TRUE(run.stopped());
    EXPECT_EQ(told, (Strings{"extracted a.png", "done 1"}));
    EXPECT_EQ(test::ListFolder(f.folder.path()), (Strings{"a.png", "doc.xml"}));
}

// Progress counts the pictures and bytes written against what the plan finds, never
// goes back, and ends at the totals.
TEST(Extract, ProgressGrowsToTheTotalsOfThePlan) {
    DocumentFixture f("<doc>" + Binary("name=\"a.png\"", std::string(1000, 'a')) + Binary("name=\"b.png\"", "bb") +
                      Binary("name=\"../out.png\"", "no") + Binary("name=\"c.png\"", std::string(70000, 'c')) + "</doc>");
    std::vector<Progress> told;
    test::EventLog log([&](const Progress& progress) { told.push_back(progress); });
    EXPECT_EQ(RunExtractCommand(f.doc(), f.folder.path(), log.run()), 3);
    // The totals are 1000 + 2 + 70000 = 71002 bytes and 3 pictures; the refused ../out.png enters
    // neither.
    test::ExpectProgressGrowsTo(told, 71002, 3);
}
