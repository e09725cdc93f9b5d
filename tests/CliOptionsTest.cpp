// The options of tessera-cli that scripts lean on: another folder for extracted
// pictures, a JSON listing, dry runs, quiet and verbose output and parallel documents.
#include "PictureText.h"
#include "SafetySupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

using namespace tessera;
using test::ReadFile;
using test::TempFolder;

namespace {

using Result = safety::CliResult;

Result Cli(std::vector<std::string> args, const std::string& cwd) {
    safety::CliRun run;
    run.args = std::move(args);
    run.cwd = cwd;
    return safety::RunCli(run);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A small JSON reader for what the listing prints: objects, arrays, strings (with every
// escape), integers, null.  Throws on anything that is not valid JSON.
class Json {
public:
    struct Value {
        enum { Null, Number, String, Array, Object } kind = Null;
        std::string text;  // a string's characters as UTF-8, a number's digits
        std::vector<Value> items;
        std::map<std::string, Value> members;
        const Value& operator[](const std::string& key) const { return members.at(key); }
    };
    static Value Parse(const std::string& text) {
        Json json{text};
        Value v = json.value();
        json.space();
        if (json.m_at != text.size()) throw std::runtime_error("trailing text");
        return v;
    }

private:
    explicit Json(const std::string& text) : m_text(text) {}
    void space() {
        while (m_at < m_text.size() && std::string_view(" \n\r\t").find(m_text[m_at]) != std::string_view::npos) ++m_at;
    }
    char next() {
        if (m_at >= m_text.size()) throw std::runtime_error("end of text");
        return m_text[m_at++];
    }
    void expect(char c) {
        space();
        if (next() != c) throw std::runtime_error(std::string("expected ") + c);
    }
    Value value() {
        space();
        Value v;
        const char c = m_text.at(m_at);
        if (c == '{') {
            v.kind = Value::Object;
            ++m_at;
            for (space(); m_text.at(m_at) != '}' || !++m_at;) {
                if (!v.members.empty()) expect(',');
                space();
                std::string key = string();
                expect(':');
                v.members[key] = value();
                space();
            }
        } else if (c == '[') {
            v.kind = Value::Array;
            ++m_at;
            for (space(); m_text.at(m_at) != ']' || !++m_at;) {
                if (!v.items.empty()) expect(',');
                v.items.push_back(value());
                space();
            }
        } else if (c == '"') {
            v.kind = Value::String;
            v.text = string();
        } else if (m_text.compare(m_at, 4, "null") == 0) {
            m_at += 4;
        } else {
            v.kind = Value::Number;
            while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) v.text += m_text[m_at++];
            if (v.text.empty()) throw std::runtime_error("bad value");
        }
        return v;
    }
    std::string string() {
        if (next() != '"') throw std::runtime_error("expected a string");
        std::string out;
        for (char c; (c = next()) != '"';) {
            if (static_cast<unsigned char>(c) < 0x20) throw std::runtime_error("raw control character");
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = next();
            const std::string_view simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
            if (std::size_t k = simple.find(e); k != std::string_view::npos) {
                out += meant[k];
                continue;
            }
            if (e != 'u') throw std::runtime_error("bad escape");
            const unsigned code = std::stoul(m_text.substr(m_at, 4), nullptr, 16);
            m_at += 4;
            if (code >= 0x800) throw std::runtime_error("not expected here");
            if (code < 0x80) out += static_cast<char>(code);
            else out += {static_cast<char>(0xc0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3f))};
        }
        return out;
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};

}  // namespace

// Pictures go beneath the folder given, under the same rules as beneath the document's
// folder; --parents makes missing folders there, and only there.
TEST(CliOptions, OutputDirAndParentsStayBeneathTheFolder) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "out/room");
    test::WriteFile(dir / "doc.xml", "<doc>" + test::PictureElement("a.png", "flat") +
                                         test::PictureElement("new/deep/b.png", "deep") +
                                         test::PictureElement("gone/../../climb/c.png", "climb") +
                                         test::PictureElement("../d.png", "up") + "</doc>");
    const std::string outside = "\"gone/../../climb/c.png\" not extracted: outside the document's folder.\n"
                                "\"../d.png\" not extracted: outside the document's folder.\n";
    Result without = Cli({"extract", "-o", "out/room", "doc.xml"}, dir.path());
    EXPECT_EQ(without.exitStatus, 1);
    // Without its folder, a name is not written wherever it would lead.
    EXPECT_EQ(without.out, "\"a.png\" extracted.\n\"new/deep/b.png\" not extracted.\n\"gone/../../climb/c.png\" not "
                           "extracted.\n\"../d.png\" not extracted: outside the document's folder.\nExtracted 1 file(s).\n");
    EXPECT_EQ(ReadFile(dir / "out/room/a.png"), "flat");
    EXPECT_FALSE(test::Exists(dir / "out/room/new"));

    Result with = Cli({"extract", "--output-dir", dir / "out/room", "--parents", "doc.xml"}, dir.path());
    EXPECT_EQ(with.exitStatus, 1);
    EXPECT_EQ(with.out, "\"a.png\" extracted.\n\"new/deep/b.png\" extracted.\n" + outside + "Extracted 2 file(s).\n");
    EXPECT_EQ(ReadFile(dir / "out/room/new/deep/b.png"), "deep");
    EXPECT_EQ(test::ListFolder(dir / "out"), std::vector<std::string>{"room"}) << "nothing made above the folder";
    EXPECT_EQ(test::ListFolder(dir / "out/room"), (std::vector<std::string>{"a.png", "new"}))
        << "no folder made for a name that leads outside";
    EXPECT_EQ(test::ListFolder(dir.path()), (std::vector<std::string>{"doc.xml", "out"}));
}

