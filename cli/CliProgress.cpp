#include "CliProgress.h"

#include "report/Escape.h"

#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr auto kDueAfter = std::chrono::seconds(1);

// How long a run goes before its line shows without --progress.  Builds with the test
// suites let the tests make every run long (TESSERA_CLI_PROGRESS_AFTER_MS), as no run of
// theirs lasts a second.
std::chrono::steady_clock::duration DueAfter() {
#ifdef TESSERA_TEST_SEAMS
    if (const char* ms = std::getenv("TESSERA_CLI_PROGRESS_AFTER_MS")) return std::chrono::milliseconds(std::atol(ms));
#endif
    return kDueAfter;
}

// bytes in decimal units, with one decimal above a thousand: "512 bytes", "1.2 MB".
std::string Bytes(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    const char* units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    int unit = 0;
    for (; value >= 1000 && unit < 3; ++unit) value /= 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// The columns that text takes, one for each character of UTF-8.
std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (unsigned char c : text) columns += (c & 0xc0) != 0x80;
    return columns;
}

// Where the character after the first `columns` characters of text begins.
std::size_t ByteOfColumn(const std::string& text, std::size_t columns) {
    std::size_t at = 0;
    for (; at < text.size() && columns > 0; --columns) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) ++at;
    }
    return at;
}

std::size_t TerminalColumns(std::FILE* stream) {
    struct winsize size {};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace

std::string ProgressLine(const std::string& document, const tessera::Progress& progress, double seconds,
                         std::size_t columns) {
    const std::string facts = ": " + std::to_string(progress.picturesDone) + " of " +
                              std::to_string(progress.picturesTotal) + " pictures, " + Bytes(progress.bytesDone) +
                              " of " + Bytes(progress.bytesTotal);
    const std::string rate =
        seconds > 0.001 ? ", " + Bytes(static_cast<std::uint64_t>(progress.bytesDone / seconds)) + "/s" : "";
    const std::string name = tessera::report::EscapeControls(document);
    if (columns == 0 || Columns(name + facts + rate) <= columns) return name + facts + rate;
    // The end of a path tells the document: its beginning gives way first, down to a few
    // characters, then the rate, then the line's end.
    constexpr std::size_t kNameAtLeast = 8;
    for (const std::string& told : {facts + rate, facts}) {
        const std::size_t room = columns > Columns(told) ? columns - Columns(told) : 0;
        if (room >= Columns(name)) return name + told;
        if (room >= kNameAtLeast) return "\xe2\x80\xa6" + name.substr(ByteOfColumn(name, Columns(name) - room + 1)) + told;
    }
    const std::string line = name + facts;
    return line.substr(0, ByteOfColumn(line, columns));
}

CliProgress::CliProgress(Mode mode, std::FILE* err)
    : m_mode(mode), m_err(err), m_terminal(mode != Mode::Never && ::isatty(::fileno(err))), m_after(DueAfter()) {}

void CliProgress::Begin(const std::string& document) {
    m_document = document;
    m_progress = {};
    m_begin = Clock::now();
    if (m_firstBegin == Clock::time_point{}) m_firstBegin = m_begin;
    m_running = true;
}

void CliProgress::Update(const tessera::Progress& progress) {
    m_progress = progress;
    if (!m_terminal || !m_running) return;
    if (m_mode == Mode::Auto && Clock::now() - m_firstBegin < m_after) return;
    Draw();
}

void CliProgress::End() {
    Clear();
    m_hidden = false;
    m_running = false;
}

void CliProgress::Hide() {
    if (!m_shown) return;
    Clear();
    m_hidden = true;
}

void CliProgress::Show() {
    if (!m_hidden) return;
    m_hidden = false;
    if (m_running) Put(m_line);
}

void CliProgress::Draw() {
    const double seconds = std::chrono::duration<double>(Clock::now() - m_begin).count();
    // One column stays free, so that the line never wraps and \r always finds its start.
    const std::size_t columns = TerminalColumns(m_err);
    m_line = ProgressLine(m_document, m_progress, seconds, columns > 1 ? columns - 1 : 0);
    Put(m_line);
}

void CliProgress::Put(const std::string& line) {
    std::fprintf(m_err, "\r\x1b[K%s", line.c_str());
    std::fflush(m_err);
    m_shown = true;
}

void CliProgress::Clear() {
    if (!m_shown) return;
    std::fprintf(m_err, "\r\x1b[K");
    std::fflush(m_err);
    m_shown = false;
}
