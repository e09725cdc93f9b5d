// Where picture names lead: names written on Windows, links in the document's folder,
// and the walk that kernels and sandboxes without openat2 get.
#include "commands/Embed.h"
#include "commands/Extract.h"
#include "fs/PictureFolder.h"
#include "fs/PictureFolderTesting.h"
#include "commands/PictureFile.h"
#include "commands/PictureNames.h"
#include "codec/PictureText.h"
#include "TestSupport.h"
#include "xml/XmlDocument.h"
#include "xml/XmlFaults.h"
#include "xml/XmlNode.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tessera;
using Strings = std::vector<std::string>;

namespace {

// A document's folder "doc" holding links of every kind, and "outside" beside it,
// which nothing may change.
struct LinkedFolder {
    LinkedFolder() {
        for (const char* dir : {"doc", "doc/sub", "doc/pics", "doc/C:", "outside"}) ::mkdir((root / dir).c_str(), 0777);
        test::WriteFile(outside + "/victim.png", "keep");
        test::WriteFile(doc + "/file.png", "file");
        test::WriteFile(doc + "/sub/target.png", "target");
        test::WriteFile(doc + "/C:/x.png", "a folder named like a drive");
        const std::string real = std::filesystem::canonical(doc).string();
        const std::pair<std::string, std::string> links[] = {
            {"out", "../outside"}, {"absout", outside},  // folders outside
            {"in", "sub"}, {"absin", real + "/sub"},     // folders inside
            {"abs.png", outside + "/victim.png"}, {"rel.png", "../outside/victim.png"},
            {"ghostout.png", "../outside/ghost.png"}, {"dangling.png", "ghost.png"},
            {"deep.png", "sub/target.png"}, {"absdeep.png", real + "/sub/target.png"},
            {"chain.png", "deep.png"}, {"loop.png", "loop.png"},
            {"sub/up", "../.."}, {"sub/back.png", "../file.png"},
        };
        for (const auto& [name, target] : links) EXPECT_EQ(::symlink(target.c_str(), (doc + "/" + name).c_str()), 0) << name;
    }
    // The target of the link at name in doc, or "not a link".
    std::string LinkAt(const std::string& name) const {
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(doc + "/" + name, ec);
        return ec ? "not a link" : target.string();
    }

    test::TempFolder root;
    const std::string doc = root / "doc";
    const std::string outside = root / "outside";
};

// Where name leads: "Outside", "Missing", or the folder it ends in (by its path under
// doc) and the base, such as "sub/target.png" or "./" for the folder itself.
std::string Where(const PictureFolder& folder, const std::string& name, const LinkedFolder& fx) {
    int parent = -1;
    std::string base;
    switch (folder.resolve(name, parent, base)) {
        case PictureFolder::Place::Outside: return "Outside";
        case PictureFolder::Place::Missing: return "Missing";
        case PictureFolder::Place::Inside: break;
    }
    struct stat at, candidate;
    if (::fstat(parent, &at) != 0) return "no folder";
    for (const char* sub : {".", "sub", "pics"})
        if (::stat((fx.doc + "/" + sub).c_str(), &candidate) == 0 && candidate.st_ino == at.st_ino &&
            candidate.st_dev == at.st_dev)
            return std::string(sub) + "/" + base;
    return "elsewhere/" + base;
}

struct Lead {
    std::string name;
    std::string where;
};

// Every kind of name, with where it must lead whichever road resolves it.
std::vector<Lead> Leads(const LinkedFolder& fx) {
    return {
        {"a.png", "./a.png"},           {"sub/a.png", "sub/a.png"},      {"pics\\a.png", "pics/a.png"},
        {"sub\\..\\a.png", "./a.png"},  {"..dots.png", "./..dots.png"},  {"", "./"},
        {".", "./"},                    {"sub/..", "./"},                {"sub/", "sub/"},
        {"file.png", "./file.png"},     {"in", "./sub"},                 {"in/a.png", "sub/a.png"},
        {"absin/a.png", "sub/a.png"},   {"in/../a.png", "./a.png"},      {"dangling.png", "./ghost.png"},
        {"deep.png", "sub/target.png"}, {"absdeep.png", "sub/target.png"}, {"chain.png", "sub/target.png"},
        {"sub/back.png", "./file.png"}, {"../x.png", "Outside"},         {"..", "Outside"},
        {"sub/../../x.png", "Outside"}, {fx.outside + "/x.png", "Outside"}, {"\\x.png", "Outside"},
        {"C:\\x.png", "Outside"},       {"C:/x.png", "Outside"},         {"\\\\server\\x.png", "Outside"},
        {"out/x.png", "Outside"},       {"absout/x.png", "Outside"},     {"sub/up/x.png", "Outside"},
        {"abs.png", "Outside"},         {"rel.png", "Outside"},          {"ghostout.png", "Outside"},
        {"loop.png", "Missing"},        {"nowhere/a.png", "Missing"},    {"file.png/a.png", "Missing"},
    };
}

// Folders opened while it lives take the kernel's lookup, or the walk.
struct KernelLookup : ScopedFolderLookup {
    explicit KernelLookup(bool use) : ScopedFolderLookup(use ? FolderLookup::Kernel : FolderLookup::Walk) {}
};

std::unique_ptr<XmlDocument> Load(const std::string& path, const std::string& content) {
    test::WriteFile(path, content);
    std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create());
    return Untested(doc->load(path)) ? std::move(doc) : nullptr;
}