// Every name comes back whole from the JSON, whatever characters it holds, and the
// output stays valid JSON with one record per line.
TEST(CliOptions, JsonListingParsesBackWithEveryName) {
    TempFolder dir;
    const std::vector<std::string> names = {"say \"hi\".png", "two\nlines.png", "Grüße, 日本.png", "back\\slash\t.png",
                                            "c1\xc2\x9b.png"};
    std::string doc = "<doc>";
    for (const std::string& name : names) {
        std::string attribute;
        for (char c : name) attribute += c == '"' ? "&quot;" : c == '\n' ? "&#10;" : c == '\t' ? "&#9;" : std::string(1, c);
        doc += "<image name=\"" + attribute + "\"/><binary name=\"" + attribute + "\">" + EncodeText("abcd") + "</binary>";
    }
    test::WriteFile(dir / "doc.xml", doc + "<binary name=\"bad.png\">YW!J</binary></doc>");
    test::WriteFile(dir / names[0], "12345");

    Result r = Cli({"list", "--json", "doc.xml", "none.xml"}, dir.path());
    EXPECT_EQ(r.exitStatus, 2);
    for (const std::string& line : Lines(r.out)) EXPECT_LT(line.size(), 2000u) << "one record per line";
    Json::Value all = Json::Parse(r.out);
    ASSERT_EQ(all["documents"].items.size(), 2u);
    const Json::Value& first = all["documents"].items[0];
    EXPECT_EQ(first["document"].text, "doc.xml");
    const std::vector<Json::Value>& pictures = first["pictures"].items;
    ASSERT_EQ(pictures.size(), 2 * names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Json::Value& image = pictures[i];
        const Json::Value& binary = pictures[names.size() + i];
        EXPECT_EQ(image["kind"].text, "image");
        EXPECT_EQ(image["name"].text, names[i]);
        EXPECT_EQ(binary["name"].text, names[i]);
        EXPECT_EQ(binary["size"].text, "4");
        EXPECT_EQ(binary["state"].text, "present");
        EXPECT_EQ(image["state"].text, i == 0 ? "present" : "missing");
        EXPECT_EQ(image["size"].kind, i == 0 ? Json::Value::Number : Json::Value::Null);
    }
    EXPECT_EQ(pictures[0]["size"].text, "5");
    EXPECT_EQ(pictures.back()["state"].text, "damaged text");
    EXPECT_EQ(all["documents"].items[1]["error"].text, "cannot be opened");
    EXPECT_EQ(r.err.find("none.xml"), r.err.rfind("none.xml")) << "told once, on standard error: " << r.err;
}

