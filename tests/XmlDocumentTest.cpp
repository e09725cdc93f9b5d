/*
 * Tests a libxml2-backed document wrapper by writing small files into a temporary folder, loading
 * them, reading or changing the tree, saving, and comparing the bytes on disk. Other tests build
 * the tree from a string through a fixture and compare its serialised text. Failures of single
 * calls are produced by arming a plan that counts calls by kind; such a plan outlives the call
 * that set it, so the tests using the thread's plan clear it before they end. Selections and nodes
 * come from a document and are used while it lives.
 */
#include "codec/PictureText.h"
#include "TestSupport.h"
#include "xml/XmlDocument.h"
#include "xml/XmlFaults.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessera;
using tessera::test::TempFolder;

namespace {

// Returns the document even when it refused the file, so that a caller passing false can still
// read lastError() from it.
std::unique_ptr<XmlDocument> Load(const std::string& path, bool expectLoaded = true) {
    Result<std::unique_ptr<XmlDocument>> created = XmlDocument::Create();
    EXPECT_EQ(created.status(), status::Ok);
    std::unique_ptr<XmlDocument> doc = std::move(created).value();
    const Result<bool> loaded = doc->load(path);
    // A refused file is reported by a false value under a status code that is not negative. A
    // negative code here would mean the load itself failed, which the tests do not accept even for
    // bad input.
    EXPECT_GE(loaded.status().code(), 0);
    EXPECT_EQ(loaded.value(), expectLoaded) << path << ": " << doc->lastError();
    return doc;
}

std::string RootText(const XmlDocument& doc) {
    return Untested(Untested(doc.documentElement()).text());
}

std::string Attribute(const XmlDocument& doc, const std::string& expr, const std::string& name) {
    const XmlNode node = Untested(doc.selectSingleNode(expr));
    return Untested(node.getAttribute(name)).value_or("<absent>");
}

}  // namespace

TEST(XmlDocument, SavesBackInTheDeclaredEncoding) {
    TempFolder dir;
    const std::string path = dir / "latin1.xml";
    // The byte E9 is the single-byte ISO-8859-1 form of the letter that UTF-8 writes as C3 A9. The
    // tree gives the two-byte form, and saving has to turn it back into one byte, with a line end
    // added after the root.
    test::WriteFile(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<doc><image name=\"caf\xE9.png\"/></doc>");
    auto doc = Load(path);
    EXPECT_EQ(Attribute(*doc, "//image", "name"), "caf\xC3\xA9.png");  // names come as UTF-8
    ASSERT_EQ(doc->save(path), status::Ok);
    EXPECT_EQ(test::ReadFile(path), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<doc><image name=\"caf\xE9.png\"/></doc>\n");

    // UTF-16 with its byte order mark reads as well.
    const std::string wide = dir / "utf16.xml";
    // FF FE marks little-endian order, so the low byte of each unit comes first.
    std::string utf16 = "\xFF\xFE";
    // The text is plain ASCII, so each character becomes its own byte followed by a zero: 'a'
    // turns into 61 00. The braces make a string of those two characters; parentheses would take
    // the first as a count.
    for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><doc><image name=\"a.png\"/></doc>"))
        utf16 += std::string{c, '\0'};
    test::WriteFile(wide, utf16);
    auto doc16 = Load(wide);
    EXPECT_EQ(Attribute(*doc16, "//image", "name"), "a.png");
}

TEST(XmlDocument, KeepsADocumentWithoutDeclarationWithoutOne) {
    TempFolder dir;
    test::WriteFile(dir / "d.xml", "<doc a=\"1\"/>");
    auto doc = Load(dir / "d.xml");
    ASSERT_EQ(doc->save(dir / "d.xml"), status::Ok);
    // Saving adds the final line end but no XML declaration.
    EXPECT_EQ(test::ReadFile(dir / "d.xml"), "<doc a=\"1\"/>\n");
}

