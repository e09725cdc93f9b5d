// A document's DOCTYPE declaration is saved as its file wrote it: whatever libxml2 would
// change in it (a default it finds invalid for its attribute's type, a parameter-entity
// reference, the order of the notations), a document that opened opens again, with its
// pictures, and two saves of it are alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <stdexcept>

#include "xml/lifted/OutsideText.h"
#include "commands/PictureCommands.h"
#include "codec/PictureText.h"
#include "TestSupport.h"
#include "fs/UniqueFd.h"
#include "xml/XmlDoctype.h"
#include "xml/XmlDocument.h"
#include "xml/parse/XmlParse.h"

using namespace tessera;
using test::ReadFile;
using test::Recode;
using test::TempFolder;
using test::WriteFile;

namespace {

// The document at path, or nothing and the reason in why.
std::unique_ptr<XmlDocument> Open(const std::string& path, std::string& why) {
    std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create());
    if (Untested(doc->load(path))) return doc;
    why = doc->lastError();
    return nullptr;
}


// An internal subset that libxml2 writes back otherwise than it stands, and content that
// opens only with the subset as it stands.
struct Subset {
    const char* name;
    const char* subset;
    const char* content = "";
};
void PrintTo(const Subset& s, std::ostream* os) { *os << s.name; }

const Subset Subsets[] = {
    {"NmtokenEmpty", "<!ATTLIST f a NMTOKEN \"\">"},
    {"NmtokenOfTwo", "<!ATTLIST f a NMTOKEN \"a b\">"},
    {"NmtokensEmpty", "<!ATTLIST f a NMTOKENS \"\">"},
    {"IdNotAName", "<!ATTLIST f a ID \"1x\">"},
    {"IdrefEmpty", "<!ATTLIST f a IDREF \"\">"},
    {"IdrefsNotNames", "<!ATTLIST f a IDREFS \"a -b\">"},
    {"EntityNotAName", "<!ATTLIST f a ENTITY \"9\">"},
    {"EntitiesEmpty", "<!ATTLIST f a ENTITIES \"\">"},
    {"NotationNotAName", "<!NOTATION n SYSTEM \"n\"><!ATTLIST f a NOTATION (n) \"-n\">"},
    {"EnumerationEmpty", "<!ATTLIST f a (x|y) \"\">"},
    {"FixedNmtokenEmpty", "<!ATTLIST f a NMTOKEN #FIXED \"\">"},
    {"FixedIdNotAName", "<!ATTLIST f a ID #FIXED \"1\">"},
    {"FixedEntityEmpty", "<!ATTLIST f a ENTITY #FIXED \"\">"},
    // After a parameter-entity reference an undeclared entity is no fault of the document.
    {"ParameterEntityReference", "<!ENTITY % pe \"\">%pe;", "&e;"},
};

std::string DocumentOf(const Subset& s) {
    return "<!DOCTYPE o [" + std::string(s.subset) + "]>\n<o>" + s.content + "<image name=\"p.png\"/></o>";
}

class SubsetAsWritten : public testing::TestWithParam<Subset> {};

}  // namespace

TEST_P(SubsetAsWritten, OpensAgainWithThePictureStoredInIt) {
    const Subset& s = GetParam();
    TempFolder folder;
    WriteFile(folder / "doc.xml", DocumentOf(s));
    WriteFile(folder / "p.png", "picture p");
    std::string why;
    std::unique_ptr<XmlDocument> doc = Open(folder / "doc.xml", why);
    ASSERT_TRUE(doc) << why;
    RunContext run;
    ASSERT_TRUE(RunEmbedCommand(*doc, folder / "doc.xml", run).saved);
    const std::string saved = ReadFile(folder / "doc.xml").value_or("");
    EXPECT_NE(saved.find("<!DOCTYPE o [" + std::string(s.subset) + "]>\n"), std::string::npos) << saved;

    std::unique_ptr<XmlDocument> again = Open(folder / "doc.xml", why);
    ASSERT_TRUE(again) << "the saved document does not open: " << why << "\n" << saved;
    const XmlNode picture = Untested(again->selectSingleNode("//binary[@name='p.png']"));
    EXPECT_EQ(DecodeText(Untested(picture.text())), "picture p");
}

INSTANTIATE_TEST_SUITE_P(Doctype, SubsetAsWritten, testing::ValuesIn(Subsets),
                         [](const testing::TestParamInfo<Subset>& info) { return std::string(info.param.name); });

