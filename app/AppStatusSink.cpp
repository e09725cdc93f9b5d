#include "AppStatusSink.h"

#include "FormatText.h"
#include "PictureDlg.h"
#include "Shell.h"

void CAppStatusSink::SetStatus(const std::string& text, Outcome) {
    if (g_statusDialog) g_statusDialog->SetStatusText(text);
}

void CAppStatusSink::ShowError(const std::string& text) { GetShell().ErrorBox(text); }

void CAppStatusSink::PictureDamaged(const std::string& name, std::size_t bytes) {
    SetStatus(tessera::FormatText("\"%s\" holds damaged picture text; only its first %zu bytes were written.",
                                  name.c_str(), bytes),
              Outcome::Failed);
}
