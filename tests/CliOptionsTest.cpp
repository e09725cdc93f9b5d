// The options of tessera-cli that scripts lean on: another folder for extracted
// pictures, a JSON listing, dry runs, quiet and verbose output and parallel documents.
#include "codec/PictureText.h"
#include "SafetySupport.h"
#include "TestSupport.h"

#include "fs/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

using namespace tessera;
using test::ReadFile;
using test::TempFolder;

namespace {

using safety::CliResult;

CliResult Cli(std::vector<std::string> args, const std::string& cwd) {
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
    CliResult without = Cli({"extract", "-o", "out/room", "doc.xml"}, dir.path());
    EXPECT_EQ(without.exitStatus, 1);
    // Without its folder, a name is not written wherever it would lead.
    EXPECT_EQ(without.out, "\"a.png\" extracted.\n\"new/deep/b.png\" not extracted: its folder is missing.\n"
                           "\"gone/../../climb/c.png\" not extracted: its folder is missing.\n\"../d.png\" not extracted: outside the document's folder.\nExtracted 1 file(s).\n");
    EXPECT_EQ(ReadFile(dir / "out/room/a.png"), "flat");
    EXPECT_FALSE(test::Exists(dir / "out/room/new"));

    CliResult with = Cli({"extract", "--output-dir", dir / "out/room", "--parents", "doc.xml"}, dir.path());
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

    CliResult r = Cli({"list", "--json", "doc.xml", "none.xml"}, dir.path());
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
    EXPECT_EQ(pictures.back()["state"].text, "damaged");
    EXPECT_EQ(all["documents"].items[1]["error"].text, "ENOENT");
    EXPECT_EQ(r.err.find("none.xml"), r.err.rfind("none.xml")) << "told once, on standard error: " << r.err;
}

// The JSON listing as scripts read it: its version; each picture's state and type as
// tokens, with its size in pixels only where its header tells it; a document that cannot
// be opened with the errno name and reason behind it.  A damaged text fails the listing.
TEST(CliOptions, JsonListingTellsStatesTypesAndWhyADocumentIsNotOpened) {
    TempFolder dir;
    const std::string gif = "GIF89a" + std::string("\x20\x00\x10\x00\xf7\x00", 6);
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\xe0", 16);
    test::WriteFile(dir / "a.png", png);
    test::WriteFile(dir / "notes.txt", "words");
    std::filesystem::create_directory(dir / "folder.png");
    test::WriteFile(dir / "doc.xml", "<doc><image name=\"a.png\"/><image name=\"gone.png\"/><image name=\"folder.png\"/>"
                                     "<image name=\"notes.txt\"/>" + test::PictureElement("b.gif", gif) +
                                     "<binary name=\"bad.gif\">" + EncodeText(gif).substr(0, 16) + "!!</binary></doc>");
    test::WriteFile(dir / "bad.xml", "<doc>");
    const struct {
        const char* name;
        const char* state;
        const char* type;
        const char* width;  // nothing: no "width" nor "height"
        const char* height;
    } expected[] = {
        {"a.png", "present", "png", "640", "480"},   {"gone.png", "missing", "unknown", nullptr, nullptr},
        {"folder.png", "not_regular", "unknown", nullptr, nullptr}, {"notes.txt", "present", "unknown", nullptr, nullptr},
        {"b.gif", "present", "gif", "32", "16"},     {"bad.gif", "damaged", "gif", "32", "16"},
    };

    CliResult r = Cli({"list", "--json", "doc.xml", "none.xml", "bad.xml", "folder.png"}, dir.path());
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    Json::Value all;
    ASSERT_NO_THROW(all = Json::Parse(r.out)) << r.out;
    EXPECT_EQ(all["version"].text, "1");
    const std::vector<Json::Value>& records = all["documents"].items;
    ASSERT_EQ(records.size(), 4u) << r.out;
    const std::vector<Json::Value>& pictures = records[0]["pictures"].items;
    ASSERT_EQ(pictures.size(), std::size(expected));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Json::Value& p = pictures[i];
        EXPECT_EQ(p["name"].text, expected[i].name);
        EXPECT_EQ(p["state"].text, expected[i].state) << expected[i].name;
        EXPECT_EQ(p["type"].text, expected[i].type) << expected[i].name;
        if (!expected[i].width) {
            EXPECT_EQ(p.members.count("width") + p.members.count("height"), 0u) << expected[i].name;
            continue;
        }
        EXPECT_EQ(p["width"].text, expected[i].width) << expected[i].name;
        EXPECT_EQ(p["height"].text, expected[i].height) << expected[i].name;
    }
    const std::pair<const char*, const char*> unopened[] = {
        {"ENOENT", "No such file or directory"},
        {"not_xml", "Extra content at the end of the document (line 1, column 6)"},
        {"not_regular", "not a regular file"},
    };
    for (std::size_t i = 0; i < std::size(unopened); ++i) {
        EXPECT_EQ(records[1 + i]["error"].text, unopened[i].first);
        EXPECT_EQ(records[1 + i]["reason"].text, unopened[i].second);
        EXPECT_EQ(records[1 + i].members.count("pictures"), 0u);
    }

