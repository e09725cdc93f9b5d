// Where picture transfer reports to: the main dialog and the command line each give one.
// The core itself never prints or shows anything.
#pragma once

#include "xml/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessera {

class StatusSink {
public:
    // Whether a status text reports work done or a picture that did not go through.
    enum class Outcome { Done, Failed };

    virtual ~StatusSink() = default;
    // Shows text in the one-line status.
    virtual void SetStatus(const std::string& text, Outcome outcome) = 0;
    // Shows text in an error box (stop icon, OK button only).
    virtual void ShowError(const std::string& text) = 0;
    // A picture named by an image element could not be read for embedding.  The status
    // line shows nothing for it; a front end may warn.
    virtual void PictureUnreadable(const std::string& name) { (void)name; }
    // A picture element's text stopped decoding before its end: its file was written
    // with only the first `bytes` bytes.  The status line shows nothing for it; a front
    // end may warn.
    virtual void PictureDamaged(const std::string& name, std::size_t bytes) {
        (void)name;
        (void)bytes;
    }
    // An old picture element that Embed would have replaced stays, because its text is
    // damaged and no file holds all of the picture.  A front end may warn.
    virtual void DamagedPictureKept(const std::string& name) { (void)name; }
    // A picture file of `bytes` bytes was written out (Extract).  A front end may tell.
    virtual void PictureWritten(const std::string& name, std::uint64_t bytes) {
        (void)name;
        (void)bytes;
    }
    // A copy of the old content of the document just loaded stands at `copy`: an in-place
    // save of it was cut short (a kill or a power loss), and the document may be
    // half-written.  A front end warns.
    virtual void OldCopyLeft(const std::string& copy) { (void)copy; }
    // A picture file of `bytes` bytes was read for embedding.  A front end may tell.
    virtual void PictureRead(const std::string& name, std::uint64_t bytes) {
        (void)name;
        (void)bytes;
    }
};

// Makes sink the receiver of every report; null for none, which makes reports go nowhere.
void SetStatusSink(StatusSink* sink);
// The registered sink, or null.
StatusSink* GetStatusSink();

// Shows text in the status line of the registered sink; does nothing without one.
void SetStatus(const std::string& text, StatusSink::Outcome outcome = StatusSink::Outcome::Done);
// Shows text in an error box of the registered sink; does nothing without one.
void ShowError(const std::string& text);
// Shows the "Unable to create XML processing object" error box with the code.
void ShowDomError(Status code);
// Tells the registered sink that a picture could not be read; nothing without one.
void ReportUnreadable(const std::string& name);
// Tells the registered sink that a picture's text is damaged; nothing without one.
void ReportDamaged(const std::string& name, std::size_t bytes);
// Tells the registered sink that a damaged picture stays in the document.
void ReportDamagedKept(const std::string& name);
// Tells the registered sink that a picture file was written; nothing without one.
void ReportWritten(const std::string& name, std::uint64_t bytes);
// Tells the registered sink of an old copy beside the loaded document; nothing without one.
void ReportOldCopy(const std::string& copy);
// Tells the registered sink that a picture file was read; nothing without one.
void ReportRead(const std::string& name, std::uint64_t bytes);

}  // namespace tessera
