#include "report/Texts.h"

#include "commands/PictureListing.h"
#include "commands/PictureType.h"
#include "report/FormatText.h"
#include "Strings.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

namespace tessera::report {
namespace {

using Kind = Event::Kind;
using Reason = Event::Reason;

std::string Sized(const char* verb, const std::string& name, std::uint64_t bytes) {
    return std::string(verb) + " \"" + name + "\": " + std::to_string(bytes) + " bytes";
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Why a picture file cannot be read, by the errno value that opening it gave.
enum class Unreadable { Missing, NotRegular, TooLarge, Other };
Unreadable UnreadableKind(int err) {
    switch (err) {
    case ENOENT: case ENOTDIR: return Unreadable::Missing;
    case EISDIR: case EINVAL: case ENXIO: case ENODEV: return Unreadable::NotRegular;
    case EFBIG: return Unreadable::TooLarge;
    default: return Unreadable::Other;
    }
}

// The system's words for an errno value; "unknown error" where none was kept.
const char* SystemReason(int err) { return err ? std::strerror(err) : "unknown error"; }

// The reason of a picture not embedded, as a dry run words it.
std::string DryUnreadableReason(int err) {
    switch (UnreadableKind(err)) {
    case Unreadable::Missing: return "it is missing";
    case Unreadable::NotRegular: return "it is not a regular file";
    case Unreadable::TooLarge: return "it is 4 GiB or larger";
    case Unreadable::Other: break;
    }
    return std::string("it cannot be read (") + SystemReason(err) + ")";
}

// The line of a picture not embedded, with its reason, as a run words it.
std::string NotEmbeddedText(const Event& event) {
    const char* name = event.name.c_str();
    switch (UnreadableKind(event.error)) {
    case Unreadable::Missing: return FormatText(text::PictureMissing, name);
    case Unreadable::NotRegular: return FormatText(text::PictureNotRegular, name);
    case Unreadable::TooLarge: return FormatText(text::PictureTooLarge, name);
    case Unreadable::Other: break;
    }
    return FormatText(text::PictureUnreadable, name, SystemReason(event.error));
}

// The status line of a picture not extracted, with its reason; empty for one passed
// over as it exists.
std::string NotExtractedText(const Event& event) {
    const char* name = event.name.c_str();
    switch (event.reason) {
    case Reason::Exists: return {};
    case Reason::Outside: return FormatText(text::PictureOutside, name);
    case Reason::FolderMissing: return FormatText(text::PictureFolderMissing, name);
    case Reason::Unwritable:
        if (event.error == EISDIR) return FormatText(text::PictureFolderAtName, name);
        if (event.error) return FormatText(text::PictureUnwritable, name, SystemReason(event.error));
        break;
    default: break;
    }
    return FormatText(text::PictureNotExtracted, name);
}

// tessera-cli's warning of a document's picture elements in a namespace, which it
// passes over unless told otherwise.
std::string NamespacedCliText(const Event& event) {
    return Quoted(event.name) + " has " + std::to_string(event.count) + " picture elements in the namespace " +
           Quoted(event.message) + "; they are not handled (see --any-namespace)";
}

// The error box of a document not saved, or none where the run has told why already
// (ServiceFailed) or nothing failed (Cancelled).
std::string NotSavedText(const Event& event) {
    const char* path = event.name.c_str();
    switch (event.reason) {
    case Reason::NotFlushed:
        return FormatText(text::SaveFailed, path, FormatText(text::PicturesNotFlushed, event.message.c_str()).c_str());
    case Reason::Cancelled:
    case Reason::ServiceFailed: return {};
    default: return FormatText(text::SaveFailed, path, event.message.c_str());
    }
}

}  // namespace

bool Fails(const Event& event) {
    switch (event.kind) {
    case Kind::PictureNotExtracted: return event.reason != Reason::Exists;
    case Kind::PictureDamaged:
    case Kind::PictureNotEmbedded:
    case Kind::DamagedPictureKept:
    case Kind::NotSaved:
    case Kind::ServiceFailed: return true;
    default: return false;
    }
}

std::string ServiceFailureText(std::int32_t code) {
    return FormatText(text::DomError, static_cast<unsigned>(code));
}

const char* StateText(Picture::State state) {
    using State = PictureEntry::State;
    switch (state) {
    case Picture::State::Present: return DescribeState(State::Present);
    case Picture::State::Missing: return DescribeState(State::Missing);
    case Picture::State::NotRegular: return DescribeState(State::NotRegular);
    case Picture::State::Damaged: return DescribeState(State::Damaged);
    }
    return "?";
}

const char* TypeText(Picture::Type type) { return PictureTypeName(type); }

std::string TypeWarning(const Picture& picture) {
    if (!ExtensionDisagrees(picture.name, picture.type)) return {};
    const char* kind = picture.kind == Picture::Kind::Image ? "image " : "binary ";
    return kind + Quoted(picture.name) + " holds " + TypeText(picture.type) + " data, not " +
           TypeText(TypeOfExtension(picture.name)) + " as its name says";
}

namespace {

// What a dry run tells of an event; nothing for an event that it words as a run does (an
// old copy, a failed save, the document services failing).
std::optional<std::vector<Line>> DryLines(const Event& event, Report::Command command) {
    const bool failed = Fails(event);
    std::vector<Line> lines;
    auto status = [&](std::string text) { lines.push_back({Line::Kind::Status, std::move(text), failed}); };
    const std::string name = Quoted(event.name);
    const std::string sized = name + ": " + std::to_string(event.bytes) + " bytes";
    const std::string verb = event.replaced ? "would replace " : "would write ";
    switch (event.kind) {
    case Kind::FolderMade: status("would make folder " + name); break;
    case Kind::PictureExtracted: status(verb + sized); break;
    case Kind::PictureDamaged: status(verb + sized + " (damaged text: only these)"); break;
    case Kind::PictureNotExtracted:
        switch (event.reason) {
        case Reason::Exists:
            // Embed passes over the pictures that have their files without a word.
            if (command == Report::Command::Extract) status("would leave " + name + ": it exists");
            break;
        case Reason::Outside: status("would not extract " + name + ": outside the document's folder"); break;
        case Reason::FolderMissing: status("would not extract " + name + ": its folder is missing"); break;
        case Reason::Unwritable:
            if (event.error != EISDIR) return std::nullopt;
            status("would not extract " + name + ": a folder stands at its name");
            break;
        default: return std::nullopt;
        }
        break;
    case Kind::PictureEmbedded: status("would read " + sized); break;
    case Kind::PictureNotEmbedded: status("would not embed " + name + ": " + DryUnreadableReason(event.error)); break;
    case Kind::NothingToEmbed: status("would embed nothing: no image element names a picture"); break;
    case Kind::OldPictureDropped: status("would drop the old binary " + name); break;
    case Kind::OldPictureKept: status("would keep the binary " + name); break;
    case Kind::DamagedPictureKept: status("would keep the binary " + name + ": damaged text"); break;
    case Kind::Saved: status("would save the document " + name); break;
    case Kind::Done:
        status((command == Report::Command::Embed ? "Would embed " : "Would extract ") + std::to_string(event.count) +
               " file(s).");
        break;
    case Kind::OldCopyLeft:
    case Kind::NamespacedPictures:
    case Kind::NotSaved:
    case Kind::ServiceFailed: return std::nullopt;
    }
    return lines;
}

}  // namespace

std::vector<Line> Teller::tell(const Event& event) {
    if (m_dryRun)
        if (std::optional<std::vector<Line>> dry = DryLines(event, m_command)) return std::move(*dry);
    const bool cli = m_front == Front::Cli;
    const bool failed = Fails(event);
    std::vector<Line> lines;
    auto add = [&](Line::Kind kind, std::string text) { lines.push_back({kind, std::move(text), failed}); };
    const char* name = event.name.c_str();
    switch (event.kind) {
    case Kind::PictureExtracted:
        if (cli && m_details) add(Line::Kind::Detail, Sized("wrote", event.name, event.bytes));
        add(Line::Kind::Status, FormatText(text::PictureExtracted, name));
        break;
    case Kind::PictureDamaged:
        if (cli && m_details) add(Line::Kind::Detail, Sized("wrote", event.name, event.bytes));
        // The window has no other place for a warning than its status line.
        add(cli ? Line::Kind::Warning : Line::Kind::Status,
            FormatText(text::PictureDamaged, name, static_cast<std::size_t>(event.bytes)));
        break;
    case Kind::PictureNotExtracted:
        if (std::string line = NotExtractedText(event); !line.empty()) add(Line::Kind::Status, std::move(line));
        break;
    case Kind::PictureEmbedded:
        if (cli && m_details) add(Line::Kind::Detail, Sized("read", event.name, event.bytes));
        break;
    case Kind::PictureNotEmbedded:
        if (cli) add(Line::Kind::Warning, NotEmbeddedText(event));
        break;
    case Kind::DamagedPictureKept:
        add(cli ? Line::Kind::Warning : Line::Kind::Status, FormatText(text::DamagedPictureKept, name));
        break;
    case Kind::OldCopyLeft:
        // The window's status line says next that the document opened, or could not be.
        add(cli ? Line::Kind::Warning : Line::Kind::Error, FormatText(text::OldCopyLeft, name));
        break;
    case Kind::NamespacedPictures:
        // The window has no option to take them: an error box tells of them.
        if (cli) add(Line::Kind::Warning, NamespacedCliText(event));
        else add(Line::Kind::Error, FormatText(text::NamespacedPictures, name, event.count, event.message.c_str()));
        break;
    case Kind::Saved:
        if (cli && m_details) m_held.push_back({Line::Kind::Detail, Sized("saved", event.name, event.bytes), false});
        break;
    case Kind::NotSaved:
        if (std::string box = NotSavedText(event); !box.empty()) add(Line::Kind::Error, std::move(box));
        add(Line::Kind::Status, text::Tr(text::NotSaved));
        break;
    case Kind::ServiceFailed: add(Line::Kind::Error, ServiceFailureText(event.status)); break;
    // What a run does on the way, which tessera's texts do not tell.
    case Kind::FolderMade:
    case Kind::OldPictureDropped:
    case Kind::OldPictureKept:
    case Kind::NothingToEmbed: break;
    case Kind::Done:
        add(Line::Kind::Status, FormatCount(m_command == Report::Command::Embed ? text::EmbeddedCount : text::ExtractedCount,
                                            event.count));
        for (Line& held : m_held) lines.push_back(std::move(held));
        m_held.clear();
        break;
    }
    return lines;
}

Texts Describe(Report::Command command, const std::vector<Event>& events) {
    Texts texts;
    Teller teller(Front::Cli, command);
    for (const Event& event : events) {
        for (Line& line : teller.tell(event)) {
            switch (line.kind) {
            case Line::Kind::Status: texts.messages.push_back(std::move(line.text)); break;
            case Line::Kind::Warning: texts.warnings.push_back(std::move(line.text)); break;
            case Line::Kind::Error: texts.errors.push_back(std::move(line.text)); break;
            case Line::Kind::Detail: break;
            }
        }
    }
    return texts;
}

}  // namespace tessera::report
