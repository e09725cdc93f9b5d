/*
 * Sends reports to the status line through g_statusDialog or to an error box through the shell;
 * the picture and old-copy reports are formatted first, then passed to SetStatus or ShowError.
 */
#include "AppStatusSink.h"

#include "commands/FormatText.h"
#include "PictureDlg.h"
#include "Shell.h"
#include "Strings.h"

// The outcome is ignored: the text is shown alike for each.
void CAppStatusSink::SetStatus(const std::string& text, Outcome) {
    if (g_statusDialog) g_statusDialog->SetStatusText(text);
}

void CAppStatusSink::ShowError(const std::string& text) { GetShell().ErrorBox(text); }

void CAppStatusSink::PictureDamaged(const std::string& name, std::size_t bytes) {
    SetStatus(tessera::FormatText(tessera::text::PictureDamaged, name.c_str(), bytes), Outcome::Failed);
}

void CAppStatusSink::DamagedPictureKept(const std::string& name) {
    SetStatus(tessera::FormatText(tessera::text::DamagedPictureKept, name.c_str()), Outcome::Failed);
}

void CAppStatusSink::OldCopyLeft(const std::string& copy) {
    ShowError(tessera::FormatText(tessera::text::OldCopyLeft, copy.c_str()));
}