// libxml2 writes notations in the order of a table that each process orders anew: a save
// would not be a function of the document.  They keep the order they were written in.
TEST(Doctype, NotationsKeepTheOrderTheyWereWrittenIn) {
    constexpr int count = 24;
    std::vector<std::string> names;
    std::string subset;
    for (int i = 0; i < count; ++i) {
        names.push_back(std::string(1, 'n').append(std::to_string(i * 7 % count)));
        subset += "<!NOTATION " + names.back() + " SYSTEM \"" + names.back() + ".exe\">";
    }
    TempFolder folder;
    WriteFile(folder / "doc.xml", "<!DOCTYPE o [" + subset + "]><o/>");
    std::string why;
    std::unique_ptr<XmlDocument> doc = Open(folder / "doc.xml", why);
    ASSERT_TRUE(doc) << why;
    ASSERT_EQ(doc->save(folder / "doc.xml"), status::Ok);
    const std::string saved = ReadFile(folder / "doc.xml").value_or("");
    std::size_t previous = 0;
    for (const std::string& name : names) {
        const std::size_t at = saved.find("<!NOTATION " + name + " ");
        ASSERT_NE(at, std::string::npos) << name << " is gone: " << saved;
        EXPECT_GT(at, previous) << name << " moved: " << saved;
        previous = at;
    }
}

// In every encoding that tessera reads and writes back, the declaration is found as the
// parser read it: the saved document opens again (it would not with libxml2's own form of
// the subset) and saves again alike.
TEST(Doctype, IsKeptInEveryEncodingThatIsWrittenBack) {
    const std::string subset =
        "\r\n<!-- d\xC3\xA9j\xC3\xA0 vu -->\r\n<!ATTLIST f a NMTOKEN \"\">\r\n<!ENTITY % pe \"\">%pe;\r\n"
        "<!ENTITY c \"caf\xC3\xA9\">\r\n";
    auto document = [&](const char* encoding) {
        return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\r\n<!DOCTYPE o [" + subset +
               "]>\r\n<o>&c;&e;</o>";
    };
    struct Form {
        const char* what;
        std::string bytes;
    };
    const Form forms[] = {
        {"UTF-8", document("UTF-8")},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + document("UTF-8")},
        {"ISO-8859-1", Recode(document("ISO-8859-1"), "ISO-8859-1")},
        {"ISO-8859-1 after a UTF-8 byte order mark", "\xEF\xBB\xBF" + Recode(document("ISO-8859-1"), "ISO-8859-1")},
        {"windows-1252", Recode(document("windows-1252"), "WINDOWS-1252")},
        {"UTF-16LE", "\xFF\xFE" + Recode(document("UTF-16"), "UTF-16LE")},
        {"UTF-16BE", "\xFE\xFF" + Recode(document("UTF-16"), "UTF-16BE")},
        {"UTF-16LE without a byte order mark", Recode(document("UTF-16"), "UTF-16LE")},
        {"EBCDIC", Recode(document("IBM037"), "IBM037")},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        TempFolder folder;
        WriteFile(folder / "doc.xml", form.bytes);
        std::string why;
        std::unique_ptr<XmlDocument> doc = Open(folder / "doc.xml", why);
        ASSERT_TRUE(doc) << why;
        ASSERT_EQ(doc->save(folder / "saved.xml"), status::Ok);
        std::unique_ptr<XmlDocument> saved = Open(folder / "saved.xml", why);
        ASSERT_TRUE(saved) << "the saved document does not open: " << why;
        EXPECT_EQ(Untested(Untested(saved->documentElement()).text()), "caf\xC3\xA9");
        ASSERT_EQ(saved->save(folder / "again.xml"), status::Ok);
        EXPECT_EQ(ReadFile(folder / "again.xml"), ReadFile(folder / "saved.xml")) << "a second save differs";
    }
}

namespace {

// What ReadDoctype gives for the document in the file at path, parsed as loading parses it.
std::string DoctypeOf(const std::string& path, bool shiftSpan = false) {
    std::shared_ptr<const SourceFile> file = SourceFile::Adopt(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), true);
    if (!file) throw std::runtime_error("cannot open " + path);
    Parsed parsed = ParseFile(file->fd(), path);
    if (!parsed.doc) throw std::runtime_error("does not parse: " + parsed.error);
    if (shiftSpan) ++parsed.doctype.open;
    return ReadDoctype(*file, parsed.doc.get(), parsed.doctype);
}

}  // namespace

