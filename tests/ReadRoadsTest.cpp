// The two ways of reading a document, compared over a corpus: whatever the lifted road
// does with runs of picture text, loading, Extract, Embed, a second Embed, the texts of
// the picture elements and the listing come out as on the plain road, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

#include "commands/Embed.h"
#include "commands/Extract.h"
#include "commands/PictureCommands.h"
#include "commands/PictureListing.h"
#include "commands/PictureNames.h"
#include "codec/PictureText.h"
#include "ReferenceCodec.h"
#include "TestSupport.h"
#include "fs/UniqueFd.h"
#include "xml/XmlDocument.h"
#include "xml/lifted/XmlLifting.h"
#include "xml/XmlReading.h"

using namespace tessera;
using test::Exists;
using test::ReadFile;
using test::PictureOf;
using test::Recode;
using test::TempFolder;
using test::WriteFile;
using Strings = std::vector<std::string>;

namespace {

// The reader hands files to the parser in pieces of ChunkBytes (XmlParse.h).
// Small enough that every picture of the corpus is a run worth lifting.
constexpr std::size_t SmallThreshold = 64;

// ---------------------------------------------------------------------------------------
// Building the corpus

std::string RunOf(unsigned key, std::size_t size) { return EncodeText(PictureOf(key, size)); }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
std::string LfOnly(const std::string& text) { return Replace(text, "\r\n", "\n"); }

std::string Bin(const std::string& name, const std::string& text) {
    return "<binary name=\"" + name + "\">" + text + "</binary>";
}
std::string Img(const std::string& name) { return "<image name=\"" + name + "\"/>"; }
std::string Decl(const std::string& encoding) { return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n"; }

// The files beside every document of the corpus, before anything runs.
const std::vector<std::pair<std::string, std::string>>& FolderFiles() {
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"a.png", PictureOf(1, 700)},
        {"b.png", PictureOf(2, 2500)},
        {"new.png", PictureOf(3, 1200)},
        {"caf\xC3\xA9.png", PictureOf(4, 500)},
        {"\xE5\x86\x99\xE7\x9C\x9F.png", PictureOf(5, 800)},  // two kanji
        {"\xE2\x82\xACuro.png", PictureOf(6, 900)},           // euro sign
    };
    return files;
}

// A document in UTF-8 whose names and texts use only characters of all the single-byte
// encodings of the corpus; nonAscii adds some, as the encoding's own bytes after Recode.
std::string Body(const std::string& nonAscii = "") {
    return "<doc>\n" + Img("a.png") + Img("new.png") + "\n" + Bin("a.png", RunOf(11, 900)) + "\n" +
           Bin("kept.png", RunOf(12, 2000)) + "\n<note>plain words " + nonAscii + "</note>\n" +
           Bin("b.png", LfOnly(RunOf(13, 300))) + "\n</doc>\n";
}


const std::string Latin =
    "Gr\xC3\xBC\xC3\x9F"
    "e, d\xC3\xA9j\xC3\xA0 vu";  // "Grüße, déjà vu"
std::string LatinBody() {
    return Replace(Body(Latin), "</doc>", Img("caf\xC3\xA9.png") + Bin("na\xC3\xAFve.png", RunOf(14, 600)) + "</doc>");
}

// --- encodings
// A declaration longer than the first look at it takes, naming an encoding that does
// not keep ASCII as it is: nothing is lifted, and no token may stand for a picture then.
std::string LongDeclarationUtf16() {
    return "<?xml version=\"1.0\"" + std::string(600, ' ') + "encoding=\"UTF-16LE\"" +
           Recode("?><doc>" + Img("a.png") + "</doc>", "UTF-16LE");
}

std::string Utf8Declared() { return Decl("UTF-8") + LatinBody(); }
std::string Utf8Undeclared() { return LatinBody(); }
std::string Utf8Bom() { return "\xEF\xBB\xBF" + Decl("UTF-8") + LatinBody(); }
std::string Utf8BomUndeclared() { return "\xEF\xBB\xBF" + LatinBody(); }
std::string UsAscii() {
    return Decl("US-ASCII") + Replace(Body("caf&#233; &#x20AC;"), "</doc>", "<image name=\"caf&#233;.png\"/></doc>");
}
std::string Latin1() { return Recode(Decl("ISO-8859-1") + LatinBody(), "ISO-8859-1"); }
std::string Windows1252() {
    // euro sign, curly quotes, en dash, oe ligature: all outside ISO-8859-1
    const std::string marks =
        "\xE2\x82\xAC \xE2\x80\x9C"
        "quoted\xE2\x80\x9D \xE2\x80\x93 \xC5\x93uvre";
    return Recode(Decl("windows-1252") + Replace(Body(marks), "</doc>",
                                                 Img("\xE2\x82\xAC"
                                                     "uro.png") +
                                                     Bin("\xC5\x93"
                                                         "uvre.png",
                                                         RunOf(15, 700)) +
                                                     "</doc>"),
                  "WINDOWS-1252");
}
std::string Utf16Le() { return "\xFF\xFE" + Recode(Decl("UTF-16") + LatinBody(), "UTF-16LE"); }
std::string Utf16Be() { return "\xFE\xFF" + Recode(Decl("UTF-16") + LatinBody(), "UTF-16BE"); }
std::string ShiftJis() {
    // Katakana whose second bytes are ASCII letters, next to runs; a kanji picture name.
    const std::string katakana = "\xE3\x82\xA2\xE3\x83\x83\xE3\x82\xA2";
    const std::string kanji = "\xE5\x86\x99\xE7\x9C\x9F";
    return Recode(Decl("Shift_JIS") +
                      Replace(Body(katakana), "</doc>",
                              Img(kanji + ".png") + "<p>" + katakana + RunOf(16, 400) + "</p><p>" + RunOf(17, 400) +
                                  katakana + "</p>" + Bin(kanji + "2.png", RunOf(18, 500)) + "</doc>"),
                  "SHIFT_JIS");
}
std::string Ebcdic() { return Recode(Decl("IBM037") + LatinBody(), "IBM037"); }
// A single-byte encoding beyond ISO-8859 and windows: Cyrillic text and names.
std::string Koi8R() {
    const std::string words = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80";
    const std::string name = "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE";
    return Recode(Decl("KOI8-R") + Replace(Body(words), "</doc>",
                                           Img(name + ".png") + Bin(name + "2.png", RunOf(19, 600)) + "</doc>"),
                  "KOI8-R");
}

// --- line breaks
// Line breaks in every place where they can stand, all written as LF.
std::string LinesDoc(bool pictureTextLf) {
    auto run = [&](unsigned key, std::size_t size) {
        std::string text = "\n" + RunOf(key, size) + "\n";
        return pictureTextLf ? LfOnly(text) : text;
    };
    return Decl("UTF-8") + "<!-- a comment\nof two lines -->\n<doc\n  kind=\"two\nlines\">\n" + Img("a.png") + "\n" +
           Img("new.png") + "\n" + Bin("a.png", run(21, 900)) + "\n<binary\n name=\"kept.png\"\n>" + run(22, 1500) +
           "</binary>\n<binary name=\"cdata.png\"><![CDATA[\n" + RunOf(23, 600) +
           "\n]]></binary>\n<?pi line\nbreaks?>\n" + "<note>one\nnote</note>\n</doc>\n";
}
std::string LineBreaksLf() { return LinesDoc(true); }
std::string LineBreaksCrLf() { return Replace(LfOnly(LinesDoc(false)), "\n", "\r\n"); }
std::string LineBreaksCr() { return Replace(LfOnly(LinesDoc(false)), "\n", "\r"); }
std::string PictureTextLfInCrLf() {
    // markup with CR LF, picture text with LF alone
    std::string doc = Decl("UTF-8") + "<doc>\r\n" + Img("a.png") + "\r\n" + Bin("a.png", LfOnly(RunOf(24, 900))) +
                      "\r\n" + Bin("kept.png", "\n" + LfOnly(RunOf(25, 1400)) + "\n") + "\r\n</doc>\r\n";
    return doc;
}
std::string WhiteSpaceInPictureText() {
    std::string text = RunOf(26, 1500);
    text = Replace(text, "\r\n", " \t\r\n\t ");
    text.insert(100, "   ");
    text.insert(200, "\t\t");
    return "<doc>" + Img("a.png") + Bin("spaced.png", "\n\t" + text + "\n\t  ") + "</doc>";
}

