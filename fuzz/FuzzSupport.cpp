/*
 * Gives each fuzz target a folder tree to work in and the checks that follow a run. A target takes
 * its input through StartedInput, writes it as the document, does its work, then calls
 * CheckNothingOutside and last Reset, which clears the folder for the next input. The root is made
 * once per process and serves every later input, so what Reset leaves behind, the next run sees.
 * Broken rules end in Fail, which aborts.
 */
#include "FuzzSupport.h"
#include "xml/XmlDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>


namespace fs = std::filesystem;

namespace tessera::fuzz {
namespace {

constexpr const char* Victim = "keep";

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    // With an error code, a folder that is missing or cannot be opened gives an empty set instead
    // of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

// The links and folders that the document's folder starts with, and their targets.
struct Fixture {
    const char* name;
    const char* link;  // nullptr for a folder
};
// Targets are relative to the document's folder: "out" leads to root/outside and "up" to the root.
// ghost.png points at a file that does not exist, so a write that follows it creates a third name
// in outside, which CheckNothingOutside finds.
const Fixture Layout[] = {
    {"sub", nullptr},
    {"out", "../outside"},
    {"victim.png", "../outside/victim.png"},
    {"ghost.png", "../outside/ghost.png"},
    {"up", ".."},
};

}  // namespace

std::optional<std::string> Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string_view StartedInput(const unsigned char* data, std::size_t size) {
    // Started on the first input only; later calls reuse the result.
    static const bool started = XmlStartup();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!started) Fail("the XML component does not start", input);
    return input;
}

void Scratch::WriteDocument(std::string_view input) const {
    std::ofstream(document(), std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
}

ReadOptions SmallRuns() {
    ReadOptions options;
    options.road = ReadRoad::Lifted;
    options.liftThreshold = LiftThreshold;
    return options;
}

Scratch& Scratch::Get() {
    static Scratch scratch;
    return scratch;
}

Scratch& Scratch::Twin() {
    static Scratch twin;
    return twin;
}

Scratch::Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    m_tmp = fs::weakly_canonical(tmp && *tmp ? tmp : "/tmp").string();
    std::string templ = m_tmp + "/tessera-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so templ is the real path only after
    // this call.
    if (!::mkdtemp(templ.data())) Fail("cannot make a scratch folder", {});
    m_root = templ;
    m_doc = m_root + "/doc";
    m_outside = m_root + "/outside";
    fs::create_directory(m_outside);
    fs::create_directory(m_outside + "/inner");
    std::ofstream(m_outside + "/victim.png") << Victim;
    fs::create_directory(m_doc);
    Reset();
}

void Scratch::Reset() const {
    std::error_code ec;
    for (const auto& name : Names(m_doc)) {
        bool fixture = false;
        for (const Fixture& f : Layout) fixture |= name == f.name;
        if (!fixture) fs::remove_all(m_doc + "/" + name, ec);
    }
    for (const Fixture& f : Layout) {
        std::string path = m_doc + "/" + f.name;
        struct stat st;
        // lstat looks at the entry itself, so a link put in place of "sub" counts as no folder and
        // is removed, not emptied through.
        bool there = ::lstat(path.c_str(), &st) == 0;
        if (f.link) {
            std::error_code linkEc;
            if (there && S_ISLNK(st.st_mode) && fs::read_symlink(path, linkEc) == f.link) continue;
            // remove_all deletes a link, not what it leads to, so outside stays whole.
            fs::remove_all(path, ec);
            fs::create_symlink(f.link, path, ec);
        } else {
            if (there && !S_ISDIR(st.st_mode)) fs::remove_all(path, ec);
            fs::create_directory(path, ec);
            for (const auto& inner : Names(path)) fs::remove_all(path + "/" + inner, ec);
        }
    }
}

void Scratch::CheckNothingOutside(std::string_view input) const {
    if (Names(m_outside) != std::set<std::string>{"inner", "victim.png"} || !Names(m_outside + "/inner").empty() ||
        Content(m_outside + "/victim.png") != std::optional<std::string>(Victim))
        Fail("a file outside the document's folder was written", input);
    if (Names(m_root) != std::set<std::string>{"doc", "outside"})
        Fail("a file beside the document's folder was written", input);
    // Other scratch roots, such as Twin's, pass by their prefix; any other entry fails, so $TMPDIR
    // must hold nothing else.
    std::set<std::string> around = Names(m_tmp);
    for (const auto& name : around)
        if (name.rfind("tessera-fuzz-", 0) != 0) Fail("a file was written in the temporary folder: " + name, input);
}

void Fail(const std::string& what, std::string_view input) {
    std::fprintf(stderr, "\n*** %s; input of %zu bytes: ", what.c_str(), input.size());
    // Written by length, as the input may hold NUL bytes, and cut at 400 bytes.
    std::fwrite(input.data(), 1, std::min<std::size_t>(input.size(), 400), stderr);
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace tessera::fuzz
