// The document's folder, where picture names resolve.  Writing goes only to places
// beneath it: the kernel resolves every name with the folder as its root boundary, so
// neither an absolute name, nor ".." components, nor a link can lead a write outside.
#pragma once

#include "UniqueFd.h"

#include <string>

namespace tessera {

class PictureFolder {
public:
    // Where a picture name leads.
    enum class Place {
        Inside,   // a file name in a folder beneath the document's folder
        Outside,  // absolute, or led outside by ".." or a link
        Missing,  // its folder does not exist or cannot be opened
    };

    // Opens the folder at path.  When it cannot be opened, every name is Missing.
    explicit PictureFolder(const std::string& path);

    // The folder, for reading pictures: relative names resolve against it; -1 when it
    // could not be opened.
    int fd() const { return m_dir.get(); }
    // Finds where name leads; for Inside, parent is the folder that holds it (owned here,
    // valid until the next call) and base its last component (which may be empty, "."
    // or ".." for names that end in a folder).
    Place resolve(const std::string& name, int& parent, std::string& base) const;
    // Whether anything (a file or a folder) stands at name beneath the folder.
    bool exists(const std::string& name) const;

private:
    UniqueFd m_dir;
    // The folder that the last name led to: pictures mostly share their folders.
    mutable std::string m_lastFolder;
    mutable UniqueFd m_lastParent;
};

}  // namespace tessera
