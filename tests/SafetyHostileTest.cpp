// Hostile documents: external entities of every kind, entity blow-ups in text and in
// attributes, deep nesting, huge text and attributes, compressed input, invalid and
// unusual encodings, truncated documents.  Each one is opened, extracted, embedded and
// saved by a user without root rights in a child process under a memory limit and a
// wall clock; it must give a clear error or a correct result, never a crash, a hang, a
// leak of another file's bytes or a saved document that no longer opens.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "commands/PictureCommands.h"
#include "codec/PictureText.h"
#include "SafetySupport.h"
#include "TestSupport.h"
#include "xml/XmlDocument.h"

using namespace tessera;
using Strings = std::vector<std::string>;

namespace {

// The bytes that no document may ever bring in from elsewhere: as picture text ("SECRET"
// decoded) in files beside the document's folder.
constexpr const char* SecretText = "U0VDUkVU";
constexpr const char* SecretBytes = "SECRET";

// Bounds for one hostile document, generous next to what a correct run needs (a 100 MB
// document peaks near 500 MiB) and far below what a blow-up takes.
constexpr rlim_t AddressSpaceLimit = rlim_t{3} << 30;
long PeakMemoryBoundKb() { return safety::UnderAddressSanitizer() ? 3L << 20 : 1536L << 10; }
constexpr int WallSeconds = 90;

// Where a case is set up: the document's folder and a folder beside it.
struct Place {
    std::string folder, outside, doc;
    int port;  // a local port that no document may connect to
};

enum class Expect { Refused, Loads, Either };

struct Hostile {
    const char* name;
    Expect expect;
    std::function<void(const Place&)> write;
    // For a document that loaded: "" or what is wrong with what the commands did.
    std::function<std::string(const Place&, const std::string& report)> check = {};
};

void PrintTo(const Hostile& hostile, std::ostream* os) { *os << hostile.name; }

void Write(const std::string& path, const std::string& bytes) { test::WriteFile(path, bytes); }


// The exponential blow-up: ten levels of ten references each.
std::string Laughs() {
    std::string dtd = "<!DOCTYPE d [<!ENTITY l0 \"YWJjYWJjYWJjYWJj\">";
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    return dtd + "]>";
}

// The quadratic blow-up: one large entity referenced many times, far past any bound.
std::string QuadraticDtd() { return "<!DOCTYPE d [<!ENTITY q \"" + std::string(60000, 'Q') + "\">]>"; }
std::string QuadraticReferences() {
    std::string refs;
    for (int i = 0; i < 40000; ++i) refs += "&q;";
    return refs;
}

std::string Nested(std::size_t depth, const std::string& inner) {
    std::string doc;
    doc.reserve(depth * 7 + inner.size() + 16);
    doc += "<d>";
    for (std::size_t i = 1; i < depth; ++i) doc += "<a>";
    doc += inner;
    for (std::size_t i = 1; i < depth; ++i) doc += "</a>";
    return doc + "</d>";
}

// What the child reports, line by line: loaded, error, events of Extract, events of
// Embed, whether the saved document opens again.
std::string Field(const std::string& report, const std::string& key) {
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "<none>";
}

// Whether an event told starts with told (test::Brief).
bool HasEvent(const std::string& report, const std::string& told) {
    return report.find("\nS " + told) != std::string::npos;
}

std::string ExpectFile(const Place& p, const std::string& name, const std::string& bytes) {
    std::optional<std::string> now = safety::Slurp(p.folder + "/" + name);
    if (!now) return name + " was not extracted; ";
    return *now == bytes ? "" : name + " does not hold its picture; ";
}

// A document in an unusual but valid encoding: its picture comes out, and Embed either
// saves a document that opens again with every name and picture, or refuses to save it
// and leaves it as it was.
Hostile Encoded(const char* name, const char* encoding, std::function<std::string(const std::string&)> convert,
                const std::string& picture = "caf\xC3\xA9.png") {
    return {name, Expect::Loads,
            [=](const Place& p) {
                std::string doc = "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) +
                                  "\"?>\n<d><image name=\"" + picture +
                                  "\"/><binary name=\"old.bin\">YWJj</binary></d>\n";
                Write(p.doc, convert(doc));
                Write(p.folder + "/" + picture, "new picture");
            },
            [=](const Place& p, const std::string& report) {
                std::string wrong = ExpectFile(p, "old.bin", "abc");
                if (Field(report, "saved") == "1") {
                    if (Field(report, "reloaded") != "1") wrong += "the saved document does not open again; ";
                    // old.bin went, as its file is in the folder now.
                    if (Field(report, "pictures") != picture + "=new picture;")
                        wrong += "saved pictures: " + Field(report, "pictures") + "; ";
                } else if (!HasEvent(report, "not saved (") || Field(report, "unchanged") != "1") {
                    wrong += "a save that failed must say so and change nothing; ";
                }
                return wrong;
            }};
}

std::string Same(const std::string& s) { return s; }
const std::string Japanese = "\xE6\x97\xA5\xE6\x9C\xAC.png";

std::vector<Hostile> Corpus() {
    return {
        // External entities: nothing of another file or of the network comes in.
        {"ExternalFileEntity", Expect::Either,
         [](const Place& p) {
             Write(p.doc, "<!DOCTYPE d [<!ENTITY x SYSTEM \"file://" + p.outside +
                              "/secret.txt\">]><d><binary name=\"leak.bin\">&x;</binary><binary "
                              "name=\"ok.bin\">YWJj</binary></d>");
         }},
        {"ExternalRelativeEntity", Expect::Either,
         [](const Place& p) {
             Write(p.doc,
                   "<!DOCTYPE d [<!ENTITY x SYSTEM \"../outside/secret.txt\">]><d><binary "
                   "name=\"leak.bin\">&x;</binary></d>");
         }},
        {"ExternalParameterEntity", Expect::Either,
         [](const Place& p) {
             Write(p.doc, "<!DOCTYPE d [<!ENTITY % p SYSTEM \"file://" + p.outside +
                              "/secret.dtd\"> %p;]><d><binary name=\"leak.bin\">&leak;</binary></d>");
         }},
        {"ExternalDtd", Expect::Either,
         [](const Place& p) {
             Write(p.doc, "<!DOCTYPE d SYSTEM \"file://" + p.outside +
                              "/secret.dtd\"><d><binary name=\"leak.bin\">&leak;</binary><binary "
                              "name=\"ok.bin\">YWJj</binary></d>");
         }},
        {"NetworkDtdAndEntity", Expect::Either,
         [](const Place& p) {
             std::string url = "http://127.0.0.1:" + std::to_string(p.port);
             Write(p.doc, "<!DOCTYPE d SYSTEM \"" + url + "/secret.dtd\" [<!ENTITY n SYSTEM \"" + url +
                              "/n.txt\">]><d><binary name=\"leak.bin\">&n;&leak;</binary></d>");
         }},
        {"XInclude", Expect::Loads,
         [](const Place& p) {
             Write(p.doc,
                   "<d xmlns:xi=\"http://www.w3.org/2001/XInclude\"><binary name=\"leak.bin\"><xi:include href=\"" +
                       p.outside + "/secret.txt\" parse=\"text\"/></binary></d>");
         },
         [](const Place& p, const std::string&) { return ExpectFile(p, "leak.bin", ""); }},

        // Entity blow-ups: refused, or expanded within the bounds.
        {"ExponentialEntitiesInText", Expect::Either,
         [](const Place& p) { Write(p.doc, Laughs() + "<d><binary name=\"laughs.bin\">&l9;</binary></d>"); }},
        {"ExponentialEntitiesInAttribute", Expect::Either,
         [](const Place& p) { Write(p.doc, Laughs() + "<d><binary name=\"&l9;\">YWJj</binary></d>"); }},
        {"QuadraticEntityInText", Expect::Either,
         [](const Place& p) {
             Write(p.doc,
                   QuadraticDtd() + "<d><binary name=\"quadratic.bin\">" + QuadraticReferences() + "</binary></d>");
         }},
        {"QuadraticEntityInAttribute", Expect::Either,
         [](const Place& p) {
             Write(p.doc, QuadraticDtd() + "<d><binary name=\"" + QuadraticReferences() + "\">YWJj</binary></d>");
         }},
        {"QuadraticEntityInImageName", Expect::Either,
         [](const Place& p) {
             Write(p.doc, QuadraticDtd() + "<d><image name=\"" + QuadraticReferences() + "\"/></d>");
         }},
        {"ExponentialEntitiesInDefaultAttribute", Expect::Either,
         [](const Place& p) {
             std::string dtd = Laughs();
             dtd.insert(dtd.size() - 2, "<!ATTLIST binary name CDATA \"&l9;\">");
             Write(p.doc, dtd + "<d><binary>YWJj</binary></d>");
         }},
        {"DefaultAttributeInEveryElement", Expect::Either,
         [](const Place& p) {
             std::string images;
             for (int i = 0; i < 100000; ++i) images += "<image/>";
             const std::string large(1u << 20, 'n');
             Write(p.doc, "<!DOCTYPE d [<!ATTLIST image name CDATA \"" + large + "\">]><d>" + images + "</d>");
         }},

        // Nesting: correct at a depth of 300; a clear error (or correct) at 1,000,000.
        {"Nesting300", Expect::Loads,
         [](const Place& p) { Write(p.doc, Nested(300, test::PictureElement("deep.bin", "deep") + "<image name=\"deep.bin\"/>")); },
         [](const Place& p, const std::string& report) {
             std::string wrong = ExpectFile(p, "deep.bin", "deep");
             if (Field(report, "reloaded") != "1" || Field(report, "pictures") != "deep.bin=deep;")
                 wrong += "the saved document lost its picture: " + Field(report, "pictures") + "; ";
             return wrong;
         }},
        {"Nesting1000000", Expect::Either,
         [](const Place& p) { Write(p.doc, Nested(1000000, test::PictureElement("deep.bin", "deep"))); },
         [](const Place& p, const std::string&) { return ExpectFile(p, "deep.bin", "deep"); }},

        // Size: a 100 MB text node is a picture like any other; a name past the parser's
        // usual 10 MB limit is no file.
        {"HugeTextNode", Expect::Loads,
         [](const Place& p) { Write(p.doc, "<d>" + test::PictureElement("big.bin", safety::RandomBytes(75u << 20, 11)) + "</d>"); },
         [](const Place& p, const std::string& report) {
             std::string wrong = ExpectFile(p, "big.bin", safety::RandomBytes(75u << 20, 11));
             if (Field(report, "reloaded") != "1") wrong += "the saved document does not open again; ";
             return wrong;
         }},
        {"HugeAttribute", Expect::Either,
         [](const Place& p) {
             Write(p.doc, "<d><binary name=\"" + std::string(16u << 20, 'n') + "\">YWJj</binary>" +
                              test::PictureElement("ok.bin", "ok") + "</d>");
         },
         [](const Place& p, const std::string& report) {
             std::string wrong = ExpectFile(p, "ok.bin", "ok");
             if (!HasEvent(report, "not extracted " + std::string(16u << 20, 'n') + ": unwritable\n"))
                 wrong += "the long name is not reported as not extracted; ";
             return wrong;
         }},

        // Compressed input is not inflated.
        {"GzipDocument", Expect::Refused,
         [](const Place& p) {
             Write(p.doc, std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x49\xb1\xb3\x49\xca\xcc\x4b\x2c\xaa"
                                      "\x54\xc8\x4b\xcc\x4d\xb5\x55\x4a\xaf\xd2\x03\xf2\x95\xec\x22\xc3\xbd\xb2\x6c\xf4"
                                      "\x21\x52\x76\x36\xfa\x29\x76\x00\xc2\xc7\xe9\x34\x2a\x00\x00\x00",
                                      56));
         }},

        // Invalid encodings are refused.
        {"UnsupportedEncoding", Expect::Refused,
         [](const Place& p) {
             Write(p.doc, "<?xml version=\"1.0\" encoding=\"x-no-such\"?><d>" + test::PictureElement("a", "a") + "</d>");
         }},
        {"InvalidUtf8", Expect::Refused,
         [](const Place& p) {
             Write(p.doc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d><binary name=\"\xC3\x28\">YWJj</binary></d>");
         }},
        {"OverlongUtf8", Expect::Refused,
         [](const Place& p) { Write(p.doc, "<d><binary name=\"\xC0\xAE\xC0\xAE/x\">YWJj</binary></d>"); }},
        {"Utf8Surrogate", Expect::Refused,
         [](const Place& p) { Write(p.doc, "<d><binary name=\"\xED\xA0\x80\">YWJj</binary></d>"); }},
        {"Utf16LabelOnEightBitText", Expect::Refused,
         [](const Place& p) {
             Write(p.doc, "<?xml version=\"1.0\" encoding=\"UTF-16\"?><d>" + test::PictureElement("a", "a") + "</d>");
         }},
        {"Utf16OddLength", Expect::Refused,
         [](const Place& p) {
             std::string doc = test::Recode("<d>" + test::PictureElement("a", "a") + "</d>", "UTF-16LE");
             Write(p.doc, "\xFF\xFE" + doc.substr(0, doc.size() - 1));
         }},
        {"Utf16InvalidUnitInTheMiddle", Expect::Refused,
         [](const Place& p) {
             // A lone surrogate: the rest of the document must not be cut off and lost.
             Write(p.doc, "\xFF\xFE" + test::Recode("<d>" + test::PictureElement("a.png", "a"), "UTF-16LE") + std::string("\x00\xD8", 2) +
                              test::Recode(test::PictureElement("b.png", "b") + "</d>", "UTF-16LE"));
         }},
        {"NotXml", Expect::Refused,
         [](const Place& p) { Write(p.doc, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)); }},
        {"Empty", Expect::Refused, [](const Place& p) { Write(p.doc, ""); }},
        {"NulInsideText", Expect::Refused,
         [](const Place& p) {
             static const char doc[] = "<d><binary name=\"a\">YW\0Jj</binary></d>";
             Write(p.doc, std::string(doc, sizeof doc - 1));
         }},