// --- runs where no picture text stands, beside one where it does
std::string WithPicture(const std::string& prolog, const std::string& content) {
    return prolog + "<doc>" + Img("a.png") + Bin("real.png", RunOf(30, 1200)) + content + "</doc>";
}
std::string RunInComment() {
    return "<!--" + Bin("c0.png", RunOf(31, 800)) + "-->" +
           WithPicture("", "<!--" + Bin("c1.png", RunOf(32, 800)) + "--><!-->" + RunOf(33, 300) + "<-->");
}
std::string RunInCdata() {
    return WithPicture("", Bin("cd1.png", "<![CDATA[x>" + RunOf(34, 800) + "<y]]>") +
                               Bin("cd2.png", "<![CDATA[" + RunOf(35, 800) + "]]>") +
                               Bin("cd3.png", "<![CDATA[>" + RunOf(36, 800) + "<]]>") +
                               Bin("cd4.png", RunOf(37, 300) + "<![CDATA[" + RunOf(38, 300) + "]]>"));
}
std::string RunInAttribute() {
    return WithPicture("", "<binary name=\"at.png\" note=\">" + RunOf(39, 800) + "\">" + RunOf(40, 200) + "</binary>" +
                               "<x a='>" + LfOnly(RunOf(41, 500)) + "'/>");
}
std::string RunInEntityValue() {
    const std::string prolog = "<!DOCTYPE doc [\n<!ENTITY pic \"<binary name='ent.png'>" + RunOf(42, 800) +
                               "</binary>\">\n<!ENTITY run \"" + RunOf(43, 600) + "\">\n<!ENTITY twice \"<t>" +
                               RunOf(44, 400) + "</t>\">\n]>\n";
    return WithPicture(prolog, "&pic;" + Bin("ref.png", "&run;") + "&twice;&twice;");
}
std::string RunInProcessingInstruction() {
    return "<?note >" + RunOf(45, 700) + "<?>" + WithPicture("", "<?pi >" + RunOf(46, 700) + "<?>");
}
std::string RunInSystemLiteral() { return WithPicture("<!DOCTYPE doc SYSTEM \">" + RunOf(47, 700) + "<\">\n", ""); }
std::string RunAfterGreaterThanInText() {
    return WithPicture("", Bin("gt1.png", "x>" + RunOf(48, 700)) + Bin("gt2.png", ">" + RunOf(49, 700)) + "<p>]>" +
                               RunOf(50, 700) + "</p>" + Bin("gt3.png", "&gt;" + RunOf(51, 700)));
}
std::string RunFollowedByText() {
    return WithPicture("", Bin("amp.png", RunOf(52, 700) + "&amp;") + Bin("dot.png", RunOf(53, 700) + ".tail") +
                               Bin("ref.png", RunOf(54, 700) + "&#65;") + Bin("pre.png", "&#65;" + RunOf(55, 700)) +
                               Bin("lt.png", RunOf(56, 700) + "&lt;"));
}
std::string WhiteSpaceOnlyRun() {
    std::string blank;
    for (int i = 0; i < 400; ++i) blank += " \r\n\t";
    return WithPicture("", Bin("ws.png", blank) + "<p>" + blank + "</p>" + blank);
}
std::string TokenLikeTexts() {
    // Forms that a stand-in for a lifted run might take, as texts and names of their own.
    const char* forms[] = {"_0_",
                           "_1_",
                           "__0__",
                           "__1__",
                           "_0",
                           "0_",
                           "_run_0_",
                           "_RUN_0_",
                           "_lift_0_",
                           "_LIFT_0_",
                           "__lift0__",
                           "_tessera_0_",
                           "_TESSERA_0_",
                           "_00000000_",
                           "_0000000000000000_",
                           "_0000000000000001_",
                           "x_0_x",
                           "_A_",
                           "_a_",
                           "A_0"};
    std::string content;
    for (const char* form : forms)
        content += "<t>" + std::string(form) + "</t>" + Bin(std::string(form) + ".png", form) + "<u a=\"" + form +
                   "\">" + form + "<i/>" + RunOf(57, 100) + "<i/>" + form + "</u>";
    return WithPicture("", content + Bin("second.png", RunOf(58, 900)));
}
std::string RunsSeparatedByTinyElements() {
    return "<doc>" + Img("a.png") + Bin("m.png", RunOf(60, 400) + "<i/>" + RunOf(61, 400) + "<i></i>" + RunOf(62, 80)) +
           Bin("n.png", RunOf(63, 500)) + "<b/>" + Bin("o.png", RunOf(64, 500)) + Bin("o.png", RunOf(65, 500)) + "<p>" +
           RunOf(66, 300) + "<br/>" + RunOf(67, 300) + "</p>" + RunOf(68, 300) + "</doc>";
}

// --- runs at the reader's chunk edges; pad 'c' is a comment, 'e' a large element
std::string Padded(char pad, std::size_t padBytes) {
    if (pad == 'c') return "<!--" + std::string(padBytes - 7, '.') + "-->";
    return "<pad>" + std::string(padBytes - 11, '.') + "</pad>";
}
// The document with the run's text starting at offset start.
std::string RunFrom(std::size_t start, char pad, const std::string& run, const std::string& lineBreak = "\n") {
    const std::string head = "<doc>" + Img("a.png") + lineBreak;
    const std::string open = lineBreak + "<binary name=\"edge.png\">";
    std::string doc = head + Padded(pad, start - head.size() - open.size()) + open;
    if (doc.size() != start) throw std::logic_error("run misplaced");
    return doc + run + "</binary>" + lineBreak + Bin("after.png", RunOf(71, 600)) + "</doc>" + lineBreak;
}
template <long Delta>
std::string RunStartsAtEdge() {
    return RunFrom(ChunkBytes + Delta, 'c', RunOf(70, 3000));
}
template <long Delta>
std::string RunEndsAtEdge() {
    const std::string run = RunOf(70, 3000);
    return RunFrom(ChunkBytes + Delta - run.size(), 'e', run);  // its '<' at the edge + Delta
}
// A CR LF of the run split by the edge, or (lone) a CR line break as the chunk's last byte.
template <bool Lone>
std::string LineBreakAtEdge() {
    std::string run = RunOf(70, 3000);
    if (Lone) run = Replace(run, "\r\n", "\r");
    const std::size_t cr = run.find('\r', 1000);
    std::string doc = RunFrom(ChunkBytes - 1 - cr, 'c', run, Lone ? "\r" : "\r\n");
    if (doc[ChunkBytes - 1] != '\r') throw std::logic_error("line break misplaced");
    return doc;
}

// Runs long enough that the reader sums them in rounds of 3 x 4096 bytes, ending at many
// places within a round; and one that goes on across a chunk edge.
std::string LongRuns() {
    std::string content;
    for (unsigned k = 0; k < 16; ++k)
        content += Bin("long" + std::to_string(k) + ".png", RunOf(76 + k, 9000 + 1237 * k));
    return "<doc>" + Img("a.png") + content + "</doc>";
}
std::string LongRunAcrossChunkEdge() { return RunFrom(ChunkBytes - 20000, 'c', RunOf(92, 60000)); }

// "]]>" in character data, which no document may hold, where a chunk edge of the file
// (Skeleton false) or of the skeleton that the lifted road parses (true) would cut it:
// libxml2's push parser misses it when a piece ends inside it.
template <long Delta, bool Skeleton>
std::string CdataEndAtEdge() {
    const std::string run = RunOf(75, 3000);
    const std::string head = "<doc>" + Img("a.png") + Bin("r.png", run) + "<p>";
    const std::size_t shift = Skeleton ? run.size() - 24 : 0;  // the run's token takes 24 bytes
    const std::size_t at = ChunkBytes + Delta + shift;
    std::string text;
    while (head.size() + text.size() < at) text += "words. ";
    text.resize(at - head.size());
    return head + text + "]]>tail</p></doc>";
}

