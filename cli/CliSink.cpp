/*
 * Formats and writes the command line's output and remembers the first write error and whether
 * anything failed. Text for standard output ends in WriteOut, mostly by way of RawLine, which
 * first lets out a header held back in quiet mode. Warnings and errors go to m_err after the same
 * header step. Each print takes the progress line off the terminal while it writes, and
 * FinishOutput gives the first write error at the end.
 */
#include "CliSink.h"

#include "CliProgress.h"
#include "report/Escape.h"

#include <cerrno>
#include <unistd.h>

using tessera::report::EscapeControls;

// The destructor redraws the line, so every way out of a printing method brings it back. Two of
// these must not overlap: the inner one's Show would redraw the progress line before the outer one
// has printed.
class CliSink::MakeWay {
public:
    // After StatusToError m_out equals m_err, so the first test also covers status texts sent
    // there.
    MakeWay(const CliSink& sink, std::FILE* stream)
        : m_progress(stream == sink.m_err || sink.m_outOnTerminal ? sink.m_progress : nullptr) {
        if (m_progress) m_progress->Hide();
    }
    MakeWay(const MakeWay&) = delete;
    MakeWay& operator=(const MakeWay&) = delete;
    ~MakeWay() {
        if (m_progress) m_progress->Show();
    }

private:
    CliProgress* m_progress;
};

void CliSink::setProgress(CliProgress* progress) {
    m_progress = progress;
    m_outOnTerminal = ::isatty(::fileno(m_out));
}

void CliSink::SetStatus(const std::string& text, Outcome outcome) {
    if (outcome == Outcome::Failed) m_failed = true;
    if (outcome == Outcome::Failed || m_verbosity != Verbosity::Quiet) Line(text);
}

void CliSink::Info(const std::string& text) {
    if (m_verbosity != Verbosity::Quiet) Line(text);
}

void CliSink::Line(const std::string& text) { RawLine(EscapeControls(text)); }

void CliSink::RawLine(const std::string& text) {
    FlushHeader(m_out);
    WriteOut((text + "\n").data(), text.size() + 1);
}

void CliSink::WriteOut(const char* bytes, std::size_t n) {
    const MakeWay way(*this, m_out);
    const bool written = std::fwrite(bytes, 1, n, m_out) == n;
    // Each line shows as it goes, also through a pipe, and a full disk or a closed pipe
    // is seen at the line that met it, while its errno still tells why.
    if ((!written || std::fflush(m_out) != 0) && m_outputError == 0) m_outputError = errno ? errno : EIO;
}

void CliSink::Header(const std::string& text) {
    // A header that no text has claimed is dropped here, so a quiet document with nothing to show
    // leaves no line.
    m_header.clear();
    if (m_verbosity == Verbosity::Quiet) m_header = EscapeControls(text);
    else Line(text);
}

void CliSink::FlushHeader(std::FILE* stream) {
    if (m_header.empty()) return;
    const std::string header = std::move(m_header);
    // A moved-from string has no specified content; clearing it makes sure that the header prints
    // only once.
    m_header.clear();
    if (stream == m_out) {
        WriteOut((header + "\n").data(), header.size() + 1);
        return;
    }
    const MakeWay way(*this, stream);
    std::fprintf(stream, "%s\n", header.c_str());
}

void CliSink::BeginRecords() {
    m_records = true;
    m_recorded = 0;
}

void CliSink::Record(const std::string& text) {
    // A worker cannot know whether a record came before its own: its parent decides.
    RawLine((m_worker || m_recorded++ == 0 ? "" : ",") + text);
}

void CliSink::CopyOut(const std::string& bytes) {
    if (!m_records) {
        if (!bytes.empty()) WriteOut(bytes.data(), bytes.size());
        return;
    }
    // A line cut short (a worker ended as it printed it) is no record, and is left out.
    for (std::size_t at = 0, end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1)
        Record(bytes.substr(at, end - at));
}

void CliSink::CopyErr(const std::string& bytes) {
    const MakeWay way(*this, m_err);
    std::fwrite(bytes.data(), 1, bytes.size(), m_err);
}

int CliSink::FinishOutput() {
    if (std::fflush(m_out) != 0 && m_outputError == 0) m_outputError = errno ? errno : EIO;
    // Output that did not come through here (help, version) leaves only the stream's mark.
    if (std::ferror(m_out) && m_outputError == 0) m_outputError = EIO;
    return m_outputError;
}

void CliSink::NoteStreamError() {
    // Taken before fflush, which may overwrite errno. A failure already held in m_outputError
    // stays, as the first one counts.
    const int err = errno;
    if (std::fflush(m_out) != 0 || std::ferror(m_out))
        if (m_outputError == 0) m_outputError = err ? err : errno ? errno : EIO;
}

void CliSink::ShowError(const std::string& text) {
    Error(text);
    m_failed = true;
}

void CliSink::Show(const std::vector<tessera::report::Line>& lines) {
    using Kind = tessera::report::Line::Kind;
    for (const tessera::report::Line& line : lines) {
        switch (line.kind) {
        case Kind::Status: SetStatus(line.text, line.failed ? Outcome::Failed : Outcome::Done); break;
        case Kind::Warning: Warn(line.text, line.failed); break;
        case Kind::Error: ShowError(line.text); break;
        case Kind::Detail:
            if (verbose()) Line(line.text);
            break;
        }
    }
}

void CliSink::Warn(const std::string& text, bool fails) {
    // The header goes out before way is made, since FlushHeader has a MakeWay of its own that must
    // end first.
    FlushHeader(m_err);
    const MakeWay way(*this, m_err);
    std::fprintf(m_err, "tessera-cli: warning: %s\n", EscapeControls(text).c_str());
    if (fails) m_failed = true;
}

void CliSink::Error(const std::string& text) {
    FlushHeader(m_err);
    const MakeWay way(*this, m_err);
    std::fprintf(m_err, "tessera-cli: %s\n", EscapeControls(text).c_str());
}