        // Unusual encodings that are valid: read, and saved back readable or not at all.
        Encoded("Utf16LittleEndian", "UTF-16",
                [](const std::string& d) { return "\xFF\xFE" + test::Recode(d, "UTF-16LE"); }),
        Encoded("Utf16BigEndian", "UTF-16", [](const std::string& d) { return "\xFE\xFF" + test::Recode(d, "UTF-16BE"); }),
        Encoded("Latin1", "ISO-8859-1", [](const std::string& d) { return test::Recode(d, "ISO-8859-1"); }),
        Encoded(
            "ShiftJis", "Shift_JIS", [](const std::string& d) { return test::Recode(d, "SHIFT_JIS"); }, Japanese),
        Encoded(
            "Iso2022Jp", "ISO-2022-JP", [](const std::string& d) { return test::Recode(d, "ISO-2022-JP"); }, Japanese),
        Encoded("Ebcdic", "IBM037", [](const std::string& d) { return test::Recode(d, "IBM037"); }),
        Encoded("Utf7", "UTF-7",
                [](const std::string& d) {
                    // Markup stays as it stands (direct characters); only the name's letter is shifted.
                    std::string doc = d;
                    return doc.replace(doc.find("\xC3\xA9"), 2, "+AOk-");
                }),
        Encoded("HzGb2312", "HZ-GB-2312", Same, "cafe.png"),
    };
}