// --- structure
std::string Namespaces() {
    return "<doc xmlns=\"urn:tessera:doc\" xmlns:p=\"urn:tessera:p\">" + Img("a.png") +
           "<image xmlns=\"\" name=\"new.png\"/>" + Bin("ns.png", RunOf(80, 800)) + "<p:binary name=\"p.png\">" +
           RunOf(81, 800) + "</p:binary>" + "<binary xmlns=\"\" name=\"bare.png\">" + RunOf(82, 800) + "</binary>" +
           "<p:x><binary xmlns=\"\" p:name=\"q.png\" name=\"in.png\">" + RunOf(83, 500) + "</binary></p:x></doc>";
}
std::string DefaultAttributes() {
    return "<!DOCTYPE doc [\n<!ATTLIST binary name CDATA \"d.png\">\n<!ATTLIST image name CDATA \"new.png\">\n]>\n"
           "<doc><image/>" +
           Img("a.png") + "<binary>" + RunOf(84, 900) + "</binary>" + Bin("own.png", RunOf(85, 700)) + "</doc>";
}
std::string NestedBinary() {
    return "<doc>" + Img("a.png") + "<binary name=\"outer.png\">" + RunOf(86, 600) + Bin("inner.png", RunOf(87, 600)) +
           RunOf(88, 300) + "</binary><BINARY NAME=\"upper.png\">" + Bin("a.png", RunOf(89, 400)) + "</BINARY></doc>";
}
std::string BinaryAsRoot() { return "<binary name=\"root.png\">" + RunOf(90, 1500) + "</binary>"; }
std::string BinaryAsRootWithImage() {
    return "<binary name=\"root.png\">" + RunOf(91, 1500) + Img("a.png") + RunOf(92, 200) + "</binary>";
}
std::string DamagedAt(unsigned key, const std::string& stray) {
    std::string text = RunOf(key, 1500);
    text.insert(text.size() / 2, stray);
    return text;
}
std::string DamagedByPad() {
    return WithPicture("", Img("d1.png") + Bin("d1.png", DamagedAt(93, "=")) + Bin("d2.png", DamagedAt(94, "==A")));
}
std::string DamagedBySlash() { return WithPicture("", Img("d.png") + Bin("d.png", DamagedAt(95, "/"))); }
std::string DamagedByStop() {
    return WithPicture("", Img("d.png") + Bin("d.png", DamagedAt(96, ".")) + Bin("e.png", DamagedAt(97, "-")));
}
std::string DamagedByNonAscii() {
    return WithPicture("",
                       Img("d.png") + Bin("d.png", DamagedAt(98, "\xC3\xA9")) + Bin("e.png", DamagedAt(99, "\x7F")));
}
std::string EmptyAndNameOnly() {
    return "<doc>" + Img("a.png") + Img("UPPER.png") +
           "<binary name=\"empty.png\"></binary><binary name=\"empty2.png\"/>" + "<BINARY NAME=\"UPPER.png\">" +
           RunOf(100, 700) + "</BINARY><binary NAME=\"only.png\">" + RunOf(101, 700) +
           "</binary><binary name=\"\" NAME=\"x.png\">" + RunOf(102, 400) + "</binary><binary>" + RunOf(103, 400) +
           "</binary><BINARY name=\"lower.png\" NAME=\"upper2.png\">" + RunOf(104, 400) + "</BINARY></doc>";
}
std::string Nested(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) open += "<d>", close += "</d>";
    return "<doc>" + Img("a.png") + open + Bin("deep.png", RunOf(105, 700)) + close + "</doc>";
}
std::string DeepNesting() { return Nested(2000); }
std::string OverDeepNesting() { return Nested(2100); }

// --- documents that do not load
std::string TruncatedAfterRun() { return "<doc>" + Img("a.png") + "<binary name=\"t.png\">" + RunOf(110, 1200); }
std::string TruncatedInRun() {
    const std::string run = RunOf(111, 1200);
    return "<doc>\n" + Bin("ok.png", run) + "\n<binary name=\"t.png\">" + run.substr(0, run.size() / 2);
}
// The parser's reason names a line and a column after a run of many lines.
std::string RunInUnclosedElement() {
    return "<doc>\n" + Bin("ok.png", RunOf(112, 1200)) + "\n<binary name=\"u.png\">" + RunOf(113, 1200) + "</doc>\n";
}
std::string RunInUnclosedAttribute() {
    return "<doc>\n" + Bin("ok.png", RunOf(114, 1200)) + "\n<image name=\">" + RunOf(115, 1200) + "</doc>\n";
}
std::string InvalidUtf8AfterRun() {
    return "<doc>\n" + Bin("ok.png", RunOf(116, 1200)) + "\n<p>bad \xC3\x28 byte</p></doc>\n";
}
std::string EntityLoop() {
    return WithPicture("<!DOCTYPE doc [<!ENTITY a \"x&b;\"><!ENTITY b \"y&a;\">]>", "<p>&a;</p>");
}
std::string EntityAmplification() {
    std::string prolog = "<!DOCTYPE doc [<!ENTITY l0 \"" + std::string(100, 'l') + "\">";
    for (int i = 1; i <= 6; ++i) {
        prolog += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) prolog += "&l" + std::to_string(i - 1) + ";";
        prolog += "\">";
    }
    return WithPicture(prolog + "]>", "<p>&l6;</p>");
}

// --- DOCTYPE declarations that libxml2 would not write back as they stand: an attribute
// default that is not valid for its type, a parameter-entity reference (after which an
// undeclared entity is no fault), notations in an order of their own
std::string DoctypeProlog(const std::string& more = "") {
    return "<!DOCTYPE doc [\n<!-- caf\xC3\xA9 -->\n<!ATTLIST f a NMTOKEN \"\" b ID #FIXED \"1\">\n"
           "<!ENTITY % pe \"\">%pe;\n"
           "<!NOTATION z SYSTEM \"z\"><!NOTATION a SYSTEM \"a\"><!NOTATION m PUBLIC \"-//m\">\n" +
           more + "]>\n";
}
std::string DoctypeAsWritten() { return WithPicture(DoctypeProlog(), "<p>&e;</p>"); }
std::string DoctypeLatin1() { return Recode(Decl("ISO-8859-1") + DoctypeAsWritten(), "ISO-8859-1"); }
std::string DoctypeUtf16() { return "\xFF\xFE" + Recode(Decl("UTF-16") + DoctypeAsWritten(), "UTF-16LE"); }
// A run between declarations of the internal subset: its token would stand in the DTD.
std::string RunInInternalSubset() { return WithPicture(DoctypeProlog(std::string(800, ' ') + "<!-- after -->\n"), ""); }

// ---------------------------------------------------------------------------------------
// The corpus

// Whether the lifted road is expected to hold texts outside the tree for a case; for the
// others (encodings that do not keep ASCII as it is, runs in places where no text node
// stands, documents that do not load) either road may be taken.
enum class Lifts { Yes, Either };