std::string Outside(const std::string& name) { return "not extracted " + name + ": outside"; }

}  // namespace

TEST(PictureNames, WindowsNamesBecomePathsOfThisSystem) {
    const std::pair<const char*, const char*> paths[] = {
        {"pics\\a.png", "pics/a.png"}, {"a\\b/c.png", "a/b/c.png"}, {"\\x.png", "/x.png"}, {"//x/y.png", "//x/y.png"},
        {"C:\\x.png", ""},             {"c:/x.png", ""},            {"C:x.png", ""},       {"\\\\server\\x", ""},
        {"", ""},                      {"..dots.png", "..dots.png"},
    };
    for (const auto& [name, path] : paths) {
        EXPECT_EQ(PicturePath(name), path) << name;
        EXPECT_EQ(IsWindowsRooted(name), *path == '\0' && *name != '\0') << name;
    }
}

TEST(PictureNames, SelectionsAndNameTestsComeFromOneVocabulary) {
    EXPECT_EQ(PictureSelection(PictureKind::Image), "//IMAGE | //image");
    EXPECT_EQ(PictureSelection(PictureKind::Binary), "//BINARY | //binary");
    EXPECT_EQ(names::NewElement, "binary");
    EXPECT_EQ(names::NewName, "name");
    test::DocumentFixture f("<d><binary/><BINARY/><Binary/><image/><IMAGE/>text</d>");
    std::vector<bool> pictures;
    for (XmlNode node : Tested(f.doc().selectNodes("/d/node()"))) pictures.push_back(IsPictureElement(node));
    EXPECT_EQ(pictures, (std::vector<bool>{true, true, false, false, false, false}));
}

