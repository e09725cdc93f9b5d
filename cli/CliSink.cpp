#include "CliSink.h"

#include "FormatText.h"
#include "Strings.h"

#include <cerrno>

void CliSink::SetStatus(const std::string& text, Outcome outcome) {
    Line(text);
    if (outcome == Outcome::Failed) m_failed = true;
}

void CliSink::Line(const std::string& text) {
    const bool written = std::fprintf(m_out, "%s\n", EscapeControls(text).c_str()) >= 0;
    // Each line shows as it goes, also through a pipe, and a full disk or a closed pipe
    // is seen at the line that met it, while its errno still tells why.
    if ((!written || std::fflush(m_out) != 0) && m_outputError == 0) m_outputError = errno ? errno : EIO;
}

int CliSink::FinishOutput() {
    if (std::fflush(m_out) != 0 && m_outputError == 0) m_outputError = errno ? errno : EIO;
    // Output that did not come through here (help, version) leaves only the stream's mark.
    if (std::ferror(m_out) && m_outputError == 0) m_outputError = EIO;
    return m_outputError;
}

void CliSink::ShowError(const std::string& text) {
    Error(text);
    m_failed = true;
}

void CliSink::PictureUnreadable(const std::string& name) {
    Warn(tessera::FormatText(tessera::text::PictureUnreadable, name.c_str()));
}

void CliSink::PictureDamaged(const std::string& name, std::size_t bytes) {
    Warn(tessera::FormatText(tessera::text::PictureDamaged, name.c_str(), bytes));
}

void CliSink::DamagedPictureKept(const std::string& name) {
    Warn(tessera::FormatText(tessera::text::DamagedPictureKept, name.c_str()));
}

void CliSink::Warn(const std::string& text) {
    std::fprintf(m_err, "tessera-cli: warning: %s\n", EscapeControls(text).c_str());
    m_failed = true;
}

void CliSink::Error(const std::string& text) {
    std::fprintf(m_err, "tessera-cli: %s\n", EscapeControls(text).c_str());
}

std::string EscapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A C1 control is written in UTF-8 as 0xc2 and a byte of 0x80..0x9f; some
        // terminals act on it as on its one-byte form.
        const bool c1 = c == 0xc2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80;
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7f || c1) {
            const auto hex = [&out](unsigned char b) { out += {'\\', 'x', kHex[b >> 4], kHex[b & 15]}; };
            hex(c);
            if (c1) hex(static_cast<unsigned char>(text[++i]));
        } else
            out += static_cast<char>(c);
    }
    return out;
}