    // Without the documents that cannot be opened, the damaged text alone makes it 1.
    EXPECT_EQ(Cli({"list", "--json", "doc.xml"}, dir.path()).exitStatus, 1);
}

// The text listing tells each picture's type and pixel size, warns of a name whose
// extension promises another type than its bytes hold, and fails on a damaged text only.
TEST(CliOptions, ListWarnsOfNamesThatBelieTheirBytesAndFailsOnDamagedText) {
    TempFolder dir;
    const std::string jpeg = "\xff\xd8\xff\xc0" + std::string("\x00\x0b\x08\x00\xc8\x01\x2c\x01\x01\x11\x00", 11);
    const std::string gif = "GIF87a" + std::string("\x02\x00\x03\x00", 4);
    test::WriteFile(dir / "photo.png", jpeg);
    test::WriteFile(dir / "right.JPG", jpeg);
    test::WriteFile(dir / "plain.png", "no picture");
    test::WriteFile(dir / "noext", gif);
    const std::string images = "<image name=\"photo.png\"/><image name=\"right.JPG\"/><image name=\"plain.png\"/>"
                               "<image name=\"noext\"/>";
    test::WriteFile(dir / "doc.xml", "<doc>" + images + test::PictureElement("still.webp", gif) + "</doc>");
    test::WriteFile(dir / "damaged.xml", "<doc><binary name=\"d.gif\">" + EncodeText(gif).substr(0, 8) + "!</binary></doc>");

    CliResult r = Cli({"list", "doc.xml"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << "warnings do not fail";
    EXPECT_EQ(r.out, "image \"photo.png\": 15 bytes, JPEG 300x200\n"
                     "image \"right.JPG\": 15 bytes, JPEG 300x200\n"
                     "image \"plain.png\": 10 bytes\n"
                     "image \"noext\": 10 bytes, GIF 2x3\n"
                     "binary \"still.webp\": 10 bytes, GIF 2x3\n");
    EXPECT_EQ(r.err, "tessera-cli: warning: image \"photo.png\" holds JPEG data, not PNG as its name says\n"
                     "tessera-cli: warning: binary \"still.webp\" holds GIF data, not WebP as its name says\n");

    CliResult damaged = Cli({"list", "damaged.xml"}, dir.path());
    EXPECT_EQ(damaged.exitStatus, 1);
    EXPECT_EQ(damaged.out, "binary \"d.gif\": 6 bytes, GIF (damaged text)\n");
    EXPECT_EQ(damaged.err, "");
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
        CliResult dry = Cli(c.dry, dir.path());
        EXPECT_EQ(safety::Differences(before, safety::TakeSnapshot(dir.path())), "") << c.dry[0];
        CliResult real = Cli(c.real, dir.path());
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
        CliResult serial = Cli(args, one.path());
        args.insert(args.begin() + 1, {"--jobs", "4"});
        CliResult parallel = Cli(args, many.path());
        EXPECT_EQ(parallel.exitStatus, serial.exitStatus) << command;
        EXPECT_EQ(parallel.out, serial.out) << command;
        EXPECT_EQ(parallel.err, ReplaceAll(serial.err, one.path(), many.path())) << command;
        EXPECT_EQ(safety::Differences(safety::TakeSnapshot(one.path()), safety::TakeSnapshot(many.path())), "") << command;
    }
    CliResult quiet = Cli({"extract", "-q", "-j", "0", "d0.xml", "d1.xml", "d5.xml"}, many.path());
    EXPECT_EQ(quiet.exitStatus, 1);
    EXPECT_EQ(quiet.out, "d0.xml:\n\"../out.png\" not extracted: outside the document's folder.\n"
                         "d5.xml:\n\"../out.png\" not extracted: outside the document's folder.\n");
}

namespace {

// How a run that the test watched ended.
struct Ended {
    int exitStatus = -1;  // -1 when it did not exit
    int signal = 0;       // the signal that ended it, else 0
    bool timedOut = false;
    std::string out, err;
};

// A run of tessera-cli in a process group of its own, which the test may reach while it
// runs; setup runs in the child just before the program starts.
class CliProcess {
public:
    CliProcess(const std::vector<std::string>& args, const std::string& cwd, const std::function<void()>& setup = {}) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            if (setup) setup();
            std::vector<std::string> all{safety::CliPath()};
            all.insert(all.end(), args.begin(), args.end());
            safety::Exec(std::move(all));
        }
        ::close(out[1]);
        ::close(err[1]);
        m_out.reset(out[0]);
        m_err.reset(err[0]);
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    ~CliProcess() {
        if (m_pid > 0) Finish(0);
    }
    pid_t pid() const { return m_pid; }

    // Gathers the output until the program ends, for at most `seconds`; then its whole
    // process group is killed.
    Ended Finish(int seconds = 60) {
        Ended ended;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        struct pollfd fds[2] = {{m_out.get(), POLLIN, 0}, {m_err.get(), POLLIN, 0}};
        std::string* sinks[2] = {&ended.out, &ended.err};
        for (int open = 2; open > 0 && !ended.timedOut;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int n = ::poll(fds, 2, static_cast<int>(std::max<long>(0, left.count())));
            if (n < 0 && errno == EINTR) continue;
            ended.timedOut = n == 0;
            for (int i = 0; i < 2 && n > 0; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[65536];
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) sinks[i]->append(buffer, static_cast<std::size_t>(got));
                else fds[i].fd = -1, --open;
            }
        }
        if (ended.timedOut) ::kill(-m_pid, SIGKILL);
        int wstatus = 0;
        while (::waitpid(m_pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        if (WIFEXITED(wstatus)) ended.exitStatus = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) ended.signal = WTERMSIG(wstatus);
        return ended;
    }

private:
    pid_t m_pid = -1;
    UniqueFd m_out, m_err;
};

// Holds back every opening of one file until the gate goes, and tells who opened it:
// a worker process is so caught inside its work, for as long as the test needs.
class OpenGate {
public:
    explicit OpenGate(const std::string& path)
        : m_group(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC)) {
        if (m_group && ::fanotify_mark(m_group.get(), FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0)
            m_group.reset();
    }
    // Whether openings can be held here (it takes root, or the right to administer).
    bool available() const { return bool(m_group); }
    // Waits for the next opening, for at most `seconds`; gives the opening process as a
    // pidfd (held here until answered: when the gate goes, every opening goes through).
    UniqueFd Next(int seconds = 60) {
        struct pollfd fd = {m_group.get(), POLLIN, 0};
        if (::poll(&fd, 1, seconds * 1000) != 1) return UniqueFd();
        struct fanotify_event_metadata event {};
        if (::read(m_group.get(), &event, sizeof event) != static_cast<ssize_t>(sizeof event)) return UniqueFd();
        m_held.emplace_back(event.fd);
        return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, event.pid, 0)));
    }

