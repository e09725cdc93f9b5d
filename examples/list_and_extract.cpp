// Lists the pictures of a document, then extracts the ones it stores beside it, with
// libtessera.
//   list_and_extract DOCUMENT
#include <tessera/tessera.h>

#include <iostream>
#include <string>

namespace {

// Builds the text for one picture, such as: image "a.png": 120 bytes.
std::string Line(const tessera::Picture& picture) {
    using State = tessera::Picture::State;
    std::string line = picture.kind == tessera::Picture::Kind::Image ? "image" : "binary";
    line += " \"" + picture.name + "\": ";
    if (picture.state == State::Missing) return line + "missing";
    if (picture.state == State::NotRegular) return line + "not a regular file";
    // The size is read only here, after the missing and not-regular states have returned; a
    // damaged picture still needs one.
    line += std::to_string(*picture.size) + " bytes";
    if (picture.state == State::Damaged) line += " (damaged text)";
    return line;
}

}  // namespace

// Lists first and extracts second, so the listing shows the document as it was opened. Exit status
// 2 means wrong usage or a document that did not open; otherwise the extraction's report decides.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: list_and_extract DOCUMENT\n";
        return 2;
    }
    tessera::Opened opened = tessera::Document::Open(argv[1], [](const tessera::Event& event) {
        // Other kinds of event are passed over without a word.
        if (event.kind == tessera::Event::Kind::OldCopyLeft)
            std::cerr << "a save was cut short; the old content is in " << event.name << '\n';
    });
    if (!opened) {
        std::cerr << opened.error.message << '\n';
        return 2;
    }
    tessera::Document& document = opened.document();
    for (const tessera::Picture& picture : document.pictures()) std::cout << Line(picture) << '\n';

    tessera::ExtractOptions options;
    options.parents = true;  // make the folders that picture names ask for
    const tessera::Report report = document.extract(options);
    // Describe turns the report into finished texts, which the loops below only hand out: messages
    // to standard output, warnings and errors to standard error, so a redirected listing stays
    // free of them.
    const tessera::Texts texts = tessera::Describe(report);
    for (const std::string& line : texts.messages) std::cout << line << '\n';
    for (const std::string& line : texts.warnings) std::cerr << line << '\n';
    for (const std::string& line : texts.errors) std::cerr << line << '\n';
    return report.exitStatus;
}