// A dry run changes nothing, byte for byte, and tells what the real run then does: each
// file it would read or write, with its size, and the count.
TEST(CliOptions, DryRunChangesNothingAndTellsWhatTheRunDoes) {
    TempFolder dir;
    test::WriteFile(dir / "here.png", "here!");
    test::WriteFile(dir / "kept.png", "on disk");
    test::WriteFile(dir / "doc.xml", "<doc><image name=\"here.png\"/><image name=\"stored.png\"/><image name=\"gone.png\"/>" +
                                         test::PictureElement("stored.png", "from the document") +
                                         test::PictureElement("kept.png", "old") +
                                         test::PictureElement("sub/new.png", "in a folder") + "</doc>");
    const struct {
        std::vector<std::string> dry, real;
    } cases[] = {
        {{"embed", "--dry-run", "doc.xml"}, {"embed", "--verbose", "doc.xml"}},
        {{"extract", "-n", "-p", "doc.xml"}, {"extract", "-v", "-p", "doc.xml"}},
    };
    const std::pair<std::string, std::string> verbs[] = {
        {"would write ", "wrote "}, {"would replace ", "wrote "}, {"would read ", "read "}};
    for (const auto& c : cases) {
        const safety::Snapshot before = safety::TakeSnapshot(dir.path());
        Result dry = Cli(c.dry, dir.path());
        EXPECT_EQ(safety::Differences(before, safety::TakeSnapshot(dir.path())), "") << c.dry[0];
        Result real = Cli(c.real, dir.path());
        EXPECT_EQ(dry.exitStatus, real.exitStatus) << c.dry[0] << dry.out << real.out;
        // "would write/replace X: N bytes" and "would read X: N bytes" against "wrote X: N
        // bytes" and "read X: N bytes"; the counts against the counts.
        std::vector<std::string> told, done;
        for (const std::string& line : Lines(dry.out)) {
            for (const auto& [would, did] : verbs)
                if (line.rfind(would, 0) == 0) told.push_back(did + line.substr(would.size()));
            if (line.rfind("Would ", 0) == 0) told.push_back(line.substr(6));
        }
        for (const std::string& line : Lines(real.out)) {
            if (line.rfind("wrote ", 0) == 0 || line.rfind("read ", 0) == 0) done.push_back(line);
            if (line.rfind("Extracted ", 0) == 0) done.push_back("extract" + line.substr(9));
            if (line.rfind("Embedded ", 0) == 0) done.push_back("embed" + line.substr(8));
        }
        EXPECT_EQ(told, done) << c.dry[0] << ":\n" << dry.out << "---\n" << real.out;
        EXPECT_GE(told.size(), 4u) << dry.out;
        if (c.dry[0] == "embed") {
            EXPECT_NE(dry.out.find("would drop the old binary \"kept.png\"\n"), std::string::npos) << dry.out;
            EXPECT_NE(dry.out.find("would keep the binary \"sub/new.png\"\n"), std::string::npos) << dry.out;
            const std::string saved = ReadFile(dir / "doc.xml").value_or("");
            EXPECT_EQ(saved.find("kept.png"), std::string::npos) << saved;
            EXPECT_NE(saved.find("sub/new.png"), std::string::npos) << saved;
        }
    }
}

// Many documents at once give what one at a time gives: the same files, the same output
// in the same order, the same exit status; quiet keeps only what failed.
TEST(CliOptions, JobsGiveTheSameResultsAsOneAtATime) {
    TempFolder one, many;
    std::vector<std::string> documents;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "d" + std::to_string(i) + ".xml";
        const std::string content = "<doc><image name=\"p" + std::to_string(i) + ".png\"/>" +
                                    test::PictureElement("p" + std::to_string(i) + ".png", std::string(i * 100, 'x')) +
                                    (i % 5 == 0 ? test::PictureElement("../out.png", "no") : "") + "</doc>";
        test::WriteFile(one / name, content);
        test::WriteFile(many / name, content);
        documents.push_back(name);
    }
    documents.push_back("missing.xml");
    for (const char* command : {"extract", "embed", "list"}) {
        std::vector<std::string> args{command};
        args.insert(args.end(), documents.begin(), documents.end());
        Result serial = Cli(args, one.path());
        args.insert(args.begin() + 1, {"--jobs", "4"});
        Result parallel = Cli(args, many.path());
        EXPECT_EQ(parallel.exitStatus, serial.exitStatus) << command;
        EXPECT_EQ(parallel.out, serial.out) << command;
        EXPECT_EQ(parallel.err, ReplaceAll(serial.err, one.path(), many.path())) << command;
        EXPECT_EQ(safety::Differences(safety::TakeSnapshot(one.path()), safety::TakeSnapshot(many.path())), "") << command;
    }
    Result quiet = Cli({"extract", "-q", "-j", "0", "d0.xml", "d1.xml", "d5.xml"}, many.path());
    EXPECT_EQ(quiet.exitStatus, 1);
    EXPECT_EQ(quiet.out, "d0.xml:\n\"../out.png\" not extracted: outside the document's folder.\n"
                         "d5.xml:\n\"../out.png\" not extracted: outside the document's folder.\n");
}
