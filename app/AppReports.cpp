#include "AppReports.h"

#include "PictureDlg.h"
#include "Shell.h"

void ShowStatus(const std::string& text) {
    if (g_statusDialog) g_statusDialog->SetStatusText(text);
}

void ShowLines(const std::vector<tessera::report::Line>& lines) {
    using Kind = tessera::report::Line::Kind;
    for (const tessera::report::Line& line : lines) {
        if (line.kind == Kind::Status) ShowStatus(line.text);
        else if (line.kind == Kind::Error) GetShell().ErrorBox(line.text);
    }
}

void ShowServiceFailure(tessera::Status code) { GetShell().ErrorBox(tessera::report::ServiceFailureText(code.code())); }
