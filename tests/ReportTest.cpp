// The exact texts of tessera: each event, or run of events, against the lines that
// tessera-cli prints and the window shows for it.
#include "report/Escape.h"
#include "report/Texts.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace tessera;
using Strings = std::vector<std::string>;
using Kind = Event::Kind;
using Reason = Event::Reason;

namespace {

// Fields not passed here keep the defaults of Event, and a test that needs more sets them on the
// returned event, as WithError and Namespaced do. The parameters are positional, so a reason can
// only be given after an explicit byte count, which is why the refused pictures below all pass 0.
Event Happened(Kind kind, const std::string& name, std::uint64_t bytes = 0, Reason reason = Reason::None) {
    Event event;
    event.kind = kind;
    event.name = name;
    event.bytes = bytes;
    event.reason = reason;
    return event;
}

// Takes the event by value and returns the changed copy, so it can wrap a call of Happened inside
// a table row. The errno value decides the words after the name: an unreadable picture with ENOENT
// "is missing", while the same event without a value gives "it cannot be read (unknown error)". An
// unwritable picture without one gets no reason at all, just "not extracted."
Event WithError(Event event, int error) {
    event.error = error;
    return event;
}

// This kind spreads its text over three fields: the document's path goes in name, the namespace in
// message and the number of elements in count. With "b.fb2", "urn:fb" and 12 the line reads:
// "b.fb2" has 12 picture elements in the namespace "urn:fb".
Event Namespaced(const std::string& path, const std::string& uri, int count) {
    Event event = Happened(Kind::NamespacedPictures, path);
    event.message = uri;
    event.count = count;
    return event;
}

// The path is fixed because the expected lines below spell it out. The message supplies the words
// after "Unable to save", or, for NotFlushed, those in the brackets at the end. It stays empty for
// ServiceFailed and Cancelled, which add only "XML file not saved."; the error line in the
// ServiceFailed case comes from the Failure event before it.
Event NotSaved(Reason reason, const std::string& message = "") {
    Event event = Happened(Kind::NotSaved, "/d/doc.xml", 0, reason);
    event.message = message;
    return event;
}

// The code is unsigned so that a case can write it as it is printed: 0x8007000E does not fit a
// positive 32-bit signed integer. The cast keeps the bits and makes the status negative, and the
// expected text shows those same bits as eight upper-case hex digits after "0X".
Event Failure(std::uint32_t code) {
    Event event;
    event.kind = Kind::ServiceFailed;
    event.status = static_cast<std::int32_t>(code);
    return event;
}

// Carries no command, since the Teller already knows it: a count of 3 gives "Extracted 3 file(s)."
// under Extract and would begin with "Embedded" under Embed.
Event Done(int count) {
    Event event;
    event.kind = Kind::Done;
    event.count = count;
    return event;
}

// Each line as "kind: text", "failed" marking a line of an event that did not go through.
Strings Lines(report::Front front, Report::Command command, const std::vector<Event>& events, bool dryRun = false) {
    // Indexed by the numeric value of a line's kind, so the order here must follow that enum. A
    // kind added there needs its word here too, or the lookup below would read past the end of the
    // array.
    static const char* const kinds[] = {"status", "warning", "error", "detail"};
    // One Teller hears the whole list, because what it says can depend on earlier events: the line
    // for Saved comes out only after the summary that Done brings. A new one for each call keeps a
    // case from affecting the next.
    report::Teller teller(front, command, dryRun);
    Strings lines;
    // An event may give no line, one or several; a damaged picture gives tessera-cli both a detail
    // and a warning. The result is one flat list, so a case checks the order of the lines but not
    // which event each came from.
    for (const Event& event : events)
        for (const report::Line& line : teller.tell(event))
            lines.push_back(std::string(kinds[static_cast<int>(line.kind)]) + (line.failed ? " failed: " : ": ") +
                            line.text);
    return lines;
}

}  // namespace

