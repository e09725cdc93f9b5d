// Fixtures shared by the test suites: scratch folders, files, a log of a run's events and
// running a step as a user without root rights.
#pragma once

#include "commands/RunContext.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::test {

// A new folder under the system's temporary folder, removed with its contents at the
// end.  World-writable, so that a step run by RunUnprivileged can work in it.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::string& path() const { return m_path; }
    // The path of name inside the folder.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, std::string_view bytes);
// A binary element named name that holds the picture text of bytes.
std::string PictureElement(const std::string& name, const std::string& bytes);
// utf8 written in the encoding (iconv's name); throws when it cannot be.
std::string Recode(const std::string& utf8, const char* encoding);
// Random-looking bytes, the same for the same key: a picture whose text is long and varied.
std::string PictureOf(unsigned key, std::size_t size);
// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
bool Exists(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path);

// An event in short, for comparing runs: "extracted a.png", "damaged p.png 3",
// "not extracted dir: unwritable", "embedded a.png", "not embedded x.png", "kept p.png",
// "old copy PATH", "saved", "not saved (write failed): Permission denied",
// "service failed 0x8007000E", "done 3".  With bytes, the bytes of a picture extracted or
// embedded follow its name.
std::string Brief(const Event& event, bool bytes = false);
// Checks a run's progress as told: at least once, the same totals every time, never going
// back, and ending at the totals.
void ExpectProgressGrowsTo(const std::vector<Progress>& told, std::uint64_t bytes, int pictures);

// The events of the runs that it is given to, in order.
class EventLog {
public:
    // A run that tells its progress to progress and stops once *cancel is true.
    explicit EventLog(RunContext::ProgressFn progress = {}, const std::atomic<bool>* cancel = nullptr)
        : m_run([this](const Event& event) { events.push_back(event); }, std::move(progress), cancel) {}
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // The run whose events come here.
    RunContext& run() { return m_run; }
    // Every event, in short; of the kinds given only, when any are.
    std::vector<std::string> brief(std::initializer_list<Event::Kind> kinds = {}) const;
    // Whether an event of the kind came.
    bool has(Event::Kind kind) const;

    std::vector<Event> events;

private:
    RunContext m_run;
};

// Runs step in a child process as the user nobody when the tests run as root (as they do
// in CI), so that permissions are enforced; as another user it runs as that user.  Gives
// the step's result, or -1 when the child did not end normally.
int RunUnprivileged(const std::function<int()>& step);

}  // namespace tessera::test

#include "xml/XmlReading.h"

namespace tessera {
class XmlDocument;
}

namespace tessera::test {

// The document in the file at path, read with options; throws when it cannot be made or
// does not load.
std::unique_ptr<XmlDocument> LoadDocument(const std::string& path, const ReadOptions& options = {});

// Opens the document at from (read with options) and saves it to to: the bytes written,
// or nothing (and the reason in why) when it does not open or does not save.
std::optional<std::string> SaveAgain(const std::string& from, const std::string& to, std::string& why,
                                     const ReadOptions& options = {});

// A document in a scratch folder, loaded and ready for the commands.
class DocumentFixture {
public:
    // Writes content as doc.xml in the folder and loads it with options.
    explicit DocumentFixture(const std::string& content, const ReadOptions& options = {});
    ~DocumentFixture();
    XmlDocument& doc() { return *m_doc; }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return folder / name; }
    // The document as it stands in memory, serialised.
    std::string InMemory();

    TempFolder folder;

private:
    std::unique_ptr<XmlDocument> m_doc;
    std::string m_path;
};

}  // namespace tessera::test
