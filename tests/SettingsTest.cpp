// The settings store: where it finds its two files, what it reads from them, how the
// user file is written back at exit, and the roads of missing, malformed and read-only
// files.
#include "Settings.h"
#include "SettingsPaths.h"

#include "TestSupport.h"
#include "xml/XmlDocument.h"
#include "xml/XmlFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessera;
using namespace tessera::test;

// Gives the tests what the store holds; the program has no such access.
class SettingsProbe {
public:
    // The 25 slot values in the order they are read: for slot 1 to 5, id, type, title,
    // temporary, then current.
    static std::vector<std::string> SlotReads(const CSettings& s) {
        std::vector<std::string> reads;
        // Slot n, counted from 0, fills positions 5n to 5n+4, so id1 is at 0, title1 at 2 and
        // current5 at 24. Tests index the result with these numbers, so a changed field order here
        // would break them.
        for (int n = 0; n < CSettings::SlotCount; ++n)
            for (const auto* slots : {&s.m_id, &s.m_type, &s.m_title, &s.m_temporary, &s.m_current})
                reads.push_back((*slots)[n]);
        return reads;
    }
    static const std::vector<std::string>& EmptyTags(const CSettings& s) { return s.m_emptyTags; }
    // Slots count from 1 here, as in the attribute names: slot 1 is m_current[0]. A slot of 0
    // would index before the first element.
    static const std::string& Current(const CSettings& s, int slot) { return s.m_current[slot - 1]; }
};