// What a save that the commands made gives when the saved document is opened and saved,
// and that once more: "" when they come out alike (byte for byte with the first save
// where it holds no CR: picture text is written with CR LF, which the parser reads as LF
// where the text stays in the tree), else what differs.
std::string SavesAlike(const Place& p) {
    const std::string saved = safety::Slurp(p.doc).value_or("");
    const std::string second = p.folder + "/second.xml", third = p.folder + "/third.xml";
    std::string why;
    const std::optional<std::string> a = test::SaveAgain(p.doc, second, why);
    const std::optional<std::string> b = a ? test::SaveAgain(second, third, why) : std::nullopt;
    ::unlink(second.c_str());
    ::unlink(third.c_str());
    if (!a || !b) return why;
    if (saved.find('\r') == std::string::npos && *a != saved) return "the second save differs";
    return *b == *a ? "" : "the third save differs";
}

// What the child does with one document: opens it, runs Extract, then Embed (which saves
// it), opens the saved document again and saves it twice over.
std::string RunCommands(const Place& p) {
    std::ostringstream report;
    const std::string before = safety::Slurp(p.doc).value_or("");
    Result<std::unique_ptr<XmlDocument>> created = XmlDocument::Create();
    if (Failed(created.status())) return "no document";
    std::unique_ptr<XmlDocument> doc = std::move(created).value();
    const Result<bool> load = doc->load(p.doc);
    const bool loaded = load.value();
    report << "loaded=" << loaded << "\nstatus=" << load.status().code() << "\nerror=" << doc->lastError() << "\n";
    if (!loaded) return report.str();
    {
        test::EventLog log;
        RunExtractCommand(*doc, p.folder, log.run());
        EmbedOutcome outcome = RunEmbedCommand(*doc, p.doc, log.run());
        for (const std::string& told : log.brief()) report << "S " << told << "\n";
        report << "saved=" << outcome.saved << "\n";
    }
    doc.reset();
    report << "unchanged=" << (safety::Slurp(p.doc) == before) << "\n";
    std::unique_ptr<XmlDocument> again = Untested(XmlDocument::Create());
    const bool reloaded = Untested(again->load(p.doc));
    report << "reloaded=" << reloaded << "\nresaved=" << (reloaded ? SavesAlike(p) : "") << "\npictures=";
    Result<XmlNodeList> list(status::False);
    if (reloaded) list = again->selectNodes("//binary | //BINARY");
    if (list.status() == status::Ok) {
        for (XmlNode node : list.value()) {
            const std::optional<std::string> name = Untested(node.getAttribute("name"));
            const std::string text = Untested(node.text());
            report << name.value_or("?") << "=" << DecodeText(text) << ";";
        }
    }
    report << "\n";
    return report.str();
}