private:
    UniqueFd m_group;
    std::vector<UniqueFd> m_held;
};

// Whether the process of pidfd has ended, or ends within `seconds`.
bool EndsWithin(const UniqueFd& pidfd, int seconds) {
    struct pollfd fd = {pidfd.get(), POLLIN, 0};
    return ::poll(&fd, 1, seconds * 1000) == 1;
}

// Pid of the process of pidfd.
pid_t PidOf(const UniqueFd& pidfd) {
    const std::string status = ReadFile("/proc/self/fdinfo/" + std::to_string(pidfd.get())).value_or("");
    const std::size_t at = status.find("Pid:");
    return at == std::string::npos ? -1 : std::stoi(status.substr(at + 4));
}

// Documents d0.xml ... in the folder, each naming one picture that it holds.
std::vector<std::string> WriteDocuments(const TempFolder& dir, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        const std::string picture = std::string("p").append(number).append(".png");
        names.push_back(std::string("d").append(number).append(".xml"));
        test::WriteFile(dir / names.back(),
                        "<doc><image name=\"" + picture + "\"/>" + test::PictureElement(picture, "bytes") + "</doc>");
    }
    return names;
}

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

// What the program inherits does not change what many documents at once give: child
// endings ignored (the children would be reaped unseen, and the wait for them would
// never end), or a limit of open files that one batch of jobs would use up.
TEST(CliOptions, JobsHoldUpAgainstWhatTheProgramInherits) {
    const struct {
        const char* what;
        const char* jobs;
        std::function<void()> setup;
    } cases[] = {
        {"SIGCHLD ignored", "2", [] { std::signal(SIGCHLD, SIG_IGN); }},
        {"64 open files at most", "30",
         [] {
             const struct rlimit limit = {64, 64};
             ::setrlimit(RLIMIT_NOFILE, &limit);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder one, many;
        const std::vector<std::string> documents = WriteDocuments(one, 40);
        WriteDocuments(many, 40);
        CliResult serial = Cli(Join({"extract"}, documents), one.path());
        Ended parallel = CliProcess(Join({"-j", c.jobs, "extract"}, documents), many.path(), c.setup).Finish();
        EXPECT_FALSE(parallel.timedOut) << "the run did not end";
        if (parallel.timedOut) continue;
        EXPECT_EQ(parallel.exitStatus, serial.exitStatus);
        EXPECT_EQ(parallel.out, serial.out);
        EXPECT_EQ(parallel.err, serial.err);
        EXPECT_EQ(safety::Differences(safety::TakeSnapshot(one.path()), safety::TakeSnapshot(many.path())), "");
    }
}

// An ending signal to tessera-cli reaches its workers, which it waits for before it ends
// by that signal; should it be killed outright, its workers end too rather than go on
// saving documents alone.  A worker is held inside its work by holding back its opening
// of the first document.
TEST(CliOptions, WorkersEndWithTheProgram) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        TempFolder dir;
        const std::vector<std::string> documents = WriteDocuments(dir, 4);
        OpenGate gate(dir / documents[0]);
        if (!gate.available()) GTEST_SKIP() << "openings cannot be held back here (fanotify)";
        CliProcess cli(Join({"-j", "2", "embed"}, documents), dir.path());
        const UniqueFd worker = gate.Next();
        ASSERT_TRUE(worker) << "no worker opened the first document";
        ASSERT_NE(PidOf(worker), cli.pid());
        ::kill(cli.pid(), sig);
        const Ended ended = cli.Finish();
        EXPECT_FALSE(ended.timedOut);
        EXPECT_EQ(ended.signal, sig) << ended.err;
        // Caught, the signal ended every worker first; a kill leaves the worker to end of itself.
        EXPECT_TRUE(EndsWithin(worker, sig == SIGKILL ? 60 : 0)) << "the worker outlived the program";
    }
}

