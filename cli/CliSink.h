// The command line's status sink: status texts to standard output, one per line;
// errors and warnings to standard error.  Remembers whether anything failed.
#pragma once

#include "StatusSink.h"

#include <cstdio>

class CliSink : public tessera::StatusSink {
public:
    explicit CliSink(std::FILE* out = stdout, std::FILE* err = stderr) : m_out(out), m_err(err) {}

    void SetStatus(const std::string& text, Outcome outcome) override;
    void ShowError(const std::string& text) override;
    void PictureUnreadable(const std::string& name) override;
    // Prints an error of the command line itself, prefixed with the program's name.
    void Error(const std::string& text);

    // Whether a picture, a save or a document service failed since the last reset.
    bool failed() const { return m_failed; }
    void resetFailed() { m_failed = false; }

private:
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_failed = false;
};