struct Case {
    const char* name;
    std::string (*document)();
    Lifts lifts;
    std::size_t threshold;
    // nullptr when the document loads; else what the reason of the failed load holds.
    const char* refusal = nullptr;
    // The document has a second hard link, so that saving writes it in place.
    bool hardLinked = false;
    // Embed saves the document (it refuses a root that is itself a picture element).
    bool saves = true;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case Corpus[] = {
    {"Utf8Declared", Utf8Declared, Lifts::Yes, SmallThreshold},
    {"Utf8Undeclared", Utf8Undeclared, Lifts::Yes, SmallThreshold},
    {"Utf8Bom", Utf8Bom, Lifts::Yes, SmallThreshold},
    {"Utf8BomUndeclared", Utf8BomUndeclared, Lifts::Yes, SmallThreshold},
    {"UsAscii", UsAscii, Lifts::Yes, SmallThreshold},
    {"Latin1", Latin1, Lifts::Yes, SmallThreshold},
    {"Windows1252", Windows1252, Lifts::Yes, SmallThreshold},
    {"Utf16Le", Utf16Le, Lifts::Either, SmallThreshold},
    {"Utf16Be", Utf16Be, Lifts::Either, SmallThreshold},
    {"LongDeclarationUtf16", LongDeclarationUtf16, Lifts::Either, SmallThreshold},
    {"ShiftJis", ShiftJis, Lifts::Either, SmallThreshold},
    {"Ebcdic", Ebcdic, Lifts::Either, SmallThreshold},
    {"Koi8R", Koi8R, Lifts::Yes, SmallThreshold},

    {"LineBreaksLf", LineBreaksLf, Lifts::Yes, SmallThreshold},
    {"LineBreaksCrLf", LineBreaksCrLf, Lifts::Yes, SmallThreshold},
    {"LineBreaksCr", LineBreaksCr, Lifts::Yes, SmallThreshold},
    {"LineBreaksCrLfSomeRunsShort", LineBreaksCrLf, Lifts::Yes, 1500},
    {"PictureTextLfInCrLf", PictureTextLfInCrLf, Lifts::Yes, SmallThreshold},
    {"WhiteSpaceInPictureText", WhiteSpaceInPictureText, Lifts::Yes, SmallThreshold},

    {"RunInComment", RunInComment, Lifts::Either, SmallThreshold},
    {"RunInCdata", RunInCdata, Lifts::Either, SmallThreshold},
    {"RunInAttribute", RunInAttribute, Lifts::Either, SmallThreshold},
    {"RunInEntityValue", RunInEntityValue, Lifts::Either, SmallThreshold},
    {"RunInProcessingInstruction", RunInProcessingInstruction, Lifts::Either, SmallThreshold},
    {"RunInSystemLiteral", RunInSystemLiteral, Lifts::Either, SmallThreshold},
    {"RunAfterGreaterThanInText", RunAfterGreaterThanInText, Lifts::Either, SmallThreshold},
    {"RunFollowedByText", RunFollowedByText, Lifts::Either, SmallThreshold},
    {"WhiteSpaceOnlyRun", WhiteSpaceOnlyRun, Lifts::Either, SmallThreshold},
    {"TokenLikeTexts", TokenLikeTexts, Lifts::Either, 1},
    {"RunsSeparatedByTinyElements", RunsSeparatedByTinyElements, Lifts::Yes, SmallThreshold},
    {"RunsSeparatedByTinyElementsAllLifted", RunsSeparatedByTinyElements, Lifts::Yes, 1},

    {"RunStartsBeforeChunkEdge", RunStartsAtEdge<-1>, Lifts::Yes, SmallThreshold},
    {"RunStartsAtChunkEdge", RunStartsAtEdge<0>, Lifts::Yes, SmallThreshold},
    {"RunStartsAfterChunkEdge", RunStartsAtEdge<1>, Lifts::Yes, SmallThreshold},
    {"RunEndsBeforeChunkEdge", RunEndsAtEdge<-1>, Lifts::Yes, SmallThreshold},
    {"RunEndsAtChunkEdge", RunEndsAtEdge<0>, Lifts::Yes, SmallThreshold},
    {"RunEndsAfterChunkEdge", RunEndsAtEdge<1>, Lifts::Yes, SmallThreshold},
    {"CrLfSplitByChunkEdge", LineBreakAtEdge<false>, Lifts::Yes, SmallThreshold},
    {"CdataEndCutByFileEdge", CdataEndAtEdge<-1, false>, Lifts::Either, SmallThreshold, "']]>' not allowed"},
    {"CdataEndCutByFileEdgeLater", CdataEndAtEdge<-2, false>, Lifts::Either, SmallThreshold, "']]>' not allowed"},
    {"CdataEndCutBySkeletonEdge", CdataEndAtEdge<-1, true>, Lifts::Either, SmallThreshold, "']]>' not allowed"},
    {"CdataEndCutBySkeletonEdgeLater", CdataEndAtEdge<-2, true>, Lifts::Either, SmallThreshold, "']]>' not allowed"},
    {"LoneCrEndsChunk", LineBreakAtEdge<true>, Lifts::Yes, SmallThreshold},
    {"LongRuns", LongRuns, Lifts::Yes, SmallThreshold},
    {"LongRunsDefaultThreshold", LongRuns, Lifts::Yes, 1024},
    {"LongRunAcrossChunkEdge", LongRunAcrossChunkEdge, Lifts::Yes, SmallThreshold},

    {"Namespaces", Namespaces, Lifts::Yes, SmallThreshold},
    {"DefaultAttributes", DefaultAttributes, Lifts::Yes, SmallThreshold},
    {"NestedBinary", NestedBinary, Lifts::Yes, SmallThreshold},
    {"BinaryAsRoot", BinaryAsRoot, Lifts::Yes, SmallThreshold},
    {"BinaryAsRootWithImage", BinaryAsRootWithImage, Lifts::Yes, SmallThreshold, nullptr, false, false},
    {"DamagedByPad", DamagedByPad, Lifts::Yes, SmallThreshold},
    {"DamagedBySlash", DamagedBySlash, Lifts::Yes, SmallThreshold},
    {"DamagedByStop", DamagedByStop, Lifts::Either, SmallThreshold},
    {"DamagedByNonAscii", DamagedByNonAscii, Lifts::Either, SmallThreshold},
    {"EmptyAndNameOnly", EmptyAndNameOnly, Lifts::Yes, SmallThreshold},
    {"DeepNesting", DeepNesting, Lifts::Yes, SmallThreshold},
    {"HardLinked", Utf8Declared, Lifts::Yes, SmallThreshold, nullptr, true},
    {"HardLinkedLatin1", Latin1, Lifts::Yes, SmallThreshold, nullptr, true},
    // a damaged picture stays in the document written in place, and is read again after
    {"HardLinkedDamagedKept", DamagedByPad, Lifts::Yes, SmallThreshold, nullptr, true},

    {"TruncatedAfterRun", TruncatedAfterRun, Lifts::Either, SmallThreshold, "line"},
    {"TruncatedInRun", TruncatedInRun, Lifts::Either, SmallThreshold, "line"},
    {"RunInUnclosedElement", RunInUnclosedElement, Lifts::Either, SmallThreshold, "mismatch"},
    {"RunInUnclosedAttribute", RunInUnclosedAttribute, Lifts::Either, SmallThreshold, "line"},
    {"InvalidUtf8AfterRun", InvalidUtf8AfterRun, Lifts::Either, SmallThreshold, ""},
    {"DoctypeAsWritten", DoctypeAsWritten, Lifts::Yes, SmallThreshold},
    {"DoctypeLatin1", DoctypeLatin1, Lifts::Yes, SmallThreshold},
    {"DoctypeUtf16", DoctypeUtf16, Lifts::Either, SmallThreshold},
    {"RunInInternalSubset", RunInInternalSubset, Lifts::Either, SmallThreshold},

    {"EntityLoop", EntityLoop, Lifts::Either, SmallThreshold, "entity references expand to more than"},
    {"EntityAmplification", EntityAmplification, Lifts::Either, SmallThreshold,
     "entity references expand to more than"},
    {"OverDeepNesting", OverDeepNesting, Lifts::Either, SmallThreshold, "elements nested deeper than 2048"},
};

// ---------------------------------------------------------------------------------------
// What one road gives

// Every event of a run (test::Brief, with the bytes of each picture written or read),
// with the folder's path written as <folder> (each road has a folder of its own).
struct Reports {
    Strings events;
};

Reports ReportsOf(const test::EventLog& log, const std::string& folder) {
    Reports reports;
    for (const Event& event : log.events) reports.events.push_back(Replace(test::Brief(event, true), folder, "<folder>"));
    return reports;
}

// The events that an error box showed: the document services failing, a save failing.
Strings Errors(const test::EventLog& log) {
    return log.brief({Event::Kind::ServiceFailed, Event::Kind::NotSaved});
}

using Files = std::map<std::string, std::string>;

// The regular files of the folder besides the document, with their bytes; other entries
// by name alone.
Files FolderContents(const std::string& folder) {
    Files files;
    for (const std::string& name : test::ListFolder(folder)) {
        if (name == "doc.xml") continue;
        const bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(folder + "/" + name));
        files[name] = regular ? ReadFile(folder + "/" + name).value_or("<unreadable>") : "<not a regular file>";
    }
    return files;
}

// The picture elements' names and texts, as both text calls give them.
Strings PictureTexts(const XmlDocument& doc) {
    Strings out;
    const Result<XmlNodeList> list = doc.selectNodes(names::BinarySelection);
    if (Failed(list.status())) return {"<selection failed>"};
    const long n = Untested(list.value().length());
    for (long i = 0; i < n; ++i) {
        const XmlNode node = Untested(list.value().item(i));
        const std::optional<std::string> name = Untested(node.getAttribute("name"));
        const std::optional<std::string> upper = Untested(node.getAttribute("NAME"));
        std::string scratch;
        std::string_view view;
        const Result<std::string> copy = node.text();
        const Status viewed = node.text(view, scratch);
        out.push_back(node.name() + " name=" + name.value_or("-") + " NAME=" + upper.value_or("-") + " status " +
                      std::to_string(copy.status().code()) + "/" + std::to_string(viewed.code()));
        out.push_back(copy.value());
        out.push_back(std::string(view));
    }
    const Result<XmlNode> root = doc.documentElement();
    if (root.status() == status::Ok)
        if (const Result<std::string> all = root.value().text(); all.status() == status::Ok)
            out.push_back("root text: " + all.value());
    return out;
}

// The listing, with the bytes of each listed binary element.
Strings Listing(const XmlDocument& doc, const std::string& folder) {
    Strings out;
    try {
        for (const PictureEntry& entry : ListPictures(doc, folder)) {
            out.push_back(std::string(entry.kind == PictureEntry::Kind::Image ? "image " : "binary ") + entry.name +
                          " " + std::to_string(entry.size) + " " + DescribeState(entry.state) + " #" +
                          std::to_string(entry.index));
            if (entry.kind != PictureEntry::Kind::Binary) continue;
            std::string bytes;
            bool got = PictureBytes(doc, folder, entry, 1 << 20, bytes);
            out.push_back(got ? bytes : "<no bytes>");
        }
    } catch (const XmlError& e) {
        out.push_back("raised " + DescribeStatus(e.code()));
    }
    return out;
}

struct Load {
    Status status = status::Ok;
    bool loaded = false;
    std::string error;
    std::size_t outside = 0;  // OutsideTextCount right after loading
};

// How a load reads on road, lifting runs of threshold bytes and more.
ReadOptions On(ReadRoad road, std::size_t threshold = SmallThreshold) {
    ReadOptions options;
    options.road = road;
    options.liftThreshold = threshold;
    return options;
}