// The declaration is found past what may stand before it, and its end past whatever its
// literals, comments and processing instructions hold; line breaks come as LF.
TEST(Doctype, TheTextFoundIsTheDeclarationAsWritten) {
    struct Case {
        const char* prolog;   // what stands before the declaration
        const char* written;  // the declaration, from its name to before its '>'
        const char* expected;
    };
    const Case cases[] = {
        {"", "o", "o"},
        {"", "o SYSTEM \"a>[b\"", "o SYSTEM \"a>[b\""},
        {"", "o PUBLIC '-//p' \"s]>'[\" ", "o PUBLIC '-//p' \"s]>'[\" "},
        {"", "o[]", "o[]"},
        {"<?xml version=\"1.0\"?>\n<!-- <!DOCTYPE x> -->\n<?pi <!DOCTYPE y>?>\n",
         "o [<!--]>'\"--><?p ]>'?>\n<!ENTITY e \"]>'\"><!ATTLIST o a CDATA ']>\"'>\n<!ENTITY % pe "
         "\"<!--x-->\">%pe;\n] ",
         "o [<!--]>'\"--><?p ]>'?>\n<!ENTITY e \"]>'\"><!ATTLIST o a CDATA ']>\"'>\n<!ENTITY % pe "
         "\"<!--x-->\">%pe;\n] "},
        {"<?xml version='1.0'?>\r\n", "o [\r\n<!NOTATION n SYSTEM 'n'>\r<!ELEMENT o ANY>\r\n]",
         "o [\n<!NOTATION n SYSTEM 'n'>\n<!ELEMENT o ANY>\n]"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        WriteFile(folder / "doc.xml", std::string(c.prolog) + "<!DOCTYPE  " + c.written + "><o/>");
        try {
            EXPECT_EQ(DoctypeOf(folder / "doc.xml"), c.expected);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    // Where what is found is not what the parser read, nothing is taken from the file.
    EXPECT_EQ(DoctypeOf(folder / "doc.xml", true), "");
    WriteFile(folder / "doc.xml", "<o/>");
    EXPECT_EQ(DoctypeOf(folder / "doc.xml"), "");
}

namespace {

struct DocFree {
    void operator()(xmlDocPtr doc) const noexcept { xmlFreeDoc(doc); }
};

std::string Saved(xmlDocPtr doc, int options = 0) {
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buffer.get(), nullptr, options | XML_SAVE_NO_DECL);
    xmlSaveDoc(ctxt, doc);
    xmlSaveClose(ctxt);
    return reinterpret_cast<const char*>(xmlBufferContent(buffer.get()));
}

}  // namespace

// libxml2 writes the text given for the declaration; with none, its own form of the
// subset with the notations in the order of their names.  The tree is as it was after.
TEST(Doctype, WritingGivesTheTextOrOrderedNotationsAndLeavesTheTreeAsItWas) {
    static const char document[] =
        "<!DOCTYPE o [<!NOTATION z SYSTEM 'z'><!NOTATION a SYSTEM 'a'><!ELEMENT o ANY><!NOTATION m SYSTEM 'm'>]><o/>";
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(document, sizeof document - 1, nullptr, nullptr, 0));
    ASSERT_TRUE(doc);
    const std::string own = Saved(doc.get());
    {
        const DoctypeWriting writing(doc.get(), "o [<!NOTATION z SYSTEM 'z'>%x;]");
        EXPECT_EQ(Saved(doc.get(), writing.saveOptions()), "<!DOCTYPE o [<!NOTATION z SYSTEM 'z'>%x;]>\n<o/>\n");
    }
    EXPECT_EQ(Saved(doc.get()), own);
    {
        const DoctypeWriting writing(doc.get(), "");
        EXPECT_EQ(Saved(doc.get(), writing.saveOptions()),
                  "<!DOCTYPE o [\n<!NOTATION a SYSTEM \"a\" >\n<!NOTATION m SYSTEM \"m\" >\n"
                  "<!NOTATION z SYSTEM \"z\" >\n<!ELEMENT o ANY>\n]>\n<o/>\n");
    }
    EXPECT_EQ(Saved(doc.get()), own);
    xmlDtdPtr dtd = xmlGetIntSubset(doc.get());
    ASSERT_TRUE(dtd && dtd->children);
    EXPECT_EQ(dtd->children->type, XML_ELEMENT_DECL);
    EXPECT_EQ(dtd->children->prev, nullptr);
}