TEST(PictureNames, ForEachPictureWalksTheNamedElementsOfItsKind) {
    struct Case {
        const char* what;
        PictureKind kind;
        std::optional<XmlCall> failing;  // made to fail at its nth call
        int nth;
        Strings walked;                      // "name#index", in order
        std::optional<Status> raised;        // the failure that ends the walk
    };
    const Case cases[] = {
        {"images", PictureKind::Image, std::nullopt, 0, {"a#0", "b#1", "#3"}, std::nullopt},
        {"binaries", PictureKind::Binary, std::nullopt, 0, {"z#0"}, std::nullopt},
        {"a node the list does not give", PictureKind::Image, XmlCall::Item, 2, {"a#0", "#3"}, std::nullopt},
        {"a name read fails", PictureKind::Image, XmlCall::GetAttribute, 2, {"a#0"}, status::OutOfMemory},
        {"the selection fails", PictureKind::Image, XmlCall::SelectNodes, 1, {}, status::OutOfMemory},
        {"its length fails", PictureKind::Binary, XmlCall::Length, 1, {}, status::OutOfMemory},
    };
    test::DocumentFixture f("<d><image name=\"a\"/><x><IMAGE NAME=\"b\"/></x><image/><Image name=\"no\"/>"
                            "<image name=\"\" NAME=\"c\"/><binary name=\"z\"/></d>");
    for (const Case& c : cases) {
        Strings walked;
        std::optional<Status> raised;
        if (c.failing) xmlfaults::FailNth(*c.failing, c.nth, status::OutOfMemory);
        try {
            ForEachPicture(f.doc(), c.kind, [&](const XmlNode& node, std::string name, long index) {
                EXPECT_TRUE(node.isElement()) << c.what;
                walked.push_back(name + "#" + std::to_string(index));
            });
        } catch (const XmlError& e) {
            raised = e.code();
        }
        xmlfaults::Clear();
        EXPECT_EQ(walked, c.walked) << c.what;
        EXPECT_EQ(raised, c.raised) << c.what;
    }
}

// One table of names through the kernel's lookup and through the walk of our own: the
// same answers, inside, outside or missing, and the same folder and base.
TEST(PictureFolder, BothRoadsLeadEveryNameToTheSamePlace) {
    LinkedFolder fx;
    for (bool kernel : {true, false}) {
        SCOPED_TRACE(kernel ? "kernel lookup" : "walk");
        KernelLookup road(kernel);
        PictureFolder folder(fx.doc);  // one for the whole table, so its reuse is tried too
        for (const Lead& lead : Leads(fx)) EXPECT_EQ(Where(folder, lead.name, fx), lead.where) << lead.name;
    }
}

// The sandbox of a container runtime whose seccomp filter refuses openat2 with EPERM:
// the walk takes over, and pictures in subfolders and behind links still resolve.
TEST(PictureFolder, ASandboxThatRefusesOpenat2StillFindsEveryFolder) {
    LinkedFolder fx;
    const std::vector<Lead> leads = Leads(fx);
    int status = test::RunUnprivileged([&] {
        struct sock_filter rules[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog program = {sizeof rules / sizeof rules[0], rules};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            return 100;
        if (::syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) != -1 || errno != EPERM) return 101;
        PictureFolder folder(fx.doc);
        int misplaced = 0;
        for (const Lead& lead : leads) misplaced += Where(folder, lead.name, fx) != lead.where;
        return misplaced;
    });
    if (status == 100) GTEST_SKIP() << "seccomp filters are not available here";
    EXPECT_EQ(status, 0) << "names misplaced (101: openat2 was not refused)";
}

TEST(PictureFolder, ExistsAsTheKernelSeesIt) {
    LinkedFolder fx;
    const std::pair<std::string, bool> names[] = {
        {"file.png", true},         {"sub", true},          {".", true},
        {"pics\\..\\file.png", true}, {"../outside/victim.png", true}, {fx.outside + "/victim.png", true},
        {"rel.png", true},          {"in/target.png", true}, {"", false},
        {"dangling.png", false},    {"ghost.png", false},   {"C:/x.png", false},
    };
    PictureFolder folder(fx.doc);
    for (const auto& [name, exists] : names) EXPECT_EQ(folder.exists(name), exists) << name;
}