TEST(XmlDocument, PictureTextKeepsItsLineBreaksAsBytes) {
    TempFolder dir;
    test::WriteFile(dir / "d.xml", "<?xml version=\"1.0\"?><doc/>");
    auto doc = Load(dir / "d.xml");
    XmlNode root = Untested(doc->documentElement());
    Result<XmlNodeOwner> element = doc->createNode("binary");
    ASSERT_EQ(element.status(), status::Ok);
    // The expected file holds this encoded text byte for byte, while the carriage return in the
    // note comes out as &#xD;. Saving therefore has to tell picture text from other text.
    const std::string text = EncodeText(std::string(100, 'x'));
    ASSERT_EQ(element.value().node().setText(text), status::Ok);
    ASSERT_EQ(root.appendChild(element.value()), status::Ok);
    // Appending leaves the owner in charge of the node. Without release() the element would leave
    // the tree when the owner is destroyed; after it, the tree alone holds the element.
    element.value().release();
    // Other text keeps its markup characters escaped.
    XmlNode other = Untested(root.appendElement("note"));
    other.setText("a < b & c\r").ignore();
    other.setAttribute("v", "&x;").ignore();
    ASSERT_EQ(doc->save(dir / "d.xml"), status::Ok);
    EXPECT_EQ(test::ReadFile(dir / "d.xml"), "<?xml version=\"1.0\"?>\n<doc><binary>" + text +
                                                "</binary><note v=\"&amp;x;\">a &lt; b &amp; c&#xD;</note></doc>\n");
}

TEST(XmlDocument, LoadsHugeTextNodes) {
    TempFolder dir;
    // 24 << 20 is 25,165,824 picture bytes, so the encoded text is far beyond the 10,000,000 bytes
    // libxml2 takes in one text node unless told to allow huge ones.
    const std::string text = EncodeText(std::string(24 << 20, '\x5A'));
    test::WriteFile(dir / "big.xml", "<doc><binary name=\"p\">" + text + "</binary></doc>");
    auto doc = Load(dir / "big.xml");
    const std::string read = Untested(Untested(doc->selectSingleNode("//binary")).text());
    // Subtracting the carriage returns is right only because each one in the encoded text stands
    // before a line feed: a pair shrinks by one byte, whereas a lone CR would become LF and keep
    // the length. DecodeText then has to accept lines ending in LF alone.
    EXPECT_EQ(read.size(), text.size() - std::count(text.begin(), text.end(), '\r'));  // CR LF reads as LF
    EXPECT_EQ(DecodeText(read), std::string(24 << 20, '\x5A'));
}