// The two fronts differ in kind as well as in words. No window list here holds a detail or a
// warning: what tessera-cli gives as a warning is a status or an error in the window, or is left
// out, as for a picture that could not be embedded.
TEST(Report, EachEventGivesTesserasOwnWords) {
    // Kept apart because both fronts must show this same sentence, tessera-cli as a warning and
    // the window as an error. Being a std::string, it can be joined to those labels with +.
    const std::string oldCopy = "\"/d/.doc.xml.tessera-old-1.tmp\" holds this document as it was before a save of it "
                                "was cut short; the document may be half-written.";
    // Each row is one run, its events told in order. The lists are compared whole, so an empty
    // window list is a check in itself: the window must stay silent about those events.
    const struct {
        Report::Command command;
        std::vector<Event> events;
        Strings cli, window;
    } cases[] = {
        {Report::Command::Extract, {Happened(Kind::PictureExtracted, "a.png", 3)},
         {"detail: wrote \"a.png\": 3 bytes", "status: \"a.png\" extracted."},
         {"status: \"a.png\" extracted."}},
        {Report::Command::Extract, {Happened(Kind::PictureDamaged, "p.png", 3)},
         {"detail failed: wrote \"p.png\": 3 bytes",
          "warning failed: \"p.png\" holds damaged picture text; only its first 3 bytes were written."},
         {"status failed: \"p.png\" holds damaged picture text; only its first 3 bytes were written."}},
        {Report::Command::Extract, {Happened(Kind::PictureNotExtracted, "../x.png", 0, Reason::Outside)},
         {"status failed: \"../x.png\" not extracted: outside the document's folder."},
         {"status failed: \"../x.png\" not extracted: outside the document's folder."}},
        {Report::Command::Extract,
         {Happened(Kind::PictureNotExtracted, "no/x.png", 0, Reason::FolderMissing),
          Happened(Kind::PictureNotExtracted, "ro.png", 0, Reason::Unwritable),
          Happened(Kind::PictureNotExtracted, "there.png", 0, Reason::Exists)},
         {"status failed: \"no/x.png\" not extracted: its folder is missing.", "status failed: \"ro.png\" not extracted."},
         {"status failed: \"no/x.png\" not extracted: its folder is missing.", "status failed: \"ro.png\" not extracted."}},
        // The reason of a picture not written, from the system's errno value.
        {Report::Command::Extract,
         {WithError(Happened(Kind::PictureNotExtracted, "sub", 0, Reason::Unwritable), EISDIR),
          WithError(Happened(Kind::PictureNotExtracted, "ro/x.png", 0, Reason::Unwritable), EACCES)},
         {"status failed: \"sub\" not extracted: a folder stands at its name.",
          "status failed: \"ro/x.png\" not extracted: it cannot be written (Permission denied)."},
         {"status failed: \"sub\" not extracted: a folder stands at its name.",
          "status failed: \"ro/x.png\" not extracted: it cannot be written (Permission denied)."}},
        {Report::Command::Embed,
         {WithError(Happened(Kind::PictureNotEmbedded, "a.png", 0, Reason::Unreadable), ENOENT),
          WithError(Happened(Kind::PictureNotEmbedded, "d", 0, Reason::Unreadable), EINVAL),
          WithError(Happened(Kind::PictureNotEmbedded, "huge.png", 0, Reason::Unreadable), EFBIG),
          WithError(Happened(Kind::PictureNotEmbedded, "ro.png", 0, Reason::Unreadable), EACCES)},
         {"warning failed: \"a.png\" not embedded: it is missing.",
          "warning failed: \"d\" not embedded: it is not a regular file.",
          "warning failed: \"huge.png\" not embedded: it is 4 GiB or larger.",
          "warning failed: \"ro.png\" not embedded: it cannot be read (Permission denied)."},
         {}},
        // Picture elements in a namespace: tessera-cli names its option; the window has none.
        {Report::Command::Extract, {Namespaced("b.fb2", "urn:fb", 12)},
         {"warning: \"b.fb2\" has 12 picture elements in the namespace \"urn:fb\"; they are not handled (see "
          "--any-namespace)"},
         {"error: \"b.fb2\" has 12 picture elements in the namespace \"urn:fb\"; they are not handled."}},
        {Report::Command::Extract, {Failure(0x8007000E), Done(0)},
         {"error failed: Unable to create XML processing object, error 0X8007000E", "status: Extracted 0 file(s)."},
         {"error failed: Unable to create XML processing object, error 0X8007000E", "status: Extracted 0 file(s)."}},
        {Report::Command::Embed,
         {Happened(Kind::PictureEmbedded, "a.png", 4), Happened(Kind::PictureNotEmbedded, "m.png", 0, Reason::Unreadable)},
         {"detail: read \"a.png\": 4 bytes", "warning failed: \"m.png\" not embedded: it cannot be read (unknown error)."},
         {}},
        {Report::Command::Embed, {Happened(Kind::DamagedPictureKept, "p.png")},
         {"warning failed: \"p.png\" holds damaged picture text; it stays in the document."},
         {"status failed: \"p.png\" holds damaged picture text; it stays in the document."}},
        {Report::Command::Embed, {Happened(Kind::OldCopyLeft, "/d/.doc.xml.tessera-old-1.tmp")},
         {"warning: " + oldCopy},
         {"error: " + oldCopy}},
        // tessera-cli tells the saved document's size after the summary.
        {Report::Command::Embed, {Happened(Kind::Saved, "/d/doc.xml", 120), Done(2)},
         {"status: Embedded 2 file(s).", "detail: saved \"/d/doc.xml\": 120 bytes"},
         {"status: Embedded 2 file(s)."}},
        {Report::Command::Embed, {NotSaved(Reason::Moved, "the document is no longer there")},
         {"error failed: Unable to save \"/d/doc.xml\": the document is no longer there",
          "status failed: XML file not saved."},
         {"error failed: Unable to save \"/d/doc.xml\": the document is no longer there",
          "status failed: XML file not saved."}},
        {Report::Command::Embed, {NotSaved(Reason::WriteFailed, "Permission denied")},
         {"error failed: Unable to save \"/d/doc.xml\": Permission denied", "status failed: XML file not saved."},
         {"error failed: Unable to save \"/d/doc.xml\": Permission denied", "status failed: XML file not saved."}},
        {Report::Command::Embed, {NotSaved(Reason::NotFlushed, "Input/output error")},
         {"error failed: Unable to save \"/d/doc.xml\": the pictures written out for it could not be flushed to disk "
          "(Input/output error)",
          "status failed: XML file not saved."},
         {"error failed: Unable to save \"/d/doc.xml\": the pictures written out for it could not be flushed to disk "
          "(Input/output error)",
          "status failed: XML file not saved."}},
        {Report::Command::Embed, {Failure(0x80070057), NotSaved(Reason::ServiceFailed)},
         {"error failed: Unable to create XML processing object, error 0X80070057",
          "status failed: XML file not saved."},
         {"error failed: Unable to create XML processing object, error 0X80070057",
          "status failed: XML file not saved."}},
        {Report::Command::Embed, {NotSaved(Reason::Cancelled)},
         {"status failed: XML file not saved."},
         {"status failed: XML file not saved."}},
        {Report::Command::Extract, {Done(3)}, {"status: Extracted 3 file(s)."}, {"status: Extracted 3 file(s)."}},
    };
    for (const auto& c : cases) {
        // All rows fail at the same source line, so the expected tessera-cli lines are attached to
        // tell which row it was. The checks do not stop the test, and the remaining rows still
        // run.
        SCOPED_TRACE(testing::PrintToString(c.cli));
        EXPECT_EQ(Lines(report::Front::Cli, c.command, c.events), c.cli);
        EXPECT_EQ(Lines(report::Front::Window, c.command, c.events), c.window);
    }
}