Load LoadInto(std::unique_ptr<XmlDocument>& doc, const std::string& path, const ReadOptions& options) {
    Load load;
    Result<std::unique_ptr<XmlDocument>> created = XmlDocument::Create();
    if (created.status() != status::Ok) throw std::runtime_error("no document");
    doc = std::move(created).value();
    const Result<bool> loaded = doc->load(path, options);
    load.status = loaded.status();
    load.loaded = loaded.value();
    load.error = doc->lastError();
    load.outside = OutsideTextCount(*doc);
    return load;
}

struct Embedding {
    Load load;
    int embedded = 0;
    bool saved = false;
    Reports reports;
    std::string document;  // the file after the command
    Files files;
    Strings textsAfter;  // the picture elements of the document in memory after the save
};

struct RoadOutcome {
    Load load;
    Strings texts;
    Strings listing;
    int extracted = 0;
    Reports extractReports;
    Files extractFiles;
    Embedding embed, again;
};

// A fresh folder with the corpus's files and the document as doc.xml.
std::string Prepare(const TempFolder& folder, const std::string& document, bool hardLinked) {
    for (const auto& [name, bytes] : FolderFiles()) WriteFile(folder / name, bytes);
    WriteFile(folder / "doc.xml", document);
    if (hardLinked && ::link((folder / "doc.xml").c_str(), (folder / "doc-link.xml").c_str()) != 0)
        throw std::runtime_error("no hard link");
    return folder / "doc.xml";
}

Embedding Embed(const std::string& path, const std::string& folder, const ReadOptions& options) {
    Embedding e;
    std::unique_ptr<XmlDocument> doc;
    e.load = LoadInto(doc, path, options);
    if (!e.load.loaded) return e;
    test::EventLog log;
    EmbedOutcome outcome = RunEmbedCommand(*doc, path, log.run());
    e.embedded = outcome.embedded;
    e.saved = outcome.saved;
    e.reports = ReportsOf(log, folder);
    e.document = ReadFile(path).value_or("<no file>");
    e.files = FolderContents(folder);
    e.textsAfter = PictureTexts(*doc);
    return e;
}

RoadOutcome Read(const Case& c, const std::string& document, ReadRoad road) {
    const ReadOptions options = On(road, c.threshold);
    RoadOutcome out;
    {
        TempFolder folder;
        const std::string path = Prepare(folder, document, c.hardLinked);
        std::unique_ptr<XmlDocument> doc;
        out.load = LoadInto(doc, path, options);
        if (!out.load.loaded) return out;
        out.texts = PictureTexts(*doc);
        out.listing = Listing(*doc, folder.path());
        test::EventLog log;
        out.extracted = RunExtractCommand(*doc, folder.path(), log.run());
        out.extractReports = ReportsOf(log, folder.path());
        out.extractFiles = FolderContents(folder.path());
    }
    TempFolder folder;
    const std::string path = Prepare(folder, document, c.hardLinked);
    out.embed = Embed(path, folder.path(), options);
    if (out.embed.saved) out.again = Embed(path, folder.path(), options);
    return out;
}

// ---------------------------------------------------------------------------------------
// Comparing the roads

std::string Printable(const std::string& s, std::size_t at) {
    std::size_t from = at < 40 ? 0 : at - 40;
    std::string out;
    for (char ch : s.substr(from, 80)) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            static const char hex[] = "0123456789abcdef";
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        }
    }
    return out;
}

testing::AssertionResult Same(const std::string& what, const std::string& plain, const std::string& lifted,
                              const char* plainName = "plain road", const char* liftedName = "lifted road") {
    if (plain == lifted) return testing::AssertionSuccess();
    auto [p, l] = std::mismatch(plain.begin(), plain.end(), lifted.begin(), lifted.end());
    const auto at = static_cast<std::size_t>(p - plain.begin());
    return testing::AssertionFailure() << what << " differ: " << plainName << " " << plain.size() << " bytes, "
                                       << liftedName << " " << lifted.size() << " bytes; first difference at byte "
                                       << at << "\n  " << plainName << ": \"" << Printable(plain, at) << "\"\n  "
                                       << liftedName << ": \"" << Printable(lifted, at) << "\"";
}

testing::AssertionResult Same(const std::string& what, const Strings& plain, const Strings& lifted) {
    if (plain.size() != lifted.size()) {
        auto failure = testing::AssertionFailure()
                       << what << ": plain road gives " << plain.size() << " entries, lifted road " << lifted.size();
        for (std::size_t i = 0; i < std::min(plain.size(), lifted.size()); ++i)
            if (plain[i] != lifted[i])
                return failure << "; first differing entry " << i << ": " << Same("", plain[i], lifted[i]).message();
        return failure;
    }
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (auto same = Same(what + " [" + std::to_string(i) + "]", plain[i], lifted[i]); !same) return same;
    return testing::AssertionSuccess();
}

testing::AssertionResult Same(const std::string& what, const Files& plain, const Files& lifted) {
    Strings plainNames, liftedNames;
    for (const auto& [name, bytes] : plain) plainNames.push_back(name);
    for (const auto& [name, bytes] : lifted) liftedNames.push_back(name);
    if (plainNames != liftedNames) {
        auto failure = testing::AssertionFailure() << what << ": the file names differ\n  plain: ";
        for (const std::string& n : plainNames) failure << " " << n;
        failure << "\n  lifted:";
        for (const std::string& n : liftedNames) failure << " " << n;
        return failure;
    }
    for (const auto& [name, bytes] : plain)
        if (auto same = Same(what + " " + name, bytes, lifted.at(name)); !same) return same;
    return testing::AssertionSuccess();
}

void ExpectSameLoad(const std::string& stage, const Load& plain, const Load& lifted) {
    EXPECT_EQ(plain.loaded, lifted.loaded) << stage << ": loaded on one road only; plain road says \"" << plain.error
                                           << "\", lifted road \"" << lifted.error << "\"";
    EXPECT_EQ(plain.status, lifted.status) << stage << ": load status";
    EXPECT_TRUE(Same(stage + ": lastError()", plain.error, lifted.error));
    EXPECT_EQ(plain.outside, 0u) << stage << ": the plain road holds texts outside the tree";
}

void ExpectSameReports(const std::string& stage, const Reports& plain, const Reports& lifted) {
    EXPECT_TRUE(Same(stage + ": events", plain.events, lifted.events));
}

void ExpectSameEmbedding(const std::string& stage, const Embedding& plain, const Embedding& lifted) {
    ExpectSameLoad(stage + " (loading)", plain.load, lifted.load);
    EXPECT_EQ(plain.embedded, lifted.embedded) << stage << ": pictures embedded";
    EXPECT_EQ(plain.saved, lifted.saved) << stage << ": saved";
    ExpectSameReports(stage, plain.reports, lifted.reports);
    EXPECT_TRUE(Same(stage + ": saved document", plain.document, lifted.document));
    EXPECT_TRUE(Same(stage + ": files", plain.files, lifted.files));
    EXPECT_TRUE(Same(stage + ": picture texts after saving", plain.textsAfter, lifted.textsAfter));
}

void ExpectSameOutcome(const RoadOutcome& plain, const RoadOutcome& lifted) {
    ExpectSameLoad("load", plain.load, lifted.load);
    if (!plain.load.loaded || !lifted.load.loaded) return;
    EXPECT_TRUE(Same("picture texts", plain.texts, lifted.texts));
    EXPECT_TRUE(Same("listing", plain.listing, lifted.listing));
    EXPECT_EQ(plain.extracted, lifted.extracted) << "Extract: files written";
    ExpectSameReports("Extract", plain.extractReports, lifted.extractReports);
    EXPECT_TRUE(Same("Extract: files", plain.extractFiles, lifted.extractFiles));
    ExpectSameEmbedding("Embed", plain.embed, lifted.embed);
    ExpectSameEmbedding("second Embed", plain.again, lifted.again);
}

class ReadRoads : public testing::Test {};

class ReadRoadsCorpus : public ReadRoads, public testing::WithParamInterface<Case> {};

}  // namespace

