// The two ways of reading a document, compared on any document: it is read once on the
// lifted road (small runs lifted too) and once on the plain road, each in a scratch root
// of its own, and the two must agree in all that shows: whether it loaded and why not,
// the text of every picture element and of the whole tree, what saving writes or why it
// fails, and the files, reports and count of an extraction that overwrites.  Nothing
// outside either document's folder may change.
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "commands/Extract.h"
#include "FuzzSupport.h"
#include "commands/PictureNames.h"
#include "commands/RunContext.h"
#include "xml/XmlDocument.h"
#include "xml/XmlReading.h"

namespace fs = std::filesystem;
using namespace tessera;

namespace {

// One event that extraction gives, as one line.
std::string Line(const Event& event) {
    return "kind " + std::to_string(static_cast<int>(event.kind)) + " reason " +
           std::to_string(static_cast<int>(event.reason)) + " status " + std::to_string(event.status) + " count " +
           std::to_string(event.count) + ": " + event.name + " of " + std::to_string(event.bytes);
}

// All that one road gives for the document.
struct Reading {
    Status loadStatus = status::Ok;
    bool loaded = false;
    std::string loadError;
    std::size_t outsideTexts = 0;
    Status selectStatus = status::Ok;
    std::vector<std::string> pictures;  // element name, text status and text of each
    std::string treeText;
    Status saveStatus = status::Ok;
    std::string saveError;
    std::optional<std::string> saved;  // the saved file's bytes; none when there is no file
    int extracted = 0;
    std::vector<std::string> reports;
    std::map<std::string, std::string> folder;  // what the folder holds afterwards, by name
};

// Each entry below folder, links not followed: its kind and what it holds or names.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.lexically_relative(folder).string();
        std::error_code typeEc;
        const fs::file_type type = it->symlink_status(typeEc).type();
        if (type == fs::file_type::regular)
            entries[name] = "file " + fuzz::Content(path.string()).value_or("(unreadable)");
        else if (type == fs::file_type::symlink)
            entries[name] = "link " + fs::read_symlink(path, typeEc).string();
        else if (type == fs::file_type::directory)
            entries[name] = "folder";
        else
            entries[name] = "other";
    }
    if (ec) entries["(walk)"] = ec.message();
    return entries;
}

void ReadPictures(const XmlDocument& doc, Reading& reading) {
    const Result<XmlNodeList> list = doc.selectNodes(names::BinarySelection);
    long length = 0;
    reading.selectStatus = list.status();
    if (reading.selectStatus == status::Ok) {
        const Result<long> counted = list.value().length();
        reading.selectStatus = counted.status();
        length = counted.value();
    }
    for (long i = 0; i < length; ++i) {
        const XmlNode node = Untested(list.value().item(i));
        const Result<std::string> text = node.text();
        reading.pictures.push_back(node.name() + " " + std::to_string(text.status().code()) + " " + text.value());
    }
    const Result<XmlNode> root = doc.documentElement();
    if (root.status() == status::Ok) reading.treeText = Untested(root.value().text());
}

// Loads the document of scratch on road, then saves it beside itself and extracts it
// into its folder.
Reading Read(ReadRoad road, const fuzz::Scratch& scratch) {
    Reading reading;
    ReadOptions options = fuzz::SmallRuns();
    options.road = road;
    const std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create());
    const Result<bool> load = doc->load(scratch.document(), options);
    reading.loadStatus = load.status();
    reading.loaded = load.value();
    reading.loadError = doc->lastError();
    reading.outsideTexts = OutsideTextCount(*doc);
    if (!reading.loaded) return reading;
    ReadPictures(*doc, reading);

    const std::string target = scratch.folder() + "/saved.xml";
    reading.saveStatus = doc->save(target);
    reading.saveError = doc->lastError();
    reading.saved = fuzz::Content(target);

    RunContext run([&reading](const Event& event) { reading.reports.push_back(Line(event)); });
    reading.extracted = ExtractPictures(*doc, scratch.folder(), run, true);
    reading.folder = Snapshot(scratch.folder());
    return reading;
}

std::string Clip(const std::string& text) { return text.size() <= 160 ? text : text.substr(0, 160) + "..."; }

template <typename T>
void Agree(const T& lifted, const T& plain, const char* what, std::string_view input) {
    if (!(lifted == plain)) fuzz::Fail(std::string("the roads differ in ") + what, input);
}

void Agree(const std::string& lifted, const std::string& plain, const char* what, std::string_view input) {
    if (lifted != plain)
        fuzz::Fail(std::string("the roads differ in ") + what + ": lifted \"" + Clip(lifted) + "\", plain \"" +
                       Clip(plain) + "\"",
                   input);
}

void Compare(const Reading& lifted, const Reading& plain, std::string_view input) {
    Agree(lifted.loadStatus, plain.loadStatus, "the status of loading", input);
    Agree(lifted.loaded, plain.loaded, "whether the document loads", input);
    Agree(lifted.loadError, plain.loadError, "the reason of loading", input);
    if (plain.outsideTexts != 0) fuzz::Fail("the plain road holds texts outside the tree", input);
    if (!plain.loaded) return;
    Agree(lifted.selectStatus, plain.selectStatus, "selecting the picture elements", input);
    Agree(lifted.pictures.size(), plain.pictures.size(), "the number of picture elements", input);
    for (std::size_t i = 0; i < plain.pictures.size(); ++i)
        Agree(lifted.pictures[i], plain.pictures[i], "a picture element's text", input);
    Agree(lifted.treeText, plain.treeText, "the text of the tree", input);
    Agree(lifted.saveStatus, plain.saveStatus, "the status of saving", input);
    Agree(lifted.saveError, plain.saveError, "the reason of saving", input);
    Agree(lifted.saved.has_value(), plain.saved.has_value(), "whether saving leaves a file", input);
    if (plain.saved) Agree(*lifted.saved, *plain.saved, "the saved bytes", input);
    Agree(lifted.extracted, plain.extracted, "the number of pictures extracted", input);
    Agree(lifted.reports.size(), plain.reports.size(), "the number of extraction reports", input);
    for (std::size_t i = 0; i < plain.reports.size(); ++i)
        Agree(lifted.reports[i], plain.reports[i], "an extraction report", input);
    for (const auto& [name, entry] : plain.folder) {
        auto found = lifted.folder.find(name);
        if (found == lifted.folder.end()) fuzz::Fail("only the plain road leaves \"" + name + "\"", input);
        Agree(found->second, entry, "an extracted file", input);
    }
    for (const auto& [name, entry] : lifted.folder)
        if (!plain.folder.count(name)) fuzz::Fail("only the lifted road leaves \"" + name + "\"", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view input = fuzz::StartedInput(data, size);
    const fuzz::Scratch& liftedScratch = fuzz::Scratch::Get();
    const fuzz::Scratch& plainScratch = fuzz::Scratch::Twin();
    for (const fuzz::Scratch* scratch : {&liftedScratch, &plainScratch}) scratch->WriteDocument(input);
    const Reading lifted = Read(ReadRoad::Lifted, liftedScratch);
    const Reading plain = Read(ReadRoad::Plain, plainScratch);
    Compare(lifted, plain, input);
    for (const fuzz::Scratch* scratch : {&liftedScratch, &plainScratch}) {
        scratch->CheckNothingOutside(input);
        scratch->Reset();
    }
    return 0;
}