// The JSON listing stays one valid JSON document when a worker dies part way through
// its run of documents: each document has its record, in order, those the worker did
// not list with an error: the one it died at and the rest of its run, never one it had
// listed or one of another run.  (32 documents on 2 jobs make runs of several.)
TEST(CliOptions, JsonListingNamesEveryDocumentWhenAWorkerDies) {
    for (const std::size_t held : {0u, 1u}) {
        SCOPED_TRACE("the worker dies at d" + std::to_string(held) + ".xml");
        TempFolder dir;
        const std::vector<std::string> documents = WriteDocuments(dir, 32);
        OpenGate gate(dir / documents[held]);
        if (!gate.available()) GTEST_SKIP() << "openings cannot be held back here (fanotify)";
        CliProcess cli(Join({"-j", "2", "list", "--json"}, documents), dir.path());
        const UniqueFd worker = gate.Next();
        ASSERT_TRUE(worker) << "no worker opened the document";
        ::syscall(SYS_pidfd_send_signal, worker.get(), SIGKILL, nullptr, 0);
        const Ended ended = cli.Finish();
        ASSERT_FALSE(ended.timedOut);
        EXPECT_EQ(ended.exitStatus, 1);
        EXPECT_NE(ended.err.find("a worker process ended with signal 9"), std::string::npos) << ended.err;
        Json::Value all;
        EXPECT_NO_THROW(all = Json::Parse(ended.out)) << ended.out;
        if (all.kind != Json::Value::Object) continue;
        const std::vector<Json::Value>& records = all["documents"].items;
        EXPECT_EQ(records.size(), documents.size()) << ended.out;
        if (records.size() != documents.size()) continue;
        std::vector<std::size_t> failed;
        for (std::size_t i = 0; i < documents.size(); ++i) {
            EXPECT_EQ(records[i]["document"].text, documents[i]);
            if (records[i].members.count("error")) failed.push_back(i);
        }
        ASSERT_FALSE(failed.empty()) << ended.out;
        EXPECT_EQ(failed.front(), held) << "the first document without its listing";
        EXPECT_EQ(failed.back() - failed.front() + 1, failed.size()) << "the failed ones make one run";
        EXPECT_LT(failed.back(), documents.size() - 1) << "the other worker's runs are listed";
    }
}

