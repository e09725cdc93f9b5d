// Where the desktop program's reports go: status texts to the main dialog's status line
// while it exists, error boxes through the shell.  The application owns the one sink for
// the whole run, so that reports made after the dialog closed still find it.
#pragma once

#include "commands/StatusSink.h"

class CAppStatusSink : public tessera::StatusSink {
public:
    // Shows text in the status line of g_statusDialog; nothing while it is null.
    void SetStatus(const std::string& text, Outcome outcome) override;
    // Shows text in an error box.
    void ShowError(const std::string& text) override;
    // Shows in the status line that the picture's text was damaged and how much of it
    // was written, since the window has no other place for a warning.
    void PictureDamaged(const std::string& name, std::size_t bytes) override;
    // The same for a damaged picture that stays in the document.
    void DamagedPictureKept(const std::string& name) override;
    // Shows in an error box that an old copy stands beside the document: the status line
    // says next that the document opened, or that it could not be.
    void OldCopyLeft(const std::string& copy) override;
};
