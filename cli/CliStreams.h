// Documents that come from standard input and go to standard output.  The library opens
// and saves documents by path: a document read from standard input is kept in a file of
// a private folder, which is then its folder (an empty one, so that no relative picture
// name finds a file), and one saved for standard output is saved into a private folder
// first, then copied out.
#pragma once

#include <optional>
#include <string>

// The document name that stands for standard input (list, extract) or standard output
// (embed --output).
inline bool IsStandardStream(const std::string& name) { return name == "-"; }

// A folder of this process's own in $TMPDIR (or /tmp), removed with what it holds when
// this ends.
class ScratchFolder {
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();
    // Its absolute path; empty when it could not be made (error() says why).
    const std::string& path() const { return m_path; }
    int error() const { return m_error; }

private:
    std::string m_path;
    int m_error = 0;
};

// Standard input, read to its end once and kept in a file of a private folder.
class StandardInput {
public:
    // Reads standard input to its end, the first time only; gives 0 or the errno value of
    // what failed, which is kept for every later call.
    int Read();
    // The path of the file that holds what was read; empty before Read.
    const std::string& path() const { return m_path; }

private:
    std::optional<ScratchFolder> m_folder;
    int m_error = 0;
    std::string m_path;
};

// Copies the file at path to standard output; gives 0 or the errno value of what failed.
int CopyToStandardOutput(const std::string& path);
