// The progress line of a run on a terminal: one line on standard error that tells the
// document, its pictures and bytes done of their total and the rate, rewritten as the
// run goes and cleared at its end.  Lines that the run prints meanwhile are printed
// between a clearing and a redrawing of it, so that none is garbled.
#pragma once

#include "tessera/tessera.h"

#include <chrono>
#include <cstdio>
#include <string>

class CliProgress {
public:
    enum class Mode {
        Auto,    // once a run has gone on for about a second
        Always,  // from the start of each run (--progress)
        Never,   // --no-progress
    };
    // Shows nothing unless err is a terminal.
    explicit CliProgress(Mode mode, std::FILE* err = stderr);
    // Whether the line may ever show: not with --no-progress, nor off a terminal.
    bool mayShow() const { return m_terminal; }

    // A run on document (its name as given) begins.
    void Begin(const std::string& document);
    // How far the run has come: draws the line once it is due.
    void Update(const tessera::Progress& progress);
    // The run has ended: the line goes.
    void End();

    // Around a line that the run prints to a stream that shows on the same terminal: the
    // progress line is cleared before it and drawn again after it.
    void Hide();
    void Show();

private:
    // Makes the line anew and puts it up.
    void Draw();
    // Puts line up in place of what the terminal's last line holds.
    void Put(const std::string& line);
    void Clear();

    using Clock = std::chrono::steady_clock;
    Mode m_mode;
    std::FILE* m_err;
    bool m_terminal = false;
    Clock::duration m_after;            // how long a run goes before the line shows (Auto)
    Clock::time_point m_firstBegin{};   // when the first run began: a batch counts as one run
    Clock::time_point m_begin{};        // when this run began, for the rate
    std::string m_document;
    std::string m_line;                 // the line as last drawn
    tessera::Progress m_progress;
    bool m_running = false;
    bool m_shown = false;               // the line stands on the terminal now
    bool m_hidden = false;              // it was cleared for a line, to be drawn again after it
};

// The line for a run on document that has come so far after `seconds`, at most `columns`
// wide (0: any width): "doc.xml: 3 of 10 pictures, 1.2 MB of 4.0 MB, 2.5 MB/s".  A long
// name loses its beginning first.
std::string ProgressLine(const std::string& document, const tessera::Progress& progress, double seconds,
                         std::size_t columns);