// Either outcome passes for each input: a refusal that gives a reason, or a loaded tree that stays
// small and holds nothing of the secret file.
TEST(XmlDocument, HostileDocumentsStayHarmless) {
    TempFolder dir;
    test::WriteFile(dir / "secret.txt", "SECRET");
    test::WriteFile(dir / "evil.dtd", "<!ENTITY leak SYSTEM \"secret.txt\">");
    std::string lol = "<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    // Each round declares the next letter as ten references to the letter before it. Round 1 makes
    // b from a, and round 11 makes l from k, so &l; stands for 10^11 copies of the text of a.
    for (int i = 1; i < 12; ++i) {
        std::string prev(1, static_cast<char>('a' + i - 1));
        lol += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " \"";
        for (int k = 0; k < 10; ++k) lol += "&" + prev + ";";
        lol += "\">";
    }
    std::string nested;
    // The elements are opened and not closed, so this input is both very deep and incomplete.
    for (int i = 0; i < 100000; ++i) nested += "<a>";
    const std::string secretPath = dir / "secret.txt";
    // The gzip entry passes its length of 24 because it contains zero bytes, at which a plain C
    // string would end. In the bad encoding entry, C3 opens a two-byte UTF-8 sequence and 28
    // cannot continue it.
    const std::pair<std::string, std::string> documents[] = {
        {"external entity", "<!DOCTYPE d [<!ENTITY x SYSTEM \"file://" + secretPath + "\">]><d>&x;</d>"},
        {"parameter entity", "<!DOCTYPE d [<!ENTITY % p SYSTEM \"file://" + secretPath + "\"> %p;]><d/>"},
        {"external DTD", "<!DOCTYPE d SYSTEM \"evil.dtd\"><d>&leak;</d>"},
        {"entity blow-up in text", lol + "]><d>&l;</d>"},
        {"entity blow-up in an attribute", lol + "]><d x=\"&l;\"/>"},
        {"deep nesting", nested},
        {"malformed", "<d><e></d>"},
        {"truncated", "<d><binary name=\"a\">YWJj"},
        {"not XML", "\x89PNG\r\n\x1a\n"},
        {"empty", ""},
        {"gzip", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xb3\x49\xb1\xd7\x07\x00\x4c\xd8\x15\x2a\x05\x00\x00\x00", 24)},
        {"bad encoding", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d>\xC3\x28</d>"},
    };
    for (const auto& [what, content] : documents) {
        test::WriteFile(dir / "hostile.xml", content);
        std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create());
        const Result<bool> load = doc->load(dir / "hostile.xml");
        EXPECT_GE(load.status().code(), 0) << what;
        if (load.value()) {
            std::string text = RootText(*doc);
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << what;
            EXPECT_LT(text.size(), 1u << 20) << what;
            EXPECT_EQ(Attribute(*doc, "/d", "x").size() < (1u << 20), true) << what;
        } else {
            EXPECT_FALSE(doc->lastError().empty()) << what;
        }
    }
}

TEST(XmlDocument, RefusesWhatIsNoRegularFile) {
    TempFolder dir;
    // Opening a FIFO for reading normally waits until some writer opens it, and nothing here does.
    // A load that simply opened the path would hang the test instead of refusing.
    ASSERT_EQ(::mkfifo((dir / "fifo.xml").c_str(), 0600), 0);
    // /dev/zero has no end, so reading it to the end would not finish. Its name is wrapped in
    // std::string because a braced list in a range-for needs elements of one type.
    for (const std::string& path : {dir / "fifo.xml", dir.path(), std::string("/dev/zero"), dir / "missing.xml"})
        Load(path, false);
}

TEST(XmlDocument, SavesThroughALinkAndKeepsRights) {
    TempFolder dir;
    ::mkdir((dir / "real").c_str(), 0777);
    // The chmod that follows fixes the mode at exactly 0640; a mode given when a file is created
    // would first be cut by the umask.
    test::WriteFile(dir / "real/doc.xml", "<doc/>");
    ::chmod((dir / "real/doc.xml").c_str(), 0640);
    // A relative link target is resolved from the folder holding the link, so this one leads to
    // real/doc.xml inside the temporary folder whatever the working folder is.
    ASSERT_EQ(::symlink("real/doc.xml", (dir / "link.xml").c_str()), 0);
    auto doc = Load(dir / "link.xml");
    XmlNode root = Untested(doc->documentElement());
    root.setAttribute("saved", "yes").ignore();
    ASSERT_EQ(doc->save(dir / "link.xml"), status::Ok);
    struct stat st;
    // lstat looks at the link itself. Had the save renamed a new file onto the given path, a
    // regular file would stand here and the real document would be unchanged.
    ASSERT_EQ(::lstat((dir / "link.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat((dir / "real/doc.xml").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::ReadFile(dir / "real/doc.xml"), "<doc saved=\"yes\"/>\n");
    // A single entry shows that the save left no helper file beside the real document.
    EXPECT_EQ(test::ListFolder(dir / "real"), std::vector<std::string>{"doc.xml"});
}

TEST(XmlDocument, AFailedSaveLeavesTheDocumentAsItWas) {
    struct Road {
        const char* what;
        mode_t fileMode, folderMode;
        rlim_t sizeLimit;
        Status expected;
    };
    // In the first row the folder is writable, so renaming a new file over the document would
    // succeed despite its mode 0444; the refusal has to come from the document's own rights. The
    // last row imitates a full disk with a limit of 4096 bytes on file size, well below the 20000
    // characters to be saved.
    const Road roads[] = {
        {"read-only document", 0444, 0777, RLIM_INFINITY, status::AccessDenied},
        {"read-only document in a read-only folder", 0444, 0555, RLIM_INFINITY, status::AccessDenied},
        {"full disk", 0666, 0777, 4096, status::DiskFull},
    };
    const std::string original = "<doc>" + std::string(100, 'o') + "</doc>";
    for (const Road& road : roads) {
        TempFolder dir;
        const std::string path = dir / "doc.xml";
        test::WriteFile(path, original);
        ::chmod(path.c_str(), road.fileMode);
        // The document is loaded and changed before the folder loses its write permission, so that
        // only the save meets the restricted rights.
        auto doc = Load(path);
        XmlNode root = Untested(doc->documentElement());
        root.setText(std::string(20000, 'n')).ignore();
        ::chmod(dir.path().c_str(), road.folderMode);
        // Permission bits do not hold back root, hence the detour through RunUnprivileged. The
        // lambda answers 0 when the save gave the expected status and left a reason, and 1
        // otherwise.
        int result = test::RunUnprivileged([&] {
            // By default, writing past the file size limit kills the process with SIGXFSZ. With
            // the signal ignored, the write fails with an error instead, which save() has to
            // report as DiskFull.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {road.sizeLimit, road.sizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            Status s = doc->save(path);
            return s == road.expected && !doc->lastError().empty() ? 0 : 1;
        });
        EXPECT_EQ(result, 0) << road.what;
        ::chmod(dir.path().c_str(), 0777);
        // The file must still hold the text from before the change: neither the new text nor the
        // first 4096 bytes of it.
        EXPECT_EQ(test::ReadFile(path), original) << road.what;
        EXPECT_EQ(test::ListFolder(dir.path()), std::vector<std::string>{"doc.xml"}) << road.what;
    }
}

TEST(XmlDocument, AttributesAndSelections) {
    TempFolder dir;
    test::WriteFile(dir / "d.xml", "<d><binary name=\"\" NAME=\"up\"/><x><BINARY NAME=\"b\"/></x><Binary name=\"c\"/></d>");
    auto doc = Load(dir / "d.xml");
    // The union names BINARY first, yet the result follows the document: the lower-case element
    // comes at index 0. Binary, in mixed case, matches neither name.
    Result<XmlNodeList> selected = doc->selectNodes("//BINARY | //binary");
    ASSERT_EQ(selected.status(), status::Ok);
    // This is a reference into selected, so assigning the next selection to that variable changes
    // what it refers to. The nodes first and second are held separately and are still used after
    // that.
    const XmlNodeList& list = selected.value();  // emptied below, before its nodes go
    const long n = Untested(list.length());
    ASSERT_EQ(n, 2);  // document order; other letter cases do not match
    const XmlNode first = Untested(list.item(0));
    const XmlNode second = Untested(list.item(1));
    // The list has two nodes, so index 2 is one past the end. That is answered with False and an
    // empty node, not with a failing status.
    const Result<XmlNode> none = list.item(2);
    EXPECT_EQ(none.status(), status::False);
    EXPECT_TRUE(none.value().empty());
    // Three answers are kept apart here: an attribute that exists but is empty gives Ok and "",
    // while one that does not exist gives False and no value. The second node has only NAME, so
    // asking it for name finds nothing.
    Result<std::optional<std::string>> value = first.getAttribute("name");
    EXPECT_EQ(value.status(), status::Ok);
    EXPECT_EQ(value.value(), "");
    value = second.getAttribute("name");
    EXPECT_EQ(value.status(), status::False);
    EXPECT_FALSE(value.value());
    EXPECT_EQ(second.name(), "BINARY");
    // The expression is not valid XPath, which is an error of the caller and not an empty
    // selection.
    selected = doc->selectNodes("//[");
    EXPECT_EQ(selected.status(), status::InvalidArg);
    // removeChild fails for a node that is no direct child.
    XmlNode root = Untested(doc->documentElement());
    // The BINARY element is a child of x and only a grandchild of the root, so the root refuses it
    // and its real parent then accepts.
    EXPECT_EQ(root.removeChild(second).status(), status::InvalidArg);
    EXPECT_EQ(second.parent().removeChild(second).status(), status::Ok);
}

TEST(XmlFaults, TheNthCallOfAKindFails) {
    Result<std::unique_ptr<XmlDocument>> created = XmlDocument::Create();
    ASSERT_EQ(created.status(), status::Ok);
    std::unique_ptr<XmlDocument> doc = std::move(created).value();
    // Counting starts when the plan is armed: the first call goes through, the second fails, and
    // the third goes through again because the plan is spent. False is the ordinary answer here,
    // since nothing was loaded and there is no root element.
    xmlfaults::FailNth(XmlCall::DocumentElement, 2, status::OutOfMemory);
    EXPECT_EQ(doc->documentElement().status(), status::False);
    EXPECT_EQ(doc->documentElement().status(), status::OutOfMemory);
    EXPECT_EQ(doc->documentElement().status(), status::False);
    xmlfaults::FailNth(XmlCall::Create, 1, status::Fail);
    // Tested turns a failing status into an XmlError, so the injected failure of Create arrives as
    // an exception.
    EXPECT_THROW(Tested(XmlDocument::Create()), XmlError);
    xmlfaults::Clear();
}

// A document given a plan of its own follows it, in its own calls, its nodes' and its
// selections', and the thread's plan no longer counts them; without it, the thread's again.
TEST(XmlFaults, ADocumentWithAPlanOfItsOwnFollowsItAlone) {
    // Both documents have the same content, so a difference in their answers comes from the plans.
    // The thread's plan fails with Fail and the document's own with OutOfMemory, which lets the
    // status tell which one was followed.
    test::DocumentFixture own("<d><e/></d>"), other("<d><e/></d>");
    auto plan = std::make_shared<XmlFaultPlan>();
    GiveFaultPlan(own.doc(), plan);
    plan->failNth(XmlCall::SelectNodes, 1, status::OutOfMemory);
    plan->failNth(XmlCall::Length, 1, status::OutOfMemory);
    plan->failNth(XmlCall::GetAttribute, 1, status::OutOfMemory);
    xmlfaults::FailNth(XmlCall::SelectNodes, 1, status::Fail);
    EXPECT_EQ(other.doc().selectNodes("//e").status(), status::Fail) << "the thread's plan";
    const Result<XmlNodeList> list = own.doc().selectNodes("//e");
    EXPECT_EQ(list.status(), status::OutOfMemory) << "the document's plan, not the thread's";
    // The same call succeeds now because the plan's one SelectNodes failure was used up just
    // before. Its Length and GetAttribute entries are still waiting, and the next calls spend them
    // in turn.
    const XmlNodeList elements = Tested(own.doc().selectNodes("//e"));
    EXPECT_EQ(elements.length().status(), status::OutOfMemory) << "a selection follows its document's plan";
    const XmlNode e = Tested(elements.item(0));
    EXPECT_EQ(e.getAttribute("a").status(), status::OutOfMemory) << "a node follows its document's plan";
    // Taking the plan away puts this document back under the thread's plan, which is armed afresh
    // because the other document used up its earlier failure.
    GiveFaultPlan(own.doc(), nullptr);
    xmlfaults::FailNth(XmlCall::SelectNodes, 1, status::Fail);
    EXPECT_EQ(own.doc().selectNodes("//e").status(), status::Fail) << "the thread's plan again";
    xmlfaults::Clear();
}

TEST(XmlDocument, LineBreaksReadAsTheParserItselfReadsThem) {
    // Documents are read in chunks of 1 MiB with CR LF folded on the way; whatever the
    // chunk boundaries, the tree must be the one that libxml2 makes of the whole text.
    constexpr std::size_t Chunk = std::size_t{1} << 20;
    // Pads with 'A' so that the line breaks under test begin exactly at byte offset at, which must
    // therefore lie beyond the opening lines. Those lines and the tail put further breaks into an
    // attribute, a CDATA section, a comment and the space after the root.
    auto around = [&](std::size_t at, const std::string& breaks) {
        std::string doc = "<?xml version=\"1.0\"?>\r\n<d a=\"x\r\ny\rz\">";
        doc += std::string(at - doc.size(), 'A') + breaks + "B<![CDATA[c\r\nd\re]]><!-- \r\n -->\r</d>\r\n";
        return doc;
    };
    // At Chunk - 1 the CR is the last byte of one chunk and what follows opens the next: an LF has
    // to join it, while an x or another CR leaves it a line break of its own. At Chunk - 2 one
    // pair ends the chunk and another starts the next. The last document stops right after a CR
    // with d still open, so both parsers have to refuse it.
    const std::string documents[] = {
        around(Chunk - 1, "\r\n"), around(Chunk - 1, "\rx"), around(Chunk - 1, "\r\r\n"), around(Chunk - 2, "\r\n\r\n"),
        around(Chunk, "\r\n"),     around(2 * Chunk - 1, "\r\n"), "<?xml version=\"1.0\"?><d>a\r\nb\r</d>\r",
        "<?xml version=\"1.0\"?><d>\r",
    };
    TempFolder dir;
    for (const std::string& content : documents) {
        test::WriteFile(dir / "d.xml", content);
        std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create());
        const bool loaded = Untested(doc->load(dir / "d.xml"));
        // The reference is parsed from the same bytes in one piece, so no chunk boundary affects
        // it. A null result means that libxml2 refused the text, and the load has to agree.
        xmlDocPtr reference = xmlReadMemory(content.data(), static_cast<int>(content.size()), "d.xml", nullptr,
                                            XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        ASSERT_EQ(loaded, reference != nullptr) << content.size();
        if (!reference) continue;
        xmlChar* expected = nullptr;
        int expectedSize = 0;
        // The dump allocates its buffer and leaves it to the caller, so it is released with
        // xmlFree, separately from the tree.
        xmlDocDumpMemory(reference, &expected, &expectedSize);
        ASSERT_EQ(doc->save(dir / "out.xml"), status::Ok);
        // Compared without printing: the documents run to megabytes.
        EXPECT_TRUE(test::ReadFile(dir / "out.xml") == std::string(reinterpret_cast<char*>(expected), expectedSize))
            << "document of " << content.size() << " bytes";
        xmlFree(expected);
        xmlFreeDoc(reference);
    }
}

TEST(XmlDocument, ADocumentThatDeclaresEntitiesTakesLargePicturesAndDeepNesting) {
    // Over 10 MB of picture text: past what libxml2 takes in one text under its usual limits.
    const std::string large(8 << 20, '\x5A');
    auto nested = [](int depth, const std::string& inner) {
        std::string doc;
        for (int i = 0; i < depth; ++i) doc += "<a>";
        doc += inner;
        for (int i = 0; i < depth; ++i) doc += "</a>";
        return doc;
    };
    struct Case {
        const char* what;
        std::string inner, picture;
    };
    // 300 levels go past the 256 that libxml2 allows by default, but stay within the 2048 that
    // this class names when it refuses deeper nesting. The third case needs both allowances at
    // once.
    const Case cases[] = {
        {"large picture", test::PictureElement("big.png", large), large},
        {"nested 300 deep", nested(300, test::PictureElement("big.png", "abc")), "abc"},
        {"both", nested(300, test::PictureElement("big.png", large)), large},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        test::WriteFile(dir / "album.xml",
                        "<!DOCTYPE album [<!ENTITY owner \"Ann\">]>\n<album by=\"&owner;\">" + c.inner + "</album>");
        // The file is overwritten with its own saved form and read again, so the checks below
        // cover the save as well as the load.
        ASSERT_EQ(Load(dir / "album.xml")->save(dir / "album.xml"), status::Ok) << c.what;
        auto again = Load(dir / "album.xml");
        EXPECT_EQ(Attribute(*again, "/album", "by"), "Ann") << c.what;
        const std::string text = Untested(Untested(again->selectSingleNode("//binary")).text());
        EXPECT_TRUE(DecodeText(text) == c.picture) << c.what;  // compared without printing megabytes
    }
}

TEST(XmlDocument, ARefusedDocumentNamesWhatWentPastItsBound) {
    // l0 is 16 characters long and each further entity holds ten references to the one before, so
    // l9 would expand to 16 * 10^9 bytes, against a bound of 10^7.
    std::string laughs = "<!DOCTYPE d [<!ENTITY l0 \"YWJjYWJjYWJjYWJj\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    // 200 elements that each receive a default value of 100,000 characters add 20,000,000 bytes,
    // twice the bound. The 3000 levels are not closed either, so the depth has to be noticed
    // before the missing end tags.
    std::string copies, deep;
    for (int i = 0; i < 200; ++i) copies += "<a/>";
    for (int i = 0; i < 3000; ++i) deep += "<a>";
    const std::string expansion = "entity references expand to more than 10000000 bytes";
    // The same expansion bound covers references in text, in an attribute and in a declared
    // default. Two entities that refer to each other have no finite expansion and are reported
    // under that bound too.
    const std::pair<std::string, std::string> documents[] = {
        {laughs + "]><d>&l9;</d>", expansion},
        {laughs + "]><d x=\"&l9;\"/>", expansion},
        {laughs + "<!ATTLIST d x CDATA \"&l9;\">]><d/>", expansion},
        {"<!DOCTYPE d [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><d x=\"&a;\"/>", expansion},
        {"<!DOCTYPE d [<!ATTLIST a x CDATA \"" + std::string(100000, 'x') + "\">]><d>" + copies + "</d>",
         "default attribute values add more than 10000000 bytes"},
        {deep, "elements nested deeper than 2048"},
    };
    TempFolder dir;
    for (const auto& [content, reason] : documents) {
        test::WriteFile(dir / "d.xml", content);
        auto doc = Load(dir / "d.xml", false);
        EXPECT_EQ(doc->lastError(), reason) << content.substr(0, 200);
    }
}

TEST(XmlDocument, SuppliesTheDefaultAttributesOfTheInternalSubset) {
    TempFolder dir;
    test::WriteFile(dir / "d.xml",
                    "<!DOCTYPE d [<!ENTITY o \"Ann\">"
                    "<!ATTLIST image name CDATA \"cover.png\" by CDATA \"&o; &amp; Bo\">]>"
                    "<d><image/><image name=\"own.png\"/></d>");
    // The first image has no attributes and takes both defaults, with the entity and the escaped
    // ampersand in the second one resolved. The other image keeps its written name, so a default
    // must not replace a value that is there.
    auto check = [](const XmlDocument& doc, const char* what) {
        EXPECT_EQ(Attribute(doc, "//image[1]", "name"), "cover.png") << what;
        EXPECT_EQ(Attribute(doc, "//image[1]", "by"), "Ann & Bo") << what;
        EXPECT_EQ(Attribute(doc, "//image[2]", "name"), "own.png") << what;
    };
    auto doc = Load(dir / "d.xml");
    check(*doc, "loaded");
    // A saved document holds the defaults as written attributes: it means the same.
    ASSERT_EQ(doc->save(dir / "d.xml"), status::Ok);
    check(*Load(dir / "d.xml"), "saved and loaded again");
}

namespace {

// Puts the library's own version back for start-up when a test that changed it ends.
struct ForcedVersion {
    explicit ForcedVersion(const std::string& version) { SetXmlRuntimeVersionForTest(version); }
    ~ForcedVersion() { SetXmlRuntimeVersionForTest(""); }
};

}  // namespace

TEST(XmlStartup, StartsOnlyWithTheLibraryItWasBuiltForOrANewerReleaseOfIt) {
    // LIBXML_VERSION is major * 10000 + minor * 100 + patch. Built for 21004, for example, the
    // rows accept 21004, 21104 and 21000, so an older patch level is fine, and refuse 20904, 31004
    // and 11004: the major number must match and the minor must not be lower.
    const std::pair<int, bool> versions[] = {
        {LIBXML_VERSION, true},          {LIBXML_VERSION + 100, true},    {LIBXML_VERSION / 100 * 100, true},
        {LIBXML_VERSION - 100, false},   {LIBXML_VERSION + 10000, false}, {LIBXML_VERSION - 10000, false},
    };
    for (const auto& [version, starts] : versions) {
        ForcedVersion forced(std::to_string(version));
        EXPECT_EQ(XmlStartup(), starts) << version;
        // Create depends on the start-up check, so a version that is refused there yields no
        // document either.
        EXPECT_EQ(XmlDocument::Create().status(), starts ? status::Ok : status::Fail) << version;
    }
    // A version that is not plain digits is refused as a whole; reading "2.9.14" up to its first
    // dot would give a wrong number.
    for (const char* unreadable : {"2.9.14", "x", "-20914"}) {
        ForcedVersion forced(unreadable);
        EXPECT_FALSE(XmlStartup()) << unreadable;
    }
    // The last forced version went out of scope with the loop, so this checks the library that is
    // really loaded.
    EXPECT_TRUE(XmlStartup());
}

TEST(XmlNodeList, WalkingGivesWhatItemGivesAndCountsNoCall) {
    test::DocumentFixture f("<d><binary name=\"a\"/>text<x><BINARY/></x><binary name=\"c\"/></d>");
    const XmlNodeList list = Tested(f.doc().selectNodes("//binary | //BINARY | //text()"));
    // Plans armed before the walk are still there for the counted calls after it.
    xmlfaults::FailNth(XmlCall::Length, 1, status::Fail);
    // Both plans wait for the first call of their kind. If the loop below made even one counted
    // Length or Item call, it would use up the failure, and the two checks after it would see a
    // success.
    xmlfaults::FailNth(XmlCall::Item, 1, status::Fail);
    std::vector<XmlNode> walked;
    for (XmlNode node : list) walked.push_back(node);
    EXPECT_EQ(list.length().status(), status::Fail);
    EXPECT_EQ(list.item(0).status(), status::Fail);
    xmlfaults::Clear();
    std::vector<std::string> names;
    for (XmlNode node : walked) names.push_back(node.isElement() ? node.name() : "(text)");
    EXPECT_EQ(names, (std::vector<std::string>{"binary", "(text)", "BINARY", "binary"}));
    EXPECT_EQ(list.size(), walked.size());
    ASSERT_EQ(Tested(list.length()), static_cast<long>(walked.size()));
    // With the plans cleared, item() must give the same nodes in the same order as the walk did.
    for (std::size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(Tested(list.item(static_cast<long>(i))), walked[i]) << i;
    // A list that selected nothing, and one that was never filled, walk nothing.
    for (const XmlNodeList& empty : {Tested(f.doc().selectNodes("//missing")), XmlNodeList()}) {
        EXPECT_TRUE(empty.begin() == empty.end());
        EXPECT_EQ(empty.size(), 0u);
    }
}

TEST(XmlNode, AppendElementAddsALastChildInNoNamespace) {
    struct Case {
        const char* what;
        const char* document;
        const char* name;
        std::optional<XmlCall> failing;  // the kind of call made to fail, if any
        Status expected;
        const char* after;
    };
    // An element in no namespace under xmlns="urn:x" has to be written with xmlns="", or reading
    // it back would place it in urn:x. In the last row the element has been made before appending
    // fails, and it must not show up in the tree.
    const Case cases[] = {
        {"appended last", "<d><a/></d>", "cover", std::nullopt, status::Ok, "<d><a/><cover/></d>"},
        {"under a default namespace", "<d xmlns=\"urn:x\"><a/></d>", "cover", std::nullopt, status::Ok,
         "<d xmlns=\"urn:x\"><a/><cover xmlns=\"\"/></d>"},
        {"no XML name", "<d><a/></d>", "1cover", std::nullopt, status::InvalidArg, "<d><a/></d>"},
        {"making it fails", "<d><a/></d>", "cover", XmlCall::CreateNode, status::OutOfMemory, "<d><a/></d>"},
        {"appending it fails", "<d><a/></d>", "cover", XmlCall::AppendChild, status::OutOfMemory, "<d><a/></d>"},
    };
    for (const Case& c : cases) {
        test::DocumentFixture f(c.document);
        XmlNode root = Tested(f.doc().documentElement());
        // Armed only after the root has been fetched, and cleared right after the one call under
        // test, so the failure can hit nothing but appendElement.
        if (c.failing) xmlfaults::FailNth(*c.failing, 1, status::OutOfMemory);
        const Result<XmlNode> added = root.appendElement(c.name);
        xmlfaults::Clear();
        EXPECT_EQ(added.status(), c.expected) << c.what;
        // A failed call still carries a value, and that value is an empty node.
        EXPECT_EQ(added.value().empty(), c.expected != status::Ok) << c.what;
        if (added.status() == status::Ok) {
            EXPECT_EQ(added.value().name(), c.name) << c.what;
            EXPECT_EQ(added.value().parent(), root) << c.what;
        }
        EXPECT_EQ(f.InMemory(), std::string(c.after) + "\n") << c.what;
    }
    EXPECT_EQ(XmlNode().appendElement("cover").status(), status::InvalidArg);
}

TEST(XmlNode, AppendElementCountsOneCreateNodeAndOneAppendChild) {
    test::DocumentFixture f("<d/>");
    XmlNode root = Tested(f.doc().documentElement());
    // The first appendElement spends call 1 of both kinds. createNode("b") is then the second
    // CreateNode and fails; appendElement("c") makes its element as the third and fails on the
    // second AppendChild. Any other count inside appendElement would move these failures to
    // different calls.
    xmlfaults::FailNth(XmlCall::CreateNode, 2, status::Fail);
    xmlfaults::FailNth(XmlCall::AppendChild, 2, status::Fail);
    EXPECT_EQ(root.appendElement("a").status(), status::Ok);
    EXPECT_EQ(f.doc().createNode("b").status(), status::Fail);  // the second CreateNode
    EXPECT_EQ(root.appendElement("c").status(), status::Fail);  // the second AppendChild
    xmlfaults::Clear();
    EXPECT_EQ(f.InMemory(), "<d><a/></d>\n");
}

TEST(XmlNode, OwnersTakeNodesOutAndPutThemBack) {
    test::DocumentFixture f("<d><a/><b/><c/></d>");
    const std::string before = f.InMemory();
    XmlNode root = Tested(f.doc().documentElement());
    const XmlNode b = Tested(root.selectSingleNode("b"));
    // Fetched while b is still in the tree, because this is the place where b is put back later.
    const XmlNode next = b.nextSibling();
    // Removal hands the node to an owner instead of destroying it, so b still refers to the same
    // node, now without a parent.
    Result<XmlNodeOwner> removed = root.removeChild(b);
    ASSERT_EQ(removed.status(), status::Ok);
    EXPECT_EQ(removed.value().node(), b);
    EXPECT_TRUE(b.parent().empty());
    EXPECT_EQ(f.InMemory(), "<d><a/><c/></d>\n");
    // A place that is no child of the node refuses it, and the owner keeps it.
    EXPECT_EQ(root.insertBefore(std::move(removed.value()), root), status::InvalidArg);
    EXPECT_EQ(removed.value().node(), b);
    EXPECT_EQ(root.insertBefore(std::move(removed.value()), next), status::Ok);
    EXPECT_FALSE(removed.value());
    EXPECT_EQ(f.InMemory(), before);
    EXPECT_EQ(root.insertBefore(XmlNodeOwner(), XmlNode()), status::InvalidArg);
    const Result<XmlNodeOwner> notAChild = root.removeChild(root);
    EXPECT_EQ(notAChild.status(), status::InvalidArg);
    EXPECT_FALSE(notAChild.value());
    // An appended node whose owner goes before release() leaves the tree with it.
    {
        XmlNodeOwner fresh = Tested(f.doc().createNode("e"));
        // Unlike insertBefore, appendChild leaves the owner holding the node, so a later step of
        // the caller can fail and the node still goes when the owner does.
        ASSERT_EQ(root.appendChild(fresh), status::Ok);
        EXPECT_EQ(root.appendChild(fresh), status::InvalidArg);  // in the tree already
        EXPECT_EQ(f.InMemory(), "<d><a/><b/><c/><e/></d>\n");
    }
    EXPECT_EQ(f.InMemory(), before);
    XmlNodeOwner kept = Tested(f.doc().createNode("e"));
    ASSERT_EQ(root.appendChild(kept), status::Ok);
    // release() empties the owner and returns the node, which from here on belongs to the tree and
    // stays there.
    const XmlNode e = kept.release();
    EXPECT_FALSE(kept);
    EXPECT_EQ(e.parent(), root);
    EXPECT_EQ(f.InMemory(), "<d><a/><b/><c/><e/></d>\n");
}
