#include "AppStatusSink.h"

#include "PictureDlg.h"
#include "Shell.h"

void CAppStatusSink::SetStatus(const std::string& text, Outcome) {
    if (g_statusDialog) g_statusDialog->SetStatusText(text);
}

void CAppStatusSink::ShowError(const std::string& text) { GetShell().ErrorBox(text); }
