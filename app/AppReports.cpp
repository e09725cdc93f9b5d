#include "AppReports.h"

#include "Shell.h"

#include <memory>

StatusTarget* g_statusDialog = nullptr;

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

void ShowServiceFailure(std::int32_t code) { GetShell().ErrorBox(tessera::report::ServiceFailureText(code)); }

std::function<void(const tessera::Event&)> WindowEvents(tessera::Report::Command command) {
    // One teller for the whole run: it holds what a later event tells with an earlier one.
    auto teller = std::make_shared<tessera::report::Teller>(tessera::report::Front::Window, command);
    return [teller](const tessera::Event& event) { ShowLines(teller->tell(event)); };
}