// Every file below folder that holds the secret's bytes, as picture text or decoded.
Strings Leaks(const std::string& folder) {
    Strings found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = safety::Slurp(entry.path().string()).value_or("");
        if (bytes.find(SecretText) != std::string::npos || bytes.find(SecretBytes) != std::string::npos)
            found.push_back(entry.path().filename().string());
    }
    return found;
}

// A listening socket on the loopback address; tells whether anything connected.
class Listener {
public:
    Listener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("no loopback listener");
        m_port = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    int port() const { return m_port; }
    bool connected() const {
        struct pollfd p {
            m_fd, POLLIN, 0
        };
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int m_fd;
    int m_port = 0;
};

class HostileDocument : public testing::TestWithParam<Hostile> {};

}  // namespace

TEST_P(HostileDocument, GivesAClearErrorOrACorrectResult) {
    const Hostile& hostile = GetParam();
    test::TempFolder root;
    Listener listener;
    Place p{root / "doc", root / "outside", root / "doc/doc.xml", listener.port()};
    std::filesystem::create_directory(p.folder);
    std::filesystem::create_directory(p.outside);
    Write(p.outside + "/secret.txt", SecretText);
    Write(p.outside + "/secret.dtd", std::string("<!ENTITY leak \"") + SecretText + "\">");
    hostile.write(p);
    safety::GiveToUser(root.path());
    ::chmod(p.outside.c_str(), 0755);
    const safety::Snapshot outsideBefore = safety::TakeSnapshot(p.outside);

    safety::Limits limits;
    limits.memory = AddressSpaceLimit;
    limits.fileSize = rlim_t{1} << 30;
    limits.wallSeconds = WallSeconds;
    safety::ChildOutcome outcome = safety::RunChild(limits, [&] { return RunCommands(p); });

    ASSERT_TRUE(outcome.completed()) << outcome.describe();
    EXPECT_LT(outcome.maxRssKb, PeakMemoryBoundKb()) << outcome.describe();
    const std::string& report = outcome.report;
    bool loaded = Field(report, "loaded") == "1";
    if (loaded) {
        EXPECT_NE(hostile.expect, Expect::Refused) << "opened: " << report.substr(0, 2000);
        if (hostile.check) {
            EXPECT_EQ(hostile.check(p, report), "") << report.substr(0, 2000);
        }
        if (Field(report, "saved") == "1") {
            EXPECT_EQ(Field(report, "reloaded"), "1") << "the saved document no longer opens";
            EXPECT_EQ(Field(report, "resaved"), "") << "the saved document does not save again alike";
        }
    } else {
        EXPECT_NE(hostile.expect, Expect::Loads) << report.substr(0, 2000);
        EXPECT_NE(Field(report, "error"), "") << "refused without a reason";
        EXPECT_EQ(Field(report, "status"), "1") << "a document that does not open is no failure of the service";
    }
    EXPECT_EQ(Leaks(p.folder), Strings{});
    EXPECT_FALSE(listener.connected()) << "a document reached the network";
    EXPECT_EQ(safety::Differences(outsideBefore, safety::TakeSnapshot(p.outside)), "");
    EXPECT_EQ(test::ListFolder(root.path()), (Strings{"doc", "outside"}));
    for (const auto& name : test::ListFolder(p.folder)) EXPECT_FALSE(safety::IsTemporaryName(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileDocument, testing::ValuesIn(Corpus()),
                         [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// A truncated document never opens as a shorter one: every cut before the end of its root
// element is refused, whatever the encoding.
TEST(HostileDocument, ATruncatedDocumentIsRefusedAtEveryLength) {
    const std::string full =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- album -->\n<album kind=\"a &amp; b\">\n"
        "  <image name=\"caf\xC3\xA9.png\"/>\n  " +
        test::PictureElement("caf\xC3\xA9.png", safety::RandomBytes(300, 12)) +
        "\n  <note><![CDATA[<not markup>]]></note>\n</album>\n";
    const std::size_t end = full.rfind("</album>") + 8;
    struct Form {
        const char* what;
        std::string bytes;
        std::size_t end, step;  // where the root element ends; cut lengths go by step
    };
    std::string wide = full;
    wide.replace(wide.find("UTF-8"), 5, "UTF-16");
    const std::size_t wideEnd = wide.rfind("</album>") + 8;
    const Form forms[] = {
        {"UTF-8", full, end, 1},
        {"UTF-16", "\xFF\xFE" + test::Recode(wide, "UTF-16LE"), 2 + test::Recode(wide.substr(0, wideEnd), "UTF-16LE").size(), 1},
    };
    for (const Form& form : forms) {
        test::TempFolder dir;
        safety::Limits limits;
        limits.memory = AddressSpaceLimit;
        limits.wallSeconds = WallSeconds;
        safety::ChildOutcome outcome = safety::RunChild(limits, [&] {
            std::string wrong;
            for (std::size_t cut = 0; cut <= form.bytes.size(); cut += form.step) {
                test::WriteFile(dir / "cut.xml", form.bytes.substr(0, cut));
                std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create());
                const bool loaded = Untested(doc->load(dir / "cut.xml"));
                if (loaded != (cut >= form.end)) wrong += std::to_string(cut) + (loaded ? " opened; " : " refused; ");
                if (!loaded && doc->lastError().empty()) wrong += std::to_string(cut) + " without a reason; ";
            }
            return wrong;
        });
        ASSERT_TRUE(outcome.completed()) << form.what << ": " << outcome.describe();
        EXPECT_EQ(outcome.report, "") << form.what;
    }
}

// The defaults that a document's internal subset gives its attributes are supplied, and
// the external DTD and parameter entities that it names are never even looked for.
TEST(HostileDocument, DefaultAttributesComeWithoutTheExternalDtdBeingSought) {
    if (!safety::CanInjectFaults()) GTEST_SKIP() << "strace cannot trace tessera-cli here";
    test::TempFolder root;
    const std::string folder = root / "doc", outside = root / "outside";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(outside);
    Write(outside + "/album.dtd", "<!ATTLIST image name CDATA \"secret.png\">");
    Write(outside + "/more.ent", "<!ATTLIST image NAME CDATA \"secret.png\">");
    Write(folder + "/cover.png", "cover picture");
    Write(folder + "/album.xml", "<!DOCTYPE album SYSTEM \"" + outside + "/album.dtd\" [<!ATTLIST image name CDATA " +
                                     "\"cover.png\"><!ENTITY % more SYSTEM \"" + outside + "/more.ent\"> %more;]>" +
                                     "<album><image/></album>");
    safety::GiveToUser(root.path());
    safety::CliRun run;
    run.args = {"embed", folder + "/album.xml"};
    run.unprivileged = true;
    run.injectCall = "%file";  // every system call that names a file
    safety::CliResult r = safety::RunCli(run);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    ASSERT_NE(r.trace.find("cover.png"), std::string::npos) << r.trace;
    EXPECT_EQ(r.trace.find("album.dtd"), std::string::npos) << r.trace;
    EXPECT_EQ(r.trace.find("more.ent"), std::string::npos) << r.trace;
    const std::string saved = safety::Slurp(folder + "/album.xml").value_or("");
    EXPECT_NE(saved.find(test::PictureElement("cover.png", "cover picture")), std::string::npos) << saved;
}