TEST_P(ReadRoadsCorpus, LiftedRoadGivesWhatThePlainRoadGives) {
    const Case& c = GetParam();
    SCOPED_TRACE(std::string("corpus case ") + c.name);
    const std::string document = c.document();
    const RoadOutcome plain = Read(c, document, ReadRoad::Plain);
    const RoadOutcome lifted = Read(c, document, ReadRoad::Lifted);

    // The corpus is what it claims to be: each document loads or fails as its case says.
    if (!c.refusal) {
        ASSERT_TRUE(plain.load.loaded) << "the plain road does not load it: " << plain.load.error;
        EXPECT_EQ(plain.embed.saved, c.saves) << "whether Embed saved it";
    } else {
        EXPECT_FALSE(plain.load.loaded);
        EXPECT_NE(plain.load.error.find(c.refusal), std::string::npos)
            << "the reason is \"" << plain.load.error << "\", expected to hold \"" << c.refusal << "\"";
    }
    if (c.lifts == Lifts::Yes) {
        EXPECT_GT(lifted.load.outside, 0u) << "the lifted road held no text outside the tree";
    }
    ExpectSameOutcome(plain, lifted);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReadRoadsCorpus, testing::ValuesIn(Corpus),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Runs are lifted, and tokens stand for texts, in every encoding of one byte a character
// that keeps ASCII as it is, and in no other: there a byte like '<' or a picture text
// symbol may be part of another character, or ASCII may be other bytes.
TEST(ReadRoadEncodings, OnlyEncodingsThatKeepAsciiAsItIsLiftRuns) {
    const struct {
        const char* encoding;
        bool keeps;
    } table[] = {
        {nullptr, true},     {"UTF-8", true},       {"us-ascii", true},     {"ISO-8859-15", true},
        {"windows-1251", true}, {"KOI8-R", true},   {"koi8-u", true},       {"CP866", true},
        {"MACINTOSH", true}, {"UTF-16", false},     {"UTF-16LE", false},    {"UCS-4", false},
        {"UTF-7", false},    {"Shift_JIS", false},  {"EUC-JP", false},      {"ISO-2022-JP", false},
        {"GB18030", false},  {"IBM037", false},     {"no-such-encoding", false},
    };
    for (const auto& row : table)
        EXPECT_EQ(KeepsAsciiAsItIs(row.encoding), row.keeps) << (row.encoding ? row.encoding : "(none)");
}

namespace {

// The documents of the corpus that open.
std::vector<Case> Opening() {
    std::vector<Case> cases;
    std::copy_if(std::begin(Corpus), std::end(Corpus), std::back_inserter(cases),
                 [](const Case& c) { return !c.refusal; });
    return cases;
}

class SavedAgain : public ReadRoadsCorpus {};

}  // namespace

// Whatever tessera saves it opens again, and a save depends on the document alone: the
// saved document, opened and saved, comes out byte for byte, on either road.
TEST_P(SavedAgain, ASavedDocumentOpensAndSavesAlike) {
    const Case& c = GetParam();
    for (ReadRoad road : {ReadRoad::Plain, ReadRoad::Lifted}) {
        SCOPED_TRACE(road == ReadRoad::Plain ? "plain road" : "lifted road");
        const ReadOptions options = On(road, c.threshold);
        TempFolder folder;
        std::string why;
        const std::optional<std::string> saved =
            test::SaveAgain(Prepare(folder, c.document(), c.hardLinked), folder / "saved.xml", why, options);
        ASSERT_TRUE(saved) << why;
        const std::optional<std::string> again =
            test::SaveAgain(folder / "saved.xml", folder / "again.xml", why, options);
        ASSERT_TRUE(again) << "the saved document " << why;
        EXPECT_TRUE(Same("the second save", *saved, *again, "first save", "second save"));
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, SavedAgain, testing::ValuesIn(Opening()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The threshold alone decides which runs are lifted: runs well shorter than it stay in
// the tree, a higher one never lifts more, and at every threshold the roads agree.
// The listing and the plan of an extract learn a lifted text's size and damage as the
// document is read, and the listing reads only its first lines again: what they tell is
// what reading the whole text tells, on the plain road, whatever the layout, the pad or
// the stop.
TEST_F(ReadRoads, TheListingOfALiftedTextTellsWhatReadingItTells) {
    std::mt19937 random(29);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::string breaks[] = {"\r\n", "\n", " ", "\t", ""};
    const std::string stops[] = {"", "=", "==\n", "/", "=Y", "= =", "/=", "\n=\n"};
    for (int round = 0; round < 60; ++round) {
        std::string symbols;
        for (char c : EncodeText(PictureOf(static_cast<unsigned>(round), 100 + pick(20000))))
            if (c != '\r' && c != '\n' && c != '=') symbols += c;
        const std::size_t width = 1 + pick(120);
        const std::string& lineBreak = breaks[pick(std::size(breaks))];
        std::string text;
        for (std::size_t at = 0; at < symbols.size(); at += width) text += symbols.substr(at, width) + lineBreak;
        text.insert(pick(text.size() + 1), stops[pick(std::size(stops))]);
        TempFolder folder;
        WriteFile(folder / "doc.xml", "<doc>" + Bin("p.png", text) + "</doc>");
        std::vector<PictureEntry> seen[2];
        std::vector<ExtractStep> planned[2];
        for (ReadRoad road : {ReadRoad::Plain, ReadRoad::Lifted}) {
            std::unique_ptr<XmlDocument> doc;
            const Load load = LoadInto(doc, folder / "doc.xml", On(road));
            ASSERT_TRUE(load.loaded) << load.error;
            ASSERT_EQ(load.outside, road == ReadRoad::Lifted ? 1u : 0u) << "round " << round;
            seen[road == ReadRoad::Lifted] = ListPictures(*doc, folder.path());
            planned[road == ReadRoad::Lifted] = PlanExtract(*doc, folder.path(), true, false);
            std::size_t bytes = 0;
            bool damaged = false;
            std::string scratch;
            std::string_view head;
            const XmlNode node = Untested(doc->selectSingleNode("//binary"));
            EXPECT_EQ(node.decodedAtAGlance(bytes, damaged, 100, scratch, head), road == ReadRoad::Lifted)
                << "a lifted text is known without reading it, a text of the tree is not";
        }
        ASSERT_EQ(seen[0].size(), 1u);
        ASSERT_EQ(seen[1].size(), 1u);
        EXPECT_EQ(seen[1][0].size, seen[0][0].size) << "round " << round;
        EXPECT_EQ(seen[1][0].size, reference::ReferenceDecode(text).size()) << "round " << round;
        EXPECT_EQ(seen[1][0].state, seen[0][0].state) << "round " << round;
        EXPECT_EQ(seen[1][0].sniff.type, seen[0][0].sniff.type) << "round " << round;
        EXPECT_EQ(seen[1][0].sniff.width, seen[0][0].sniff.width) << "round " << round;
        ASSERT_EQ(planned[0].size(), 1u);
        ASSERT_EQ(planned[1].size(), 1u);
        EXPECT_EQ(planned[1][0].bytes, planned[0][0].bytes) << "round " << round;
        EXPECT_EQ(planned[1][0].bytes, seen[0][0].size) << "round " << round;
        EXPECT_EQ(planned[1][0].damaged, planned[0][0].damaged) << "round " << round;
    }
}

TEST_F(ReadRoads, ThresholdDecidesWhatIsLifted) {
    const std::string shortRun = RunOf(120, 300), longRun = RunOf(121, 3000);
    const std::string document =
        "<doc>" + Img("a.png") + Bin("short.png", shortRun) + Bin("long.png", longRun) + "</doc>";
    const std::size_t between = (shortRun.size() + longRun.size()) / 2;
    struct Step {
        std::size_t threshold;
        int outside;  // the runs expected outside the tree; -1 where the threshold is a run's own length
    };
    const Step steps[] = {
        {1, 2},
        {shortRun.size() / 2, 2},
        {shortRun.size() - 1, -1},
        {shortRun.size(), -1},
        {shortRun.size() + 1, -1},
        {between, 1},
        {longRun.size() - 1, -1},
        {longRun.size(), -1},
        {longRun.size() + 1, -1},
        {4 * longRun.size(), 0},
    };
    std::size_t previous = SIZE_MAX;
    for (const Step& step : steps) {
        SCOPED_TRACE("threshold " + std::to_string(step.threshold));
        const Case c{"threshold", nullptr, Lifts::Either, step.threshold};
        const RoadOutcome plain = Read(c, document, ReadRoad::Plain);
        const RoadOutcome lifted = Read(c, document, ReadRoad::Lifted);
        ExpectSameOutcome(plain, lifted);
        EXPECT_LE(lifted.load.outside, previous) << "a higher threshold lifted more";
        previous = lifted.load.outside;
        if (step.outside >= 0) {
            EXPECT_EQ(lifted.load.outside, static_cast<std::size_t>(step.outside)) << "runs held outside the tree";
        }
    }
}

// A document whose lifted reading gives up part way (its skeleton is refused when the
// first piece goes to the parser, while the run at its end is still being handed over)
// leaves nothing behind: the window opens document after document, and each such open
// would keep the parser's partial tree, here with the large text read before the fault.  (Under AddressSanitizer the allocator is not
// glibc's and this measure sees nothing; the leak checker at exit sees the tree there.)
TEST_F(ReadRoads, AReadingGivenUpPartWayKeepsNoMemory) {
    TempFolder folder;
    WriteFile(folder / "doc.xml", "<d>" + std::string(ChunkBytes - 65536, '.') + "</e>" + std::string(ChunkBytes, 'A'));
    auto inUse = [] { return mallinfo2().uordblks; };
    auto open = [&] {
        std::unique_ptr<XmlDocument> doc;
        const Load load = LoadInto(doc, folder / "doc.xml", ReadOptions{});
        EXPECT_FALSE(load.loaded);
        EXPECT_NE(load.error.find("mismatch"), std::string::npos) << load.error;
    };
    open();  // what a first open sets up for good
    const std::size_t before = inUse();
    constexpr int opens = 8;
    for (int i = 0; i < opens; ++i) open();
    const std::size_t after = inUse();
    EXPECT_LT(after, before + ChunkBytes / 4) << "memory kept by " << opens << " opens: " << (after - before) << " bytes";
}

// Every load takes the road that its options give, a document loaded again without
// options keeps the road it was given, and the default options take the lifted road.
TEST_F(ReadRoads, EveryLoadTakesTheRoadItIsGiven) {
    TempFolder folder;
    WriteFile(folder / "doc.xml", "<doc>" + Bin("p.png", RunOf(122, 2000)) + "</doc>");
    const struct {
        ReadOptions options;
        std::size_t outside;
    } loads[] = {{On(ReadRoad::Plain), 0}, {On(ReadRoad::Lifted), 1}, {On(ReadRoad::Plain), 0},
                 {On(ReadRoad::Lifted), 1}, {ReadOptions{}, 1}};
    for (const auto& step : loads) {
        SCOPED_TRACE(step.options.road == ReadRoad::Plain ? "plain road" : "lifted road");
        std::unique_ptr<XmlDocument> doc;
        const Load load = LoadInto(doc, folder / "doc.xml", step.options);
        ASSERT_TRUE(load.loaded) << load.error;
        EXPECT_EQ(load.outside, step.outside) << "texts held outside the tree";
        ASSERT_TRUE(Untested(doc->load(folder / "doc.xml")));
        EXPECT_EQ(OutsideTextCount(*doc), step.outside) << "loaded again with the options it keeps";
    }
}

// A document whose file another program writes over in place after loading (shorter,
// or with a picture of the same length changed) never gives other bytes than it held:
// the plain road holds its texts in the tree; the lifted road, which reads them from
// the file, refuses to read them from a changed file, and Extract then writes nothing.
TEST_F(ReadRoads, AFileChangedAfterLoadingGivesNoOtherPicture) {
    const std::string picture = PictureOf(130, 2000);
    const std::string loaded = "<doc>" + Bin("p.png", EncodeText(picture)) + "</doc>";
    const std::string changes[] = {"<changed/>", "<doc>" + Bin("p.png", RunOf(131, 2000)) + "</doc>"};
    ASSERT_EQ(changes[1].size(), loaded.size());
    for (const std::string& change : changes) {
        for (ReadRoad road : {ReadRoad::Plain, ReadRoad::Lifted}) {
            SCOPED_TRACE(std::string(road == ReadRoad::Plain ? "plain" : "lifted") + " road, file changed to " +
                         std::to_string(change.size()) + " bytes");
            TempFolder folder;
            WriteFile(folder / "doc.xml", loaded);
            std::unique_ptr<XmlDocument> doc;
            const Load load = LoadInto(doc, folder / "doc.xml", On(road));
            ASSERT_TRUE(load.loaded) << load.error;
            ASSERT_EQ(load.outside, road == ReadRoad::Lifted ? 1u : 0u);
            // In place, as a program that rewrites a file under its own name does.
            std::ofstream(folder / "doc.xml", std::ios::binary | std::ios::in | std::ios::trunc) << change;
            const Result<XmlNode> selected = doc->selectSingleNode("//binary");
            ASSERT_EQ(selected.status(), status::Ok);
            const XmlNode node = selected.value();
            std::string text;
            test::EventLog log;
            if (road == ReadRoad::Plain) {
                Result<std::string> read = node.text();
                EXPECT_EQ(read.status(), status::Ok);
                text = std::move(read).value();
                // as the tree holds it: XML reads each CR LF as LF
                EXPECT_TRUE(Same("the picture text", LfOnly(EncodeText(picture)), text, "expected", "got"));
                EXPECT_EQ(RunExtractCommand(*doc, folder.path(), log.run()), 1);
                EXPECT_EQ(Errors(log), Strings{});
                EXPECT_TRUE(Same("the extracted file", picture, ReadFile(folder / "p.png").value_or("<none>"),
                                 "expected", "got"));
            } else {
                EXPECT_TRUE(Failed(node.text().status())) << "read a text from a changed file";
                EXPECT_EQ(RunExtractCommand(*doc, folder.path(), log.run()), 0);
                EXPECT_EQ(Errors(log).size(), 1u);
                EXPECT_FALSE(Exists(folder / "p.png")) << "a picture was written from a changed file";
            }
        }
    }
}

// How another program writes over the open document: through a shared mapping, which
// the kernel's notice of writes does not tell of, or with plain writes while the kernel
// gives no watch (its limits reached).
enum class OtherWrite { SharedMapping, UnwatchedWrite };

// Writes content over the file, which holds as many bytes, and sets its modification
// time back, as touch -r, cp -p and rsync -t do.
void WriteOver(const std::string& path, const std::string& content, OtherWrite how) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat before;
    ASSERT_TRUE(fd && ::fstat(fd.get(), &before) == 0) << std::strerror(errno);
    ASSERT_EQ(static_cast<std::size_t>(before.st_size), content.size());
    if (how == OtherWrite::SharedMapping) {
        void* map = ::mmap(nullptr, content.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        ASSERT_NE(map, MAP_FAILED) << std::strerror(errno);
        std::memcpy(map, content.data(), content.size());
        EXPECT_EQ(::msync(map, content.size(), MS_SYNC), 0);
        ASSERT_EQ(::munmap(map, content.size()), 0);
    } else {
        ASSERT_EQ(::pwrite(fd.get(), content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd.get(), times), 0);
}

// The file's bytes with the text from replaced by to (of the same length), as the file
// holds it: with CR LF as loaded, with LF alone as a save wrote it.
std::string Swapped(const std::string& file, const std::string& from, const std::string& to) {
    const bool asLoaded = file.find(from) != std::string::npos;
    const std::string was = asLoaded ? from : LfOnly(from);
    const std::size_t at = file.find(was);
    if (at == std::string::npos) throw std::runtime_error("the file does not hold the text");
    std::string out = file;
    return out.replace(at, was.size(), asLoaded ? to : LfOnly(to));
}

// A document that another program writes over with bytes of the same length and the
// modification time set back, as loaded or as this document last saved it, neither
// gives the other program's picture nor saves its bytes (markup it never parsed) as
// the document's: Extract writes nothing, and Embed fails the save and leaves the file
// as the other program wrote it.
TEST_F(ReadRoads, ASameSizeWriteWithItsTimeSetBackIsNeitherReadNorSaved) {
    const std::string loose = RunOf(150, 1500), picture = RunOf(151, 2000), other = RunOf(152, 2000);
    // The loose run ends the document early, where the other program put markup in it.
    const std::string markup = loose.substr(0, 100) + "</doc>" + loose.substr(106);
    const std::string document = "<doc>" + Img("a.png") + loose + Bin("p.png", picture) + "</doc>";
    for (OtherWrite how : {OtherWrite::SharedMapping, OtherWrite::UnwatchedWrite})
        for (bool savedFirst : {false, true}) {
            SCOPED_TRACE(std::string(how == OtherWrite::SharedMapping ? "through a shared mapping" : "unwatched") +
                         (savedFirst ? ", after a save" : ", as loaded"));
            ReadOptions options = On(ReadRoad::Lifted);
            options.watchWrites = how != OtherWrite::UnwatchedWrite;
            TempFolder folder;
            WriteFile(folder / "doc.xml", document);
            WriteFile(folder / "a.png", PictureOf(153, 900));
            std::unique_ptr<XmlDocument> doc;
            const Load load = LoadInto(doc, folder / "doc.xml", options);
            ASSERT_TRUE(load.loaded) << load.error;
            ASSERT_EQ(load.outside, 2u);
            if (savedFirst) {
                ASSERT_EQ(doc->save(folder / "doc.xml"), status::Ok) << doc->lastError();
            }
            const std::string changed =
                Swapped(Swapped(ReadFile(folder / "doc.xml").value_or(""), picture, other), loose, markup);
            ASSERT_NO_FATAL_FAILURE(WriteOver(folder / "doc.xml", changed, how));
            {
                test::EventLog log;
                EXPECT_EQ(RunExtractCommand(*doc, folder.path(), log.run()), 0);
                EXPECT_EQ(Errors(log).size(), 1u);
                EXPECT_FALSE(Exists(folder / "p.png")) << "a picture was written from bytes it did not hold";
            }
            test::EventLog log;
            EXPECT_FALSE(RunEmbedCommand(*doc, folder / "doc.xml", log.run()).saved);
            ASSERT_FALSE(log.events.empty());
            EXPECT_EQ(log.events.back().kind, Event::Kind::NotSaved);
            EXPECT_EQ(doc->lastError(), std::strerror(ESTALE)) << "the save itself refused the run";
            EXPECT_TRUE(
                Same("the document", changed, ReadFile(folder / "doc.xml").value_or("<none>"), "expected", "got"));
        }
}

// An editor that saves the document by writing a new file and renaming it over the old
// one changes the old file's change time (its link is gone) but none of its bytes: the
// open document still reads its pictures from it.
TEST_F(ReadRoads, AnEditorsSaveByRenameLeavesTheOpenDocumentsPicturesReadable) {
    const std::string picture = PictureOf(160, 2000);
    TempFolder folder;
    WriteFile(folder / "doc.xml", "<doc>" + Bin("p.png", EncodeText(picture)) + "</doc>");
    std::unique_ptr<XmlDocument> doc;
    const Load load = LoadInto(doc, folder / "doc.xml", On(ReadRoad::Lifted));
    ASSERT_TRUE(load.loaded) << load.error;
    ASSERT_EQ(load.outside, 1u);
    UniqueFd old(::open((folder / "doc.xml").c_str(), O_RDONLY | O_CLOEXEC));
    struct stat before, after;
    ASSERT_TRUE(old && ::fstat(old.get(), &before) == 0);
    WriteFile(folder / "doc.new", "<doc>edited</doc>");
    ASSERT_EQ(std::rename((folder / "doc.new").c_str(), (folder / "doc.xml").c_str()), 0);
    ASSERT_EQ(::fstat(old.get(), &after), 0);
    ASSERT_TRUE(after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
        << "the rename left the old file's change time";
    test::EventLog log;
    EXPECT_EQ(RunExtractCommand(*doc, folder.path(), log.run()), 1);
    EXPECT_EQ(Errors(log), Strings{});
    EXPECT_TRUE(Same("the extracted file", picture, ReadFile(folder / "p.png").value_or("<none>"), "expected", "got"));
}

// The same after a save: the saved file becomes the one its texts are read from, and a
// picture extracted under the saved file's own name replaces it part way through the
// extraction; the pictures after it are still read from the file as it was, on both roads.
TEST_F(ReadRoads, APictureExtractedOverTheSavedDocumentLeavesTheRestReadable) {
    const std::string first = PictureOf(161, 1500), second = PictureOf(162, 1500);
    for (ReadRoad road : {ReadRoad::Plain, ReadRoad::Lifted}) {
        SCOPED_TRACE(road == ReadRoad::Plain ? "plain road" : "lifted road");
        TempFolder folder;
        WriteFile(folder / "doc.xml", "<doc>" + Bin("saved.xml", EncodeText(first)) + Bin("p.png", EncodeText(second)) +
                                          "</doc>");
        std::unique_ptr<XmlDocument> doc;
        const Load load = LoadInto(doc, folder / "doc.xml", On(road));
        ASSERT_TRUE(load.loaded) << load.error;
        ASSERT_EQ(Failed(doc->save(folder / "saved.xml")), false) << doc->lastError();
        test::EventLog log;
        EXPECT_EQ(RunExtractCommand(*doc, folder.path(), log.run()), 2);
        EXPECT_EQ(Errors(log), Strings{});
        EXPECT_TRUE(Same("the picture over the saved file", first, ReadFile(folder / "saved.xml").value_or("<none>"),
                         "expected", "got"));
        EXPECT_TRUE(Same("the picture after it", second, ReadFile(folder / "p.png").value_or("<none>"), "expected",
                         "got"));
    }
}

// The Embed command run twice on one open document, as the window's Embed button does:
// the second run reads and writes the texts that the first saved, even where the
// elements between them went, and both roads save the same document twice.
TEST_F(ReadRoads, EmbedTwiceOnOneOpenDocumentSavesBothTimes) {
    const std::string document = "<doc>" + Img("a.png") + RunOf(140, 1500) + Bin("old.png", RunOf(141, 1500)) +
                                 RunOf(142, 1500) + "</doc>";
    std::map<ReadRoad, std::vector<std::string>> saved;
    for (ReadRoad road : {ReadRoad::Plain, ReadRoad::Lifted}) {
        SCOPED_TRACE(road == ReadRoad::Plain ? "plain road" : "lifted road");
        TempFolder folder;
        WriteFile(folder / "doc.xml", document);
        WriteFile(folder / "a.png", PictureOf(143, 900));
        std::unique_ptr<XmlDocument> doc;
        ASSERT_TRUE(LoadInto(doc, folder / "doc.xml", On(road)).loaded);
        for (int run = 0; run < 2; ++run) {
            test::EventLog log;
            EXPECT_TRUE(RunEmbedCommand(*doc, folder / "doc.xml", log.run()).saved) << "run " << run;
            EXPECT_EQ(Errors(log), Strings{});
            saved[road].push_back(ReadFile(folder / "doc.xml").value_or("<none>"));
        }
        // old.png went out as a file in the first run's first step, and from the document.
        EXPECT_EQ(ReadFile(folder / "old.png"), PictureOf(141, 1500));
        test::EventLog log;
        EXPECT_EQ(RunExtractCommand(*doc, folder.path(), log.run()), 1);
    }
    EXPECT_EQ(saved[ReadRoad::Plain], saved[ReadRoad::Lifted]);
}

std::string AlbumPicture(int i) { return "p" + std::to_string(i) + ".png"; }

// Writes count pictures into the folder, the i-th being PictureOf(key + i, 300), and
// doc.xml naming them all; gives the document.
std::string WriteAlbum(const TempFolder& folder, int count, unsigned key) {
    std::string document = "<doc>";
    for (int i = 0; i < count; ++i) {
        document += Img(AlbumPicture(i));
        WriteFile(folder / AlbumPicture(i), PictureOf(key + static_cast<unsigned>(i), 300));
    }
    document += "</doc>";
    WriteFile(folder / "doc.xml", document);
    return document;
}

// With 64 files open at most, a few pictures take a document's share of them.
class FewOpenFiles : public ReadRoads {
protected:
    void SetUp() override {
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &m_before), 0);
        struct rlimit few = m_before;
        few.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    }
    void TearDown() override { ::setrlimit(RLIMIT_NOFILE, &m_before); }

private:
    struct rlimit m_before {};
};

// A document that names more pictures than the process may hold files open embeds them
// all: pictures beyond a few are closed after their check and opened again to be saved.
TEST_F(FewOpenFiles, MorePicturesThanOpenFilesStillEmbed) {
    constexpr int count = 150;
    TempFolder folder;
    WriteAlbum(folder, count, 200);
    std::unique_ptr<XmlDocument> doc;
    ASSERT_TRUE(LoadInto(doc, folder / "doc.xml", ReadOptions{}).loaded);
    {
        test::EventLog log;
        const EmbedOutcome outcome = RunEmbedCommand(*doc, folder / "doc.xml", log.run());
        EXPECT_TRUE(outcome.saved) << testing::PrintToString(Errors(log));
        EXPECT_EQ(outcome.embedded, count);
    }
    for (int i = 0; i < count; ++i) ASSERT_EQ(std::remove((folder / AlbumPicture(i)).c_str()), 0);
    RunContext quiet;
    EXPECT_EQ(RunExtractCommand(*doc, folder.path(), quiet), count);
    for (int i = 0; i < count; i += 37) EXPECT_EQ(ReadFile(folder / AlbumPicture(i)), PictureOf(200 + i, 300)) << i;
}

// A picture that is not held open and changes between its check and the save is not
// embedded as other bytes: the save fails and leaves the document as it was.
TEST_F(FewOpenFiles, APictureChangedBeforeTheSaveIsNotEmbedded) {
    constexpr int count = 40;
    TempFolder folder;
    const std::string document = WriteAlbum(folder, count, 300);
    std::unique_ptr<XmlDocument> doc;
    ASSERT_TRUE(LoadInto(doc, folder / "doc.xml", ReadOptions{}).loaded);
    test::EventLog log;
    EXPECT_EQ(EmbedPictures(*doc, folder.path(), log.run()), count);
    WriteFile(folder / AlbumPicture(count - 1), PictureOf(400, 500));  // the last, which is not held open
    EXPECT_TRUE(Failed(doc->save(folder / "doc.xml")));
    EXPECT_EQ(ReadFile(folder / "doc.xml"), document);
}