// A dry run's events tell what the run would do, each as a status line of tessera-cli's;
// a real run's words for the events that only tell what a run does on the way are none.
TEST(Report, ADryRunTellsWhatTheRunWouldDo) {
    // The flag turns "would write" into "would replace" in the dry run's text. Happened has no
    // parameter for it, so it is set afterwards.
    Event replaced = Happened(Kind::PictureExtracted, "old.png", 5);
    replaced.replaced = true;
    // Damage and replacement together: the line must say "would replace", add that only these
    // bytes are written, and be marked as failed.
    Event replacedDamaged = Happened(Kind::PictureDamaged, "p.png", 3);
    replacedDamaged.replaced = true;
    // Ten events give ten lines here. A picture whose file exists is left alone without being
    // marked as failed, while one outside the folder or without its folder is.
    const std::vector<Event> extract = {
        Happened(Kind::FolderMade, "sub"),
        Happened(Kind::PictureExtracted, "sub/a.png", 4),
        replaced,
        Happened(Kind::PictureDamaged, "d.png", 2),
        replacedDamaged,
        Happened(Kind::PictureNotExtracted, "there.png", 0, Reason::Exists),
        Happened(Kind::PictureNotExtracted, "../x.png", 0, Reason::Outside),
        Happened(Kind::PictureNotExtracted, "no/x.png", 0, Reason::FolderMissing),
        Failure(0x8007000E),
        Done(2),
    };
    // Ten events but nine lines: under Embed the picture that already exists is passed over in
    // silence, where Extract says that it would leave it. The list gathers wordings rather than
    // one believable run, so NothingToEmbed stands beside an embedded picture. The line about
    // saving gives no size and comes before the summary, unlike in a real run.
    const std::vector<Event> embed = {
        Happened(Kind::PictureExtracted, "gone.png", 6),
        Happened(Kind::PictureNotExtracted, "there.png", 0, Reason::Exists),
        Happened(Kind::NothingToEmbed, ""),
        Happened(Kind::PictureEmbedded, "a.png", 4),
        Happened(Kind::PictureNotEmbedded, "m.png", 0, Reason::Unreadable),
        Happened(Kind::OldPictureDropped, "gone.png"),
        Happened(Kind::OldPictureKept, "k.png"),
        Happened(Kind::DamagedPictureKept, "p.png"),
        Happened(Kind::Saved, "/d/doc.xml"),
        Done(1),
    };
    // One list is enough, as dry runs are checked for tessera-cli alone and the single real run
    // expects no lines from either front.
    const struct {
        Report::Command command;
        std::vector<Event> events;
        bool dryRun;
        Strings cli;
    } cases[] = {
        {Report::Command::Extract, extract, true,
         {"status: would make folder \"sub\"", "status: would write \"sub/a.png\": 4 bytes",
          "status: would replace \"old.png\": 5 bytes",
          "status failed: would write \"d.png\": 2 bytes (damaged text: only these)",
          "status failed: would replace \"p.png\": 3 bytes (damaged text: only these)",
          "status: would leave \"there.png\": it exists",
          "status failed: would not extract \"../x.png\": outside the document's folder",
          "status failed: would not extract \"no/x.png\": its folder is missing",
          "error failed: Unable to create XML processing object, error 0X8007000E", "status: Would extract 2 file(s)."}},
        {Report::Command::Embed, embed, true,
         {"status: would write \"gone.png\": 6 bytes", "status: would embed nothing: no image element names a picture",
          "status: would read \"a.png\": 4 bytes", "status failed: would not embed \"m.png\": it cannot be read (unknown error)",
          "status: would drop the old binary \"gone.png\"", "status: would keep the binary \"k.png\"",
          "status failed: would keep the binary \"p.png\": damaged text",
          "status: would save the document \"/d/doc.xml\"", "status: Would embed 1 file(s)."}},
        // The same events of a real run: no words for the folder, the old pictures and the
        // document without images.
        {Report::Command::Extract, {Happened(Kind::FolderMade, "sub"), Happened(Kind::OldPictureDropped, "a.png"),
                                    Happened(Kind::OldPictureKept, "b.png"), Happened(Kind::NothingToEmbed, "")},
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.cli));
        EXPECT_EQ(Lines(report::Front::Cli, c.command, c.events, c.dryRun), c.cli);
        // The window is held against the tessera-cli list, which works because that list is empty
        // for the real run. A real case with words in it could need a window list of its own, as
        // in the test above.
        if (!c.dryRun) {
            EXPECT_EQ(Lines(report::Front::Window, c.command, c.events), c.cli);
        }
    }
}

