#include "CliSink.h"

void CliSink::SetStatus(const std::string& text, Outcome outcome) {
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);  // each picture shows as it goes, also through a pipe
    if (outcome == Outcome::Failed) m_failed = true;
}

void CliSink::ShowError(const std::string& text) {
    Error(text);
    m_failed = true;
}

void CliSink::PictureUnreadable(const std::string& name) {
    std::fprintf(m_err, "tessera-cli: warning: \"%s\" cannot be read; not embedded.\n", name.c_str());
    m_failed = true;
}

void CliSink::Error(const std::string& text) { std::fprintf(m_err, "tessera-cli: %s\n", text.c_str()); }
