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

bool Warns(const tessera::Event& event) {
    using Kind = tessera::Event::Kind;
    if (event.kind == Kind::OldCopyLeft) return true;
    if (event.kind == Kind::NotSaved && event.reason == tessera::Event::Reason::Cancelled) return false;
    return tessera::report::Fails(event);
}

std::function<void(const tessera::Event&)> WindowEvents(tessera::Report::Command command, RunLines& log) {
    using tessera::report::Front;
    using tessera::report::Teller;
    auto shown = std::make_shared<Teller>(Front::Window, command);
    // tessera-cli's words give the window's texts and also the warnings it shows nowhere.
    auto kept = std::make_shared<Teller>(Front::Cli, command);
    kept->tellDetails(false);
    return [shown, kept, &log](const tessera::Event& event) {
        const bool warns = Warns(event);
        for (tessera::report::Line& line : kept->tell(event)) {
            line.failed = warns;  // marked in the view as the count in the status line counts it
            log.lines.push_back(std::move(line));
        }
        if (warns) ++log.warnings;
        ShowLines(shown->tell(event));
    };
}
