// How the window shows what the commands tell: status texts in the main dialog's status
// line while it exists, errors in error boxes through the shell, in the words of the
// report layer (report/Texts.h) and so in the user's language.
#pragma once

#include "report/Texts.h"
#include "tessera/tessera.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Where status texts go: the main dialog's status line, while that dialog exists.
class StatusTarget {
public:
    virtual void SetStatusText(const std::string& text) = 0;

protected:
    ~StatusTarget() = default;
};
// The main dialog while it exists (it registers itself), else null.
extern StatusTarget* g_statusDialog;

// Shows text in the status line of g_statusDialog; nothing while it is null.
void ShowStatus(const std::string& text);
// Shows each line as the window does: a status in the status line, an error in a box.
void ShowLines(const std::vector<tessera::report::Line>& lines);
// Shows the error box of a failure of the document services, by its status code.
void ShowServiceFailure(std::int32_t code);

// The event callback of one run of a command (or of an opening): each event is shown, as
// it comes, in the window's words for that command.
std::function<void(const tessera::Event&)> WindowEvents(
    tessera::Report::Command command = tessera::Report::Command::Extract);

// Every line that one run told, in order, for the details view: the status texts, and
// the warnings that the status line has no room for (as tessera-cli words them).
struct RunLines {
    std::vector<tessera::report::Line> lines;
    int warnings = 0;  // the events that warned or failed; a cancel is neither
};
// As WindowEvents, and each event's lines are also added to log, which must outlive the
// callback.
std::function<void(const tessera::Event&)> WindowEvents(tessera::Report::Command command, RunLines& log);
// Whether an event is one that the user must hear of: a failure (not a cancel) or a
// warning such as an old copy left beside the document.
bool Warns(const tessera::Event& event);