// A picture's state in the words of tessera-cli's listing.
TEST(Report, EachPictureStateHasItsListingWord) {
    using State = Picture::State;
    // Collecting the results as strings compares them by content, in one check. The expected list
    // needs its outer parentheses because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(Strings({report::StateText(State::Present), report::StateText(State::Missing),
                       report::StateText(State::NotRegular), report::StateText(State::Damaged)}),
              (Strings{"present", "missing", "not a regular file", "damaged text"}));
}

// Describe gives what tessera-cli prints without --verbose, each kind in order.
TEST(Report, DescribeSortsTheTextsAsTesseraCliPrintsThem) {
    // The variable does not hide the namespace of the same name: before "::" only namespaces and
    // types are looked up, so report::Describe below still compiles.
    Report report;
    report.command = Report::Command::Embed;
    // The damaged picture comes first on purpose, to show that its text is sorted by kind and not
    // left in event order. The sizes 1 and 99 must not turn up anywhere, since they belong to
    // detail lines.
    report.events = {Happened(Kind::PictureDamaged, "p.png", 3), Happened(Kind::PictureExtracted, "a.png", 1),
                     Happened(Kind::PictureEmbedded, "a.png", 1), Happened(Kind::DamagedPictureKept, "p.png"),
                     Happened(Kind::Saved, "/d/doc.xml", 99), Done(1)};
    const Texts texts = report::Describe(report.command, report.events);
    // Only two of the six events give a message. The embedded picture and the save would speak in
    // details alone, which Describe leaves out.
    EXPECT_EQ(texts.messages, (Strings{"\"a.png\" extracted.", "Embedded 1 file(s)."}));
    EXPECT_EQ(texts.warnings, (Strings{"\"p.png\" holds damaged picture text; only its first 3 bytes were written.",
                                       "\"p.png\" holds damaged picture text; it stays in the document."}));
    EXPECT_EQ(texts.errors, Strings{});
    // The text of a failed service can also be had straight from a status, without an event, and
    // must match the sentence used for ServiceFailed above.
    EXPECT_EQ(report::ServiceFailureText(static_cast<std::int32_t>(0x80004005)), "Unable to create XML processing object, error 0X80004005");
}

// Every text that tessera-cli and the Python module show stays on one line and cannot act
// on a terminal, whatever bytes its names hold; UTF-8 and other bytes pass as they are.
TEST(Report, ControlCharactersAreEscaped) {
    // A backslash is doubled so that an escape can be told from the same characters in a name.
    // Newline, tab and return get short forms; other control bytes become \x and two hex digits.
    // The pair c2 9b is a control character in UTF-8 and has both bytes escaped, while c2 a0, a
    // lone c2 and the invalid ff 80 pass. The text with a NUL is given its length, 8, since it
    // would otherwise end after "n".
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain \xc3\xa9.png", "plain \xc3\xa9.png"},
        {"a\\b", "a\\\\b"},
        {"l\nt\tr\r", "l\\nt\\tr\\r"},
        {std::string("n\0e\x1b[2J\x7f", 8), "n\\x00e\\x1b[2J\\x7f"},
        {"c1 \xc2\x9b; nbsp \xc2\xa0; lone \xc2", "c1 \\xc2\\x9b; nbsp \xc2\xa0; lone \xc2"},
        {"bad \xff\x80", "bad \xff\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(report::EscapeControls(c.text), c.shown) << c.shown;
}
