// The command line's output: status texts to standard output, one per line; errors and
// warnings to standard error.  Remembers whether anything failed.  Quiet, it shows only
// what failed; verbose, it also tells each file read or written.
#pragma once

#include "report/Texts.h"

class CliProgress;

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CliSink {
public:
    enum class Verbosity { Quiet, Normal, Verbose };
    // Whether a status text reports work done or something that did not go through.
    enum class Outcome { Done, Failed };

    explicit CliSink(std::FILE* out = stdout, std::FILE* err = stderr) : m_out(out), m_err(err) {}

    void setVerbosity(Verbosity verbosity) { m_verbosity = verbosity; }
    bool verbose() const { return m_verbosity == Verbosity::Verbose; }
    bool quiet() const { return m_verbosity == Verbosity::Quiet; }
    // The progress line that each line printed from now on makes way for (none: nullptr).
    void setProgress(CliProgress* progress);
    CliProgress* progress() const { return m_progress; }
    // Status texts go to standard error from now on, as standard output carries a document.
    void StatusToError() { m_out = m_err; }

    // A status line: shown unless quiet, and always when it tells a failure.
    void SetStatus(const std::string& text, Outcome outcome);
    // An error, which makes the run fail.
    void ShowError(const std::string& text);
    // The lines of one event, each where tessera-cli shows it (report::Line::Kind); a
    // warning that does not fail (an old copy beside the document) leaves the run as it is.
    void Show(const std::vector<tessera::report::Line>& lines);
    // Prints an error of the command line itself, escaped, prefixed with the program's name.
    void Error(const std::string& text);
    // Prints text as one line of the output, escaped; a failed write is remembered.
    void Line(const std::string& text);
    // The line that names a document before its texts: printed at once, or when quiet
    // before the first text of the document that is shown at all (on its stream).
    void Header(const std::string& text);
    // A line that reports work done: left out when quiet.
    void Info(const std::string& text);
    // Prints text, which holds no control character, as one line of the output unchanged.
    void RawLine(const std::string& text);
    // Starts the records of one JSON array: from now on each line that Record prints,
    // or that CopyOut copies, is one element, and a comma comes before each but the first.
    void BeginRecords();
    // Ends the records; lines are lines again.
    void EndRecords() { m_records = false; }
    // Prints one record (text holds no control character) as a line of the output.
    void Record(const std::string& text);
    // Makes this the sink of a worker process, whose output its parent copies out: records
    // are printed bare, and the parent separates them as it copies them.
    // A worker shows no progress line: its standard error is read only once it is done.
    void BecomeWorker() {
        m_worker = true;
        m_progress = nullptr;
    }
    // Copies output made elsewhere (already escaped) to standard output or error; among
    // records, each whole line of bytes is a record.
    void CopyOut(const std::string& bytes);
    void CopyErr(const std::string& bytes);
    // Flushes the output; gives 0 when all of it was written, else the errno of the
    // first write that failed (EIO when only the stream knows that one did).
    int FinishOutput();
    // Takes note of a write that failed on standard output without the sink (CLI11's help
    // and version), while errno still tells why.
    void NoteStreamError();

    // Whether a picture, a save or a document service failed since the last reset.
    bool failed() const { return m_failed; }
    // Marks the run as failed where nothing printed tells it (a damaged picture in JSON).
    void markFailed() { m_failed = true; }
    void resetFailed() { m_failed = false; }

private:
    // Prints a warning, escaped, and marks the run as failed when it fails.
    void Warn(const std::string& text, bool fails = true);
    // Prints a header still waiting for a text of its document, on stream.
    void FlushHeader(std::FILE* stream);
    // Makes way for a line on stream: clears the progress line, when it shows there too,
    // for as long as it exists.
    class MakeWay;
    // Writes bytes to the output and remembers the first failure.
    void WriteOut(const char* bytes, std::size_t n);

    std::FILE* m_out;
    std::FILE* m_err;
    CliProgress* m_progress = nullptr;
    bool m_outOnTerminal = false;  // standard output shows where the progress line does
    Verbosity m_verbosity = Verbosity::Normal;
    std::string m_header;  // a quiet run's header that waits for a text
    bool m_failed = false;
    bool m_records = false;      // lines are the records of one JSON array
    bool m_worker = false;       // records go out bare, for the parent to separate
    std::size_t m_recorded = 0;  // records printed since BeginRecords
    int m_outputError = 0;
};