// A dry run of embed finds a picture that its first step would write under any name
// that leads to the same file, as the real run then finds the file.
TEST(CliOptions, EmbedDryRunFindsWhatItsFirstStepWritesByEveryName) {
    const struct {
        const char *stored, *named;
    } cases[] = {{"./a.png", "a.png"}, {"pics\\a.png", "pics/a.png"}, {"pics//a.png", "pics/./a.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " and " + c.named);
        TempFolder dir;
        std::filesystem::create_directory(dir / "pics");
        test::WriteFile(dir / "doc.xml", std::string("<d><image name=\"") + c.named + "\"/>" +
                                             test::PictureElement(c.stored, "ABC") + "</d>");
        CliResult dry = Cli({"embed", "-n", "doc.xml"}, dir.path());
        CliResult real = Cli({"embed", "doc.xml"}, dir.path());
        EXPECT_EQ(real.exitStatus, 0) << real.out;
        EXPECT_NE(real.out.find("Embedded 1 file(s).\n"), std::string::npos) << real.out;
        EXPECT_EQ(dry.exitStatus, real.exitStatus) << dry.out;
        EXPECT_NE(dry.out.find(std::string("would read \"") + c.named + "\": 3 bytes\n"), std::string::npos) << dry.out;
        EXPECT_NE(dry.out.find("Would embed 1 file(s).\n"), std::string::npos) << dry.out;
    }
}

// A document path that is not valid UTF-8 cannot pass for another in the JSON listing:
// its bad bytes show as U+FFFD, and its bytes come in "document_bytes" as well.
TEST(CliOptions, JsonListingTellsPathsThatAreNotUtf8ByTheirBytes) {
    TempFolder dir;
    const std::string latin1 = "caf\xe9.xml", utf8 = "caf\xc3\xa9.xml";
    test::WriteFile(dir / latin1, "<doc/>");
    test::WriteFile(dir / utf8, "<doc/>");
    CliResult r = Cli({"list", "--json", latin1, utf8, "ab\\\xff\n.xml"}, dir.path());
    Json::Value all = Json::Parse(r.out);
    const std::vector<Json::Value>& records = all["documents"].items;
    ASSERT_EQ(records.size(), 3u) << r.out;
    EXPECT_EQ(records[0]["document"].text, "caf\xef\xbf\xbd.xml");
    EXPECT_EQ(records[0]["document_bytes"].text, "caf\\xe9.xml");
    EXPECT_EQ(records[1]["document"].text, utf8);
    EXPECT_EQ(records[1].members.count("document_bytes"), 0u) << "a valid path needs no bytes";
    EXPECT_EQ(records[2]["document_bytes"].text, "ab\\\\\\xff\\x0a.xml");
    EXPECT_EQ(records[2]["error"].text, "ENOENT");
}