// Links that stay inside are written through to the files they name, wherever those
// are in the folder; links that lead outside are left as they are, on both roads.
TEST(PictureFolderExtract, WritesThroughLinksOnlyWhileTheyStayInside) {
    for (bool kernel : {true, false}) {
        SCOPED_TRACE(kernel ? "kernel lookup" : "walk");
        KernelLookup road(kernel);
        LinkedFolder fx;
        std::string content = "<doc>";
        for (const char* name : {"abs.png", "rel.png", "ghostout.png", "out/new.png"})
            content += test::PictureElement(name, "evil");
        content += test::PictureElement("deep.png", "new target") + test::PictureElement("dangling.png", "ghost") +
                   test::PictureElement("sub/back.png", "back") + test::PictureElement("in/new.png", "in") + "</doc>";
        std::unique_ptr<XmlDocument> doc = Load(fx.doc + "/doc.xml", content);
        ASSERT_TRUE(doc);
        test::EventLog log;
        EXPECT_EQ(ExtractPictures(*doc, fx.doc, log.run(), true), 4);
        EXPECT_EQ(log.brief({Event::Kind::PictureNotExtracted}), (Strings{Outside("abs.png"), Outside("rel.png"),
                                                                          Outside("ghostout.png"), Outside("out/new.png")}));
        EXPECT_EQ(test::ListFolder(fx.outside), Strings{"victim.png"});
        EXPECT_EQ(test::ReadFile(fx.outside + "/victim.png"), "keep");
        EXPECT_EQ(fx.LinkAt("abs.png"), fx.outside + "/victim.png");
        EXPECT_EQ(fx.LinkAt("rel.png"), "../outside/victim.png");
        EXPECT_EQ(fx.LinkAt("ghostout.png"), "../outside/ghost.png");
        EXPECT_EQ(fx.LinkAt("deep.png"), "sub/target.png");
        EXPECT_EQ(fx.LinkAt("dangling.png"), "ghost.png");
        EXPECT_EQ(fx.LinkAt("sub/back.png"), "../file.png");
        EXPECT_EQ(test::ReadFile(fx.doc + "/sub/target.png"), "new target");
        EXPECT_EQ(test::ReadFile(fx.doc + "/ghost.png"), "ghost");
        EXPECT_EQ(test::ReadFile(fx.doc + "/file.png"), "back");
        EXPECT_EQ(test::ReadFile(fx.doc + "/sub/new.png"), "in");
    }
}

// Once a document has written more than a few names into a folder that held nothing
// else, its further names are written without a look at each; what appears there
// meanwhile is met by the write: a name given twice ends with the second picture, and a
// link that another program puts in a name's way is replaced, never written through.  A
// link that stood there before is looked at as ever: one that leads outside is refused.
TEST(PictureFolderExtract, AFolderFoundHoldingOnlyItsPicturesStillMeetsWhatAppearsInIt) {
    for (bool kernel : {true, false}) {
        for (bool linkedBefore : {false, true}) {
            SCOPED_TRACE(std::string(kernel ? "kernel lookup" : "walk") + (linkedBefore ? ", link there before" : ""));
            KernelLookup road(kernel);
            test::TempFolder dir;
            std::filesystem::create_directories(dir / "out/sub");
            std::filesystem::create_directories(dir / "elsewhere");
            test::WriteFile(dir / "elsewhere/victim.png", "keep");
            const auto link = [&] {
                ASSERT_EQ(::symlink((dir / "elsewhere/victim.png").c_str(), (dir / "out/sub/b.png").c_str()), 0);
            };
            if (linkedBefore) link();
            const PictureFolder folder(dir / "out");
            const auto write = [&](const std::string& name, const std::string& bytes,
                                   PictureFolder::Place expected = PictureFolder::Place::Inside) {
                int parent = -1;
                std::string base;
                NameStatus standing;
                EXPECT_EQ(folder.resolve(name, parent, base, &standing), expected) << name;
                if (expected != PictureFolder::Place::Inside) return false;
                const std::string text = EncodeText(bytes);
                DecodeScratch scratch;
                DecodedText decoded;
                return DecodeTextToFile(parent, base, text.data(), text.size(), scratch, AtomicFile::Flush::No,
                                        decoded, standing);
            };
            Strings names;
            for (std::size_t i = 0; i < PictureFolder::NamesBeforeListing; ++i) {
                names.push_back(std::to_string(i) + "p.png");
                EXPECT_TRUE(write("sub/" + names.back(), "picture"));
            }
            EXPECT_TRUE(write("sub/a.png", "first"));
            EXPECT_TRUE(write("sub/a.png", "second"));
            EXPECT_EQ(test::ReadFile(dir / "out/sub/a.png"), "second");
            if (linkedBefore) {
                EXPECT_FALSE(write("sub/b.png", "picture", PictureFolder::Place::Outside));
                EXPECT_TRUE(std::filesystem::is_symlink(dir / "out/sub/b.png"));
            } else {
                link();
                EXPECT_TRUE(write("sub/b.png", "picture"));
                EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/sub/b.png"));
                EXPECT_EQ(test::ReadFile(dir / "out/sub/b.png"), "picture");
            }
            EXPECT_EQ(test::ReadFile(dir / "elsewhere/victim.png"), "keep");
            std::filesystem::create_directory(dir / "out/sub/c.png");
            EXPECT_FALSE(write("sub/c.png", "picture")) << "a folder that appeared at the name stays";
            EXPECT_TRUE(std::filesystem::is_directory(dir / "out/sub/c.png"));
            names.insert(names.end(), {"a.png", "b.png", "c.png"});
            std::sort(names.begin(), names.end());
            EXPECT_EQ(test::ListFolder(dir / "out/sub"), names) << "no temporary is left";
        }
    }
}