namespace {

// The failures that a store gives its caller, in order.
struct Failures {
    std::vector<Status> errors;
    // The returned callable keeps a pointer to this object, and the store can call it from its
    // destructor as well. So a Failures object has to outlive the store and must not be moved or
    // copied in between. Tests declare it before the store, mostly outside the block that holds
    // the store, so that failures at exit can still be checked afterwards.
    CSettings::Failed hear() {
        return [this](Status code) { errors.push_back(code); };
    }
};

const std::vector<Status> NoErrors;

// A program folder: folder/settings with the two files, each left out when nullopt.
void MakeProgramFolder(const std::string& folder, const std::optional<std::string>& settingsXml,
                       const std::optional<std::string>& userXml) {
    // This makes the program folder too when it is absent, and does not mind one that exists. An
    // empty string gives a file of zero length, which is another case than nullopt.
    std::filesystem::create_directories(folder + "/settings");
    if (settingsXml) WriteFile(folder + "/settings/settings.xml", *settingsXml);
    if (userXml) WriteFile(folder + "/settings/user.xml", *userXml);
}

// The attributes go in as they are, so the caller has to escape them. Both elements are there even
// when their attributes are empty; tests that need an element missing write their XML out by hand.
// For example, id1="x" gives a cover with that one attribute and an emptytags with none.
std::string SettingsXml(const std::string& coverAttributes, const std::string& emptyTagsAttributes = "") {
    return "<settings><cover " + coverAttributes + "/><emptytags " + emptyTagsAttributes + "/></settings>";
}

std::string UserXml(const std::string& coverAttributes) { return "<user><cover " + coverAttributes + "/></user>"; }

// The current1 to current5 attributes of the user/cover element in the file at path
// (nullopt for an absent one); empty when the file has no such element.
// The document in the file at path; null when it cannot be made, read or parsed.
std::unique_ptr<XmlDocument> OpenFile(const std::string& path) {
    Result<std::unique_ptr<XmlDocument>> doc = XmlDocument::Create();
    if (Failed(doc.status())) return nullptr;
    // Loading can go wrong in two ways: the call itself fails, or it succeeds with the value
    // false. Both give null, so callers have one check to make.
    const Result<bool> loaded = doc.value()->load(path);
    return !Failed(loaded.status()) && loaded.value() ? std::move(doc).value() : nullptr;
}

// An empty result means that there was no document or no cover. A cover without any of the
// attributes gives five nullopts instead, and attributes that are present but empty give five
// empty strings. The tests rely on telling these three apart.
std::vector<std::optional<std::string>> CurrentsInFile(const std::string& path) {
    const std::unique_ptr<XmlDocument> doc = OpenFile(path);
    // A null document is turned into a failed lookup, so that the one status check below covers
    // both a missing file and a missing element.
    const Result<XmlNode> cover = doc ? doc->selectSingleNode("user/cover") : Result<XmlNode>(status::Fail);
    if (cover.status() != status::Ok) return {};
    std::vector<std::optional<std::string>> currents(5);
    for (int n = 1; n <= 5; ++n) currents[n - 1] = Untested(cover.value().getAttribute("current" + std::to_string(n)));
    return currents;
}

// Whether the file at path has a node that the expression selects.
bool FileHas(const std::string& path, const std::string& expression) {
    const std::unique_ptr<XmlDocument> doc = OpenFile(path);
    return doc && doc->selectSingleNode(expression).status() == status::Ok;
}

// Five attributes that are present with no text, which is what an exit writes for slots without a
// value. It does not equal five nullopts, so comparing with it also proves that the attributes
// were written.
const std::vector<std::optional<std::string>> AllCurrentsEmpty(5, std::string());

// Makes the working directory another folder while it exists.
class WorkingDirectory {
public:
    // The old folder is stored in the initializer, before the body changes it; the other way round
    // there would be nothing to go back to. A folder that does not exist makes the constructor
    // throw, with the working directory as it was.
    explicit WorkingDirectory(const std::string& folder) : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // Tests declare the TempFolder before this object. Locals are destroyed in reverse order, so
    // the process has left the folder before the TempFolder is destroyed.
    ~WorkingDirectory() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

// Sets (or, for nullptr, unsets) an environment variable while it exists.
class Environment {
public:
    Environment(const char* name, const char* value) : m_name(name) {
        // The text is copied because a later setenv may invalidate the pointer from getenv. A
        // variable that was unset leaves m_previous at nullopt, while one set to nothing holds an
        // empty string, so each is restored as it was.
        if (const char* old = std::getenv(name)) m_previous = old;
        Set(value);
    }
    ~Environment() { Set(m_previous ? m_previous->c_str() : nullptr); }

private:
    void Set(const char* value) {
        // The 1 lets setenv replace a value that is already there. Without it neither the
        // constructor nor the restoring destructor could change a variable that is set.
        if (value) ::setenv(m_name.c_str(), value, 1);
        else ::unsetenv(m_name.c_str());
    }
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Runs step as a user without write rights to what root made (see RunUnprivileged).  The
// step gives what went wrong, or nothing; so does this.
std::string RunAsUser(const TempFolder& scratch, const std::function<std::string()>& step) {
    // RunUnprivileged hands back only a number, so the text of the problems travels through a file
    // in the scratch folder. This is also why steps collect their problems in a string and leave
    // the EXPECT checks to the test that called RunAsUser.
    std::string report = scratch / "report.txt";
    int rc = RunUnprivileged([&] {
        std::string problems = step();
        if (problems.empty()) return 0;
        WriteFile(report, problems);
        return 1;
    });
    if (rc == 0) return {};
    // A step that ended without writing its report, by some other code than the 1 above, is still
    // told to the caller through its number, so it cannot pass as a success.
    auto text = ReadFile(report);
    return text ? *text : "the step ended with " + std::to_string(rc);
}

// --- Where the files are ---------------------------------------------------------------

TEST(SettingsPaths, ProgramFolderIsTheRunningProgramsNotTheWorkingDirectory) {
    TempFolder elsewhere;
    WorkingDirectory cwd(elsewhere.path());
    // The expected path is canonical, so ProgramFolder has to resolve symbolic links as well. With
    // the working directory in an unrelated folder, a result taken from there could not match.
    EXPECT_EQ(ProgramFolder(), std::filesystem::canonical(TESSERA_TEST_PROGRAM_DIR).string());
}

TEST(SettingsPaths, BothFilesAreInTheSettingsFolder) {
    EXPECT_EQ(SettingsFilePath("/opt/tools"), "/opt/tools/settings/settings.xml");
    EXPECT_EQ(UserFilePath("/opt/tools"), "/opt/tools/settings/user.xml");
}

TEST(SettingsPaths, AnInstalledProgramTakesItsDefaultsFromShare) {
    struct Case {
        const char* what;
        bool ownFolder;       // a settings folder beside the program
        bool sharedDefaults;  // share/tessera/settings beside bin/
        const char* folder;   // where both files are, below the prefix
    };
    // The first two cases set the order of preference: a settings folder beside the program wins,
    // and the shared one counts only when that is missing. The third shows the fallback with
    // neither there, which is the program's own folder, so a fresh user file would be placed
    // beside the program.
    const Case cases[] = {
        {"installed", false, true, "share/tessera/settings"},
        {"a build or a copied folder keeps its own", true, true, "bin/settings"},
        {"neither", false, false, "bin/settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder prefix;
        std::filesystem::create_directories(prefix / "bin");
        if (c.ownFolder) std::filesystem::create_directories(prefix / "bin/settings");
        if (c.sharedDefaults) std::filesystem::create_directories(prefix / "share/tessera/settings");
        // The slash binds tighter than the plus, so this is the folder below the prefix with the
        // file name appended. For the installed case, a program in bin leads to
        // share/tessera/settings/settings.xml under the prefix.
        EXPECT_EQ(SettingsFilePath(prefix / "bin"), prefix / c.folder + "/settings.xml");
        EXPECT_EQ(UserFilePath(prefix / "bin"), prefix / c.folder + "/user.xml");
    }
}

TEST(SettingsPaths, PerUserFileFollowsTheConfigurationFolder) {
    struct Case {
        const char* xdgConfigHome;  // nullptr: unset
        const char* expected;
    };
    // An empty or a relative XDG_CONFIG_HOME counts as unset, and the path then falls back to
    // .config under HOME. Only the absolute path in the first case is used as given.
    const Case cases[] = {
        {"/cfg/alice", "/cfg/alice/tessera/user.xml"},
        {nullptr, "/home/alice/.config/tessera/user.xml"},
        {"", "/home/alice/.config/tessera/user.xml"},
        {"relative/cfg", "/home/alice/.config/tessera/user.xml"},
    };
    // HOME is fixed for the whole loop so that the fallback path does not depend on who runs the
    // tests. XDG_CONFIG_HOME is set anew in each round and restored at its end.
    Environment home("HOME", "/home/alice");
    for (const Case& c : cases) {
        Environment xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
        EXPECT_EQ(PerUserFilePath(), c.expected) << "XDG_CONFIG_HOME=" << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)");
    }
}

TEST(SettingsRead, ReadsTheProgramFolderWhateverTheWorkingDirectory) {
    TempFolder program, cwdFolder;
    // Both folders hold complete, valid files that differ only in their values. A lookup relative
    // to the working directory would therefore succeed quietly, and only the values show which
    // file was read.
    const std::string programSettings = SettingsXml(R"(id1="program")");
    const std::string cwdSettings = SettingsXml(R"(id1="working directory")");
    const std::string cwdUser = UserXml(R"(current1="working directory")");
    MakeProgramFolder(program.path(), programSettings, UserXml(R"(current1="program")"));
    MakeProgramFolder(cwdFolder.path(), cwdSettings, cwdUser);
    WorkingDirectory cwd(cwdFolder.path());
    {
        CSettings settings(program.path());
        EXPECT_EQ(SettingsProbe::SlotReads(settings)[0], "program");
        EXPECT_EQ(SettingsProbe::Current(settings, 1), "program");
    }
    // The store writes the user file in its destructor, which is why it lives in a block of its
    // own and the files are checked after it. The file had only current1; the four empty strings
    // are attributes that the exit added, which proves that this file was written.
    EXPECT_EQ(CurrentsInFile(program / "settings/user.xml"),
              (std::vector<std::optional<std::string>>{"program", "", "", "", ""}));
    EXPECT_EQ(ReadFile(cwdFolder / "settings/settings.xml"), cwdSettings);
    EXPECT_EQ(ReadFile(cwdFolder / "settings/user.xml"), cwdUser);
}

TEST(SettingsWrite, WritesWhereItReadWhenTheWorkingDirectoryMoves) {
    // Opening a document makes its folder the working directory while the store lives.
    TempFolder scratch;
    MakeProgramFolder(scratch / "program", SettingsXml(""), UserXml(R"(current1="program")"));
    const std::string otherUser = UserXml(R"(current1="other")");
    MakeProgramFolder(scratch / "documents", SettingsXml(""), otherUser);
    {
        WorkingDirectory cwd(scratch.path());
        // The relative name means scratch/program at this moment. After the move below, the same
        // name would mean a folder inside documents that does not exist, so the store has to
        // settle on the full path while it is being constructed.
        auto settings = std::make_unique<CSettings>("program");
        std::filesystem::current_path(scratch / "documents");
        // The store is destroyed here by hand, while documents is still the working directory.
        // Left to the end of the block it would still go before cwd, but the explicit reset makes
        // the moment of the write plain.
        settings.reset();
    }
    EXPECT_EQ(CurrentsInFile(scratch / "program/settings/user.xml"),
              (std::vector<std::optional<std::string>>{"program", "", "", "", ""}));
    EXPECT_EQ(ReadFile(scratch / "documents/settings/user.xml"), otherUser);
}

TEST(SettingsDefaults, BuildPlacesDefaultFilesBesideTheProgram) {
    // These are the real files beside the test program, not copies in a temporary folder. The test
    // only reads them and constructs no store on this folder, since its exit would write to
    // user.xml.
    const std::string folder = std::string(TESSERA_TEST_PROGRAM_DIR) + "/settings/";
    Result<std::unique_ptr<XmlDocument>> created = XmlDocument::Create();
    ASSERT_EQ(created.status(), status::Ok);
    const std::unique_ptr<XmlDocument> doc = std::move(created).value();
    const Result<bool> loaded = doc->load(folder + "settings.xml");
    ASSERT_EQ(loaded.status(), status::Ok);
    ASSERT_TRUE(loaded.value());
    const Result<XmlNode> cover = doc->selectSingleNode("settings/cover");
    ASSERT_EQ(cover.status(), status::Ok);
    EXPECT_EQ(doc->selectSingleNode("settings/emptytags").status(), status::Ok);
    // Ok means that the attribute is there, whatever its text, so all 20 slot attributes of the
    // settings file have to be present. The five current attributes belong to the user file and
    // are checked below, where they must also be empty.
    for (int n = 1; n <= 5; ++n)
        for (const char* name : {"id", "type", "title", "temporary"})
            EXPECT_EQ(cover.value().getAttribute(name + std::to_string(n)).status(), status::Ok) << name << n;
    EXPECT_EQ(CurrentsInFile(folder + "user.xml"), AllCurrentsEmpty);
}

// --- What is read ----------------------------------------------------------------------

TEST(SettingsRead, ReadsAll25SlotValuesIntoTheirSlots) {
    // Every value names its own attribute, and the attributes are written in an order of
    // their own, so that a value landing in the wrong slot or field shows.
    std::string cover, user;
    std::vector<std::string> expected;
    for (int n = 1; n <= 5; ++n) {
        for (const char* name : {"id", "type", "title", "temporary"}) {
            std::string attribute = name + std::to_string(n);
            // Each attribute is put in front of the earlier ones, so the file runs from temporary5
            // down to id1 while expected grows from id1 up. Code that took attributes by position
            // instead of by name would give the reverse order.
            cover = attribute + "=\"value of " + attribute + "\" " + cover;
            expected.push_back("value of " + attribute);
        }
        user = "current" + std::to_string(n) + "=\"value of current" + std::to_string(n) + "\" " + user;
        expected.push_back("value of current" + std::to_string(n));
    }
    TempFolder program;
    MakeProgramFolder(program.path(), SettingsXml(cover), UserXml(user));
    Failures sink;
    CSettings settings(program.path(), sink.hear());
    EXPECT_EQ(SettingsProbe::SlotReads(settings), expected);
    EXPECT_EQ(sink.errors, NoErrors);
}

TEST(SettingsRead, ValuesArePlainText) {
    struct Case {
        const char* inFile;
        const char* read;
    };
    // Leading zeros stay, so nothing is converted to a number, and blanks are neither trimmed nor
    // joined. Entities are decoded once: the character reference in the last case becomes the four
    // UTF-8 bytes F0 9F 98 80.
    const Case cases[] = {
        {"007", "007"},
        {"", ""},
        {"  two  spaces  ", "  two  spaces  "},
        {"Ä &amp; &lt;b&gt; &quot;q&quot; &#x1F600;", "Ä & <b> \"q\" \xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        TempFolder program;
        MakeProgramFolder(program.path(), SettingsXml(std::string("title1=\"") + c.inFile + "\""),
                          UserXml(std::string("current1=\"") + c.inFile + "\""));
        CSettings settings(program.path());
        // Position 2 of the reads is title1. The same text is tried in both files, because title1
        // comes from the settings file and current1 from the user file.
        EXPECT_EQ(SettingsProbe::SlotReads(settings)[2], c.read) << c.inFile;
        EXPECT_EQ(SettingsProbe::Current(settings, 1), c.read) << c.inFile;
    }
}

TEST(SettingsRead, TakesTheFirstCoverUnderTheRootOnly) {
    // The nested cover comes first in the file, so a search at any depth would find it and give
    // "nested". Only a direct child of the root counts, and of the two there the first is taken.
    TempFolder program;
    MakeProgramFolder(program.path(),
                      R"(<settings><group><cover id1="nested"/></group><cover id1="first"/><cover id1="second"/></settings>)",
                      R"(<user><cover current1="first"/><cover current1="second"/></user>)");
    CSettings settings(program.path());
    EXPECT_EQ(SettingsProbe::SlotReads(settings)[0], "first");
    EXPECT_EQ(SettingsProbe::Current(settings, 1), "first");
}

TEST(SettingsRead, EmptyTagsAreTheUnbrokenRunFromTag1) {
    std::string longRun;
    std::vector<std::string> longList;
    // Counting down puts tag300 first in the file and tag1 last, so the expected ascending list
    // comes out only if tags are looked up by their number. The run also passes from one to two
    // and three digits.
    for (int k = 300; k >= 1; --k) {
        const std::string n = std::to_string(k);
        longRun.append("tag").append(n).append("=\"t").append(n).append("\" ");
    }
    for (int k = 1; k <= 300; ++k) longList.push_back(std::string(1, 't').append(std::to_string(k)));
    struct Case {
        std::string emptytags;  // the element, or nothing for none
        std::vector<std::string> expected;
    };
    // The first missing number ends the list: with tag1, tag2 and tag4 the result is a, b. An
    // empty tag1 is a value and does not end it. Names have to match exactly, so tag01 and TAG1 do
    // not count as tag1, and the list is empty.
    const Case cases[] = {
        {R"(<emptytags tag1="a" tag2="b" tag4="d"/>)", {"a", "b"}},
        {R"(<emptytags tag2="b" tag3="c"/>)", {}},
        {R"(<emptytags tag1="" tag2="b"/>)", {"", "b"}},
        {R"(<emptytags tag3="c" tag1="a" tag2="b"/>)", {"a", "b", "c"}},
        {R"(<emptytags tag01="a" TAG1="b"/>)", {}},
        {R"(<emptytags/>)", {}},
        {"", {}},
        {"<emptytags " + longRun + "/>", longList},
    };
    for (const Case& c : cases) {
        TempFolder program;
        MakeProgramFolder(program.path(), "<settings><cover/>" + c.emptytags + "</settings>", UserXml(""));
        Failures sink;
        CSettings settings(program.path(), sink.hear());
        EXPECT_EQ(SettingsProbe::EmptyTags(settings), c.expected) << c.emptytags.substr(0, 60);
        EXPECT_EQ(sink.errors, NoErrors);
    }
}

// --- What is written at exit -----------------------------------------------------------

TEST(SettingsWrite, RewritesTheUserFileWithTheFiveCurrentValuesAndNothingElseChanged) {
    const std::string settingsXml = "<?xml version=\"1.0\"?>\n<settings>\n  <cover id1=\"x\"/>\n  <emptytags tag1=\"t\"/>\n</settings>\n";
    // The cover lacks current2 and current4 on purpose. Attributes that exist keep their place,
    // and the missing ones are appended after extra in the order of their numbers. The comment,
    // the version, the recent element and the white space have to come back byte for byte.
    const std::string userXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept -->\n<user version=\"2\">\n"
        "  <cover current1=\"one\" current3=\"\" current5=\"fünf\" extra=\"kept\"/>\n"
        "  <recent><item path=\"a.xml\"/></recent>\n</user>\n";
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept -->\n<user version=\"2\">\n"
        "  <cover current1=\"one\" current3=\"\" current5=\"fünf\" extra=\"kept\" current2=\"\" current4=\"\"/>\n"
        "  <recent><item path=\"a.xml\"/></recent>\n</user>\n";
    // What other programs write to the user file during a run is replaced at exit.
    for (bool changedDuringRun : {false, true}) {
        // In the second round the file is overwritten after the store has read it. The expected
        // text is the same for both rounds, so the exit must save the document it loaded at the
        // start and not read the file again.
        TempFolder program;
        MakeProgramFolder(program.path(), settingsXml, userXml);
        Failures sink;
        {
            CSettings settings(program.path(), sink.hear());
            if (changedDuringRun) WriteFile(program / "settings/user.xml", UserXml(R"(current1="other")"));
        }
        EXPECT_EQ(ReadFile(program / "settings/user.xml"), expected) << "changed during run: " << changedDuringRun;
        EXPECT_EQ(ReadFile(program / "settings/settings.xml"), settingsXml);
        EXPECT_EQ(sink.errors, NoErrors);
    }
}

TEST(SettingsWrite, ReadingEndedByAFailureShowsItAndWritesTheValuesAsTheyStand) {
    // The calls at start-up, in order: Create and Load for each file, SelectSingleNode of
    // settings/cover and user/cover, 25 GetAttribute, SelectSingleNode of
    // settings/emptytags, then one GetAttribute per tag.
    struct Case {
        XmlCall call;
        int nth;
        Status code;
        bool shown;  // the failure ends the reading with an error box
        int reads;   // slot reads done before the failure
        std::size_t tags;
    };
    // The nth counts only calls of the same kind. Each slot takes five GetAttribute calls, so the
    // 7th is type2 and six reads are done before it. Call 26 is tag1 and call 28 is tag3, which
    // leaves 0 and 2 tags. A failure among the tags ends the list as a missing tag would and is
    // not shown.
    const Case cases[] = {
        {XmlCall::Create, 1, status::OutOfMemory, true, 0, 0},
        {XmlCall::Load, 2, status::Fail, true, 0, 0},
        {XmlCall::SelectSingleNode, 2, status::Fail, true, 0, 0},
        {XmlCall::GetAttribute, 3, status::Fail, true, 2, 0},
        {XmlCall::GetAttribute, 7, status::OutOfMemory, true, 6, 0},
        {XmlCall::GetAttribute, 25, status::Fail, true, 24, 0},
        {XmlCall::SelectSingleNode, 3, status::InvalidArg, true, 25, 0},
        {XmlCall::GetAttribute, 26, status::Fail, false, 25, 0},
        {XmlCall::GetAttribute, 28, status::OutOfMemory, false, 25, 2},
    };
    std::string cover, user;
    std::vector<std::string> values;
    for (int n = 1; n <= 5; ++n) {
        for (const char* name : {"id", "type", "title", "temporary"}) {
            std::string attribute = name + std::to_string(n);
            cover += attribute + "=\"" + attribute + "\" ";
            values.push_back(attribute);
        }
        user += "current" + std::to_string(n) + "=\"c" + std::to_string(n) + "\" ";
        values.push_back("c" + std::to_string(n));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("call " + std::to_string(static_cast<int>(c.call)) + " #" + std::to_string(c.nth));
        TempFolder program;
        MakeProgramFolder(program.path(), SettingsXml(cover, R"(tag1="a" tag2="b" tag3="c")"), UserXml(user));
        Failures sink;
        std::vector<std::optional<std::string>> currents;
        {
            // The fault is set just before the constructor and cleared right after it. Otherwise
            // it could strike the write at exit or the XML calls that the checks themselves make.
            xmlfaults::FailNth(c.call, c.nth, c.code);
            CSettings settings(program.path(), sink.hear());
            xmlfaults::Clear();
            EXPECT_EQ(sink.errors, c.shown ? std::vector<Status>{c.code} : NoErrors);
            // All 25 values start out empty and only those read before the failure are filled in.
            // With 6 reads these are the five of slot 1 and id2; everything after them has to be
            // empty.
            std::vector<std::string> expected(values.size());
            std::copy_n(values.begin(), c.reads, expected.begin());
            EXPECT_EQ(SettingsProbe::SlotReads(settings), expected);
            EXPECT_EQ(SettingsProbe::EmptyTags(settings).size(), c.tags);
            // The values are noted while the store lives, as the file can be compared only after
            // its exit. If GetAttribute 7 fails, current1 is "c1" and the rest are empty, and the
            // file then holds just that, although it had c2 to c5 before.
            for (int n = 1; n <= 5; ++n) currents.push_back(SettingsProbe::Current(settings, n));
        }
        EXPECT_EQ(CurrentsInFile(program / "settings/user.xml"), currents);
        // The list is counted again after the exit: the one failure from reading may be there, but
        // the write must not add another.
        EXPECT_EQ(sink.errors.size(), c.shown ? 1u : 0u);
    }
}

TEST(SettingsWrite, FailuresAtExitAreShownAndAFailingSetAttributeIsNot) {
    struct Case {
        const char* user;
        XmlCall call;
        bool shown;  // an error box, and the file is left as it was
        std::vector<std::optional<std::string>> afterwards;
    };
    // The third case has no cover, which forces the exit to create one and so reach CreateNode. In
    // the last case the failing call is the one for current2: it stays absent, the other four are
    // still written and the file is saved. The afterwards list is compared only in that case.
    const Case cases[] = {
        {R"(<user><cover current1="one"/></user>)", XmlCall::SelectSingleNode, true, {}},
        {R"(<user><cover current1="one"/></user>)", XmlCall::Save, true, {}},
        {R"(<user/>)", XmlCall::CreateNode, true, {}},
        {R"(<user><cover current1="one"/></user>)", XmlCall::SetAttribute, false, {"one", std::nullopt, "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " call " + std::to_string(static_cast<int>(c.call)));
        TempFolder program;
        MakeProgramFolder(program.path(), SettingsXml(""), std::string(c.user));
        Failures sink;
        {
            CSettings settings(program.path(), sink.hear());
            // The fault is set after the constructor, so the count starts with the calls made at
            // exit. The store is destroyed at the end of this block with the fault still active,
            // and Clear has to wait until after that.
            xmlfaults::FailNth(c.call, c.call == XmlCall::SetAttribute ? 2 : 1, status::Fail);
        }
        xmlfaults::Clear();
        EXPECT_EQ(sink.errors, c.shown ? std::vector<Status>{status::Fail} : NoErrors);
        if (c.shown) {
            EXPECT_EQ(ReadFile(program / "settings/user.xml"), c.user);
        } else {
            EXPECT_EQ(CurrentsInFile(program / "settings/user.xml"), c.afterwards);
        }
    }
}

// --- Missing and malformed files -------------------------------------------------------

TEST(SettingsMissing, MissingOrUnusableFilesReadAsEmptyAndTheUserFileIsWrittenAfresh) {
    struct Case {
        const char* what;
        bool settingsFolder;
        std::optional<std::string> settings, user;
        const char* kept;  // a node of the old user file that stays, or nullptr
    };
    // None of these counts as a failure, not even malformed XML. Names are case-sensitive, so
    // Cover and EMPTYTAGS are not found. A user file that parses and has the user root keeps its
    // other content and gains a cover, as the recent element in the last case shows; the others
    // are written anew.
    const Case cases[] = {
        {"no settings folder", false, std::nullopt, std::nullopt, nullptr},
        {"no files", true, std::nullopt, std::nullopt, nullptr},
        {"empty files", true, "", "", nullptr},
        {"malformed", true, R"(<settings><cover id1="x"><emptytags tag1="t"/>)", R"(<user><cover current1="y">)", nullptr},
        {"other roots", true, R"(<other><cover id1="x"/><emptytags tag1="t"/></other>)",
         R"(<other><cover current1="y"/></other>)", nullptr},
        {"roots without the elements", true, R"(<settings><Cover id1="x"/><EMPTYTAGS tag1="t"/></settings>)",
         R"(<user><recent current1="y"/></user>)", "user/recent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder program;
        // Without this call the program folder exists but has no settings folder. The exit then
        // has to make that folder as well, since the user file is expected in it afterwards.
        if (c.settingsFolder) MakeProgramFolder(program.path(), c.settings, c.user);
        Failures sink;
        {
            CSettings settings(program.path(), sink.hear());
            EXPECT_EQ(SettingsProbe::SlotReads(settings), std::vector<std::string>(25));
            EXPECT_EQ(SettingsProbe::EmptyTags(settings), std::vector<std::string>{});
        }
        EXPECT_EQ(sink.errors, NoErrors);
        EXPECT_EQ(CurrentsInFile(program / "settings/user.xml"), AllCurrentsEmpty);
        if (c.kept) {
            EXPECT_TRUE(FileHas(program / "settings/user.xml", c.kept));
        }
        // Both sides are optional, so a settings file that was absent has to stay absent. The exit
        // creates the user file only.
        EXPECT_EQ(ReadFile(program / "settings/settings.xml"), c.settings);
    }
}

// --- Program folders that the user may not write to ------------------------------------

TEST(SettingsWrite, AFailingWriteAtExitIsShownAndTheFileKept) {
    // The program's folder and its user file become read-only while the program runs;
    // the store cannot go elsewhere then, since it read from there.
    TempFolder scratch;
    std::string problems = RunAsUser(scratch, [&] {
        Environment xdg("XDG_CONFIG_HOME", (scratch / "config").c_str());
        const std::string program = scratch / "program";
        const std::string userXml = UserXml(R"(current1="one")");
        // The folder is made inside the step, so it belongs to the unprivileged user, who can
        // write to it when the store starts and can change its mode later. Made outside, it would
        // be read-only to that user from the beginning, which is the case of the next test.
        MakeProgramFolder(program, SettingsXml(""), userXml);
        Failures sink;
        {
            CSettings settings(program, sink.hear());
            ::chmod((program + "/settings/user.xml").c_str(), 0444);
            ::chmod((program + "/settings").c_str(), 0555);
        }
        std::string problems;
        // Exactly one failure is expected, and it comes from the destructor at the end of the
        // block above. Comparing the whole list also catches a second report or one made while
        // reading.
        if (sink.errors != std::vector<Status>{status::AccessDenied})
            problems += "failures: " + (sink.errors.empty() ? "none" : DescribeStatus(sink.errors[0])) + "\n";
        if (ReadFile(program + "/settings/user.xml") != userXml) problems += "the user file changed\n";
        if (Exists(scratch / "config")) problems += "the per-user folder was made\n";
        return problems;
    });
    EXPECT_EQ(problems, "");
}

TEST(SettingsWrite, NoWritableFolderAtAllShowsTheFailureAtExit) {
    TempFolder scratch;
    const std::string program = scratch / "program";
    const std::string userXml = UserXml(R"(current1="copied")");
    MakeProgramFolder(program, SettingsXml(""), userXml);
    // The configuration folder exists but is closed to writing, so the tessera folder cannot be
    // made in it. With the program's settings folder closed too, the exit has no place left to
    // write to.
    std::filesystem::create_directories(scratch / "config");
    ::chmod((program + "/settings").c_str(), 0555);
    ::chmod((scratch / "config").c_str(), 0555);
    std::string problems = RunAsUser(scratch, [&] {
        Environment xdg("XDG_CONFIG_HOME", (scratch / "config").c_str());
        Failures sink;
        std::string problems;
        {
            CSettings settings(program, sink.hear());
            // Having no writable place must not hinder reading: the value still comes from the
            // program's file, and the failure is reported only once, as AccessDenied.
            if (SettingsProbe::Current(settings, 1) != "copied") problems += "current1 not read from the program's file\n";
        }
        if (sink.errors != std::vector<Status>{status::AccessDenied})
            problems += "failures: " + (sink.errors.empty() ? "none" : DescribeStatus(sink.errors[0])) + "\n";
        return problems;
    });
    EXPECT_EQ(problems, "");
    EXPECT_EQ(ReadFile(program + "/settings/user.xml"), userXml);
    EXPECT_FALSE(Exists(scratch / "config/tessera"));
}

TEST(SettingsPerUser, AReadOnlyProgramFolderKeepsTheUserFileInTheConfigurationFolder) {
    enum class Protect { Nothing, Folder, File };
    struct Case {
        const char* what;
        Protect protect;     // what of the program's settings folder the user may not write
        bool ownCopy;        // the user has a copy already
        const char* read;    // current1 as read
        bool writesOwnCopy;  // else the program's file
    };
    // Either a closed folder or a closed user file is enough to send the user to their own copy.
    // If both can be written, the program's file is read and written, even though an own copy
    // exists. Without an own copy, the first run reads the program's file and writes the result to
    // the configuration folder.
    const Case cases[] = {
        {"first run: seeded from the program's file", Protect::Folder, false, "program", true},
        {"own copy", Protect::Folder, true, "own", true},
        {"read-only user file", Protect::File, true, "own", true},
        {"writable program folder: the portable copy", Protect::Nothing, true, "program", false},
    };
    // Files without a declaration are written without one; an exit adds the missing
    // current attributes, which tells a written file from one left alone.
    const std::string programUser = UserXml(R"(current1="program")");
    const std::string programWritten =
        "<user><cover current1=\"program\" current2=\"\" current3=\"\" current4=\"\" current5=\"\"/></user>\n";
    const std::string ownUser = UserXml(R"(current1="own")");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder scratch;
        const std::string program = scratch / "program";
        const std::string ownPath = scratch / "config/tessera/user.xml";
        // This runs outside the step, so the modes set below decide what the unprivileged user may
        // do. They are set explicitly in every case, which makes the outcome independent of the
        // umask.
        MakeProgramFolder(program, SettingsXml(""), programUser);
        ::chmod((program + "/settings").c_str(), c.protect == Protect::Folder ? 0555 : 0777);
        ::chmod((program + "/settings/user.xml").c_str(), c.protect == Protect::File ? 0444 : 0666);
        if (c.ownCopy) {
            std::filesystem::create_directories(scratch / "config/tessera");
            ::chmod((scratch / "config").c_str(), 0777);
            ::chmod((scratch / "config/tessera").c_str(), 0777);
            WriteFile(ownPath, ownUser);
            ::chmod(ownPath.c_str(), 0666);
        }
        std::string problems = RunAsUser(scratch, [&] {
            Environment xdg("XDG_CONFIG_HOME", (scratch / "config").c_str());
            Failures sink;
            std::string problems;
            {
                CSettings settings(program, sink.hear());
                if (SettingsProbe::Current(settings, 1) != c.read)
                    problems += "current1 read as " + SettingsProbe::Current(settings, 1) + "\n";
            }
            if (!sink.errors.empty()) problems += "failure: " + DescribeStatus(sink.errors[0]) + "\n";
            return problems;
        });
        EXPECT_EQ(problems, "");
        const std::string ownWritten =
            "<user><cover current1=\"own\" current2=\"\" current3=\"\" current4=\"\" current5=\"\"/></user>\n";
        if (c.writesOwnCopy) {
            // Both files are checked in each case: the one that should be written has all five
            // attributes, and the other still has its original text with current1 alone. An exit
            // that wrote to both places would fail here.
            EXPECT_EQ(ReadFile(program + "/settings/user.xml"), programUser);
            // A first run writes the program's file as the user's copy.
            EXPECT_EQ(ReadFile(ownPath), c.ownCopy ? ownWritten : programWritten);
        } else {
            EXPECT_EQ(ReadFile(ownPath), ownUser);
            EXPECT_EQ(ReadFile(program + "/settings/user.xml"), programWritten);
        }
        if (!c.ownCopy) {
            struct stat st {};
            EXPECT_EQ(::stat((scratch / "config/tessera").c_str(), &st), 0);
            // The mask drops the file type bits from st_mode and leaves the permissions. Only the
            // case without an own copy is checked, because there the store made the folder itself;
            // in the others the test made it with 0777.
            EXPECT_EQ(st.st_mode & 0777, 0700u) << "the per-user folder is the user's alone";
        }
    }
}

// The package's defaults stay as installed even when the one who runs the program (root,
// here) could write them: the user file at exit is always the user's own.
TEST(SettingsPerUser, AnInstalledProgramWritesOnlyTheUsersOwnFile) {
    struct Case {
        const char* what;
        bool ownCopy;
        const char* read;  // current1 as read
    };
    const Case cases[] = {{"first run: seeded from the defaults", false, "default"}, {"own copy", true, "own"}};
    const std::string defaultUser = UserXml(R"(current1="default")");
    const std::string defaultSettings = SettingsXml(R"(id1="shared")");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder prefix;
        // The bin folder gets no settings folder of its own, so the shared one is chosen. The
        // store is run without RunAsUser, so file permissions are not what keeps it from writing
        // to the shared files.
        std::filesystem::create_directories(prefix / "bin");
        const std::string shared = prefix / "share/tessera/settings";
        std::filesystem::create_directories(shared);
        WriteFile(shared + "/settings.xml", defaultSettings);
        WriteFile(shared + "/user.xml", defaultUser);
        const std::string ownPath = prefix / "config/tessera/user.xml";
        if (c.ownCopy) {
            std::filesystem::create_directories(prefix / "config/tessera");
            WriteFile(ownPath, UserXml(R"(current1="own")"));
        }
        Environment xdg("XDG_CONFIG_HOME", (prefix / "config").c_str());
        Failures sink;
        {
            CSettings settings(prefix / "bin", sink.hear());
            EXPECT_EQ(SettingsProbe::SlotReads(settings)[0], "shared");
            EXPECT_EQ(SettingsProbe::Current(settings, 1), c.read);
        }
        EXPECT_EQ(sink.errors, NoErrors);
        EXPECT_EQ(ReadFile(shared + "/user.xml"), defaultUser);
        EXPECT_EQ(ReadFile(shared + "/settings.xml"), defaultSettings);
        // A settings folder made beside the program would be more than litter: it takes precedence
        // over the shared one, so the next start would no longer find the installed defaults.
        EXPECT_FALSE(Exists(prefix / "bin/settings"));
        // On a first run the own file has to carry the value seeded from the defaults, and with an
        // own copy it keeps "own". In both cases this is the value that the store read.
        EXPECT_EQ(CurrentsInFile(ownPath)[0], std::optional<std::string>(c.read));
    }
}

}  // namespace
