// tessera's own words for what the commands tell: each event as the lines that
// tessera-cli prints and the window shows.  Texts of res/Strings.h go through the
// translator that a front end installs (res/Translate.h), so the window speaks its
// language; tessera-cli installs none and speaks English.
#pragma once

#include "tessera/tessera.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessera::report {

// Who shows the texts.  They differ in where a picture's warning goes.
enum class Front {
    Cli,     // status lines on standard output; warnings and errors on standard error
    Window,  // the status line, which also shows the warnings of damaged pictures, and error boxes
};

// One text that an event gives, and where it goes.
struct Line {
    enum class Kind {
        Status,   // the status line; tessera-cli's standard output
        Warning,  // tessera-cli's warning on standard error (the window gives none)
        Error,    // an error box; tessera-cli's standard error
        Detail,   // tessera-cli --verbose only: a file written or read, the document saved, with its size
    };
    Kind kind = Kind::Status;
    std::string text;
    bool failed = false;  // its event tells something that did not go through (Fails)
};

// Turns the events of one run, in their order, into lines.
class Teller {
public:
    // command: whose summary a Done event tells.  dryRun: the events are a dry run's, told
    // as what the run would do ("would write "a.png": 3 bytes", "Would extract 1
    // file(s)."), each as a status line, in tessera-cli's English whatever the front.
    explicit Teller(Front front, Report::Command command = Report::Command::Extract, bool dryRun = false)
        : m_front(front), m_command(command), m_dryRun(dryRun) {}
    std::vector<Line> tell(const Event& event);
    // Whether Detail lines are made (the default); a front that shows none says so, and
    // a run of many pictures words none.
    void tellDetails(bool details) { m_details = details; }

private:
    Front m_front;
    Report::Command m_command;
    bool m_dryRun;
    bool m_details = true;
    std::vector<Line> m_held;  // the saved document's size, told after the summary
};

// Whether an event tells something that did not go through, which makes tessera-cli's
// exit status 1: a picture not extracted (but for one passed over as it exists), damaged,
// not embedded or kept damaged, a document not saved, the document services failing.
bool Fails(const Event& event);

// The error box of a failure of the document services.
std::string ServiceFailureText(std::int32_t code);

// A picture's state in tessera-cli's listing and its JSON: "present", "missing", "not a
// regular file" or "damaged text".
const char* StateText(Picture::State state);

// A picture type's usual name, as people write it: "PNG", "JPEG", "GIF", "WebP", "BMP",
// "TIFF", "SVG", "ICO", "AVIF", or "unknown".
const char* TypeText(Picture::Type type);

// tessera-cli's warning of a listed picture whose name's extension promises another type
// than its bytes hold ("image "a.png" holds JPEG data, not PNG as its name says"); empty
// where they agree, where its type is unknown or where its name has no extension of a
// known type.
std::string TypeWarning(const Picture& picture);

// The texts of a run's events as tessera-cli prints them without --verbose, without its
// "tessera-cli: " and "tessera-cli: warning: " and without escaping.
Texts Describe(Report::Command command, const std::vector<Event>& events);

}  // namespace tessera::report