TEST(PictureFolderExtract, WindowsNamesWriteIntoTheFoldersTheyName) {
    test::DocumentFixture f("<doc/>");
    ::mkdir((f / "pics").c_str(), 0777);
    ::mkdir((f / "C:").c_str(), 0777);
    const Strings outside = {"C:\\x.png", "C:/x.png", "\\\\server\\x.png", "pics\\..\\..\\x.png"};
    std::string content = "<doc>" + test::PictureElement("pics\\b.png", "B");
    for (const std::string& name : outside) content += test::PictureElement(name, "evil");
    std::unique_ptr<XmlDocument> doc = Load(f.path(), content + "</doc>");
    ASSERT_TRUE(doc);
    test::EventLog log;
    EXPECT_EQ(ExtractPictures(*doc, f.folder.path(), log.run(), true), 1);
    EXPECT_EQ(log.brief().front(), "extracted pics\\b.png");
    Strings expected;
    for (const std::string& name : outside) expected.push_back(Outside(name));
    EXPECT_EQ(log.brief({Event::Kind::PictureNotExtracted}), expected);
    EXPECT_EQ(test::ReadFile(f / "pics/b.png"), "B");
    EXPECT_EQ(test::ListFolder(f.folder.path()), (Strings{"C:", "doc.xml", "pics"}));
    EXPECT_EQ(test::ListFolder(f / "C:"), Strings{});
}

// The fresh element keeps the name as written; a drive name reads no file here, not
// even one in a folder that happens to be called like the drive.
TEST(PictureFolderEmbed, WindowsNamesReadFromTheFoldersTheyName) {
    test::DocumentFixture f("<doc><image name=\"pics\\a.png\"/><image name=\"C:\\x.png\"/><image name=\"C:/x.png\"/></doc>");
    ::mkdir((f / "pics").c_str(), 0777);
    ::mkdir((f / "C:").c_str(), 0777);
    test::WriteFile(f / "pics/a.png", "A");
    test::WriteFile(f / "C:/x.png", "X");
    test::EventLog log;
    EXPECT_EQ(EmbedPictures(f.doc(), f.folder.path(), log.run()), 1);
    EXPECT_EQ(log.brief({Event::Kind::PictureNotEmbedded}), (Strings{"not embedded C:\\x.png", "not embedded C:/x.png"}));
    EXPECT_NE(f.InMemory().find("<binary name=\"pics\\a.png\">" + EncodeText("A")), std::string::npos) << f.InMemory();
}
