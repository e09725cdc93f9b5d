// The document's folder, where picture names resolve.  Writing goes only to places
// beneath it: every name resolves with the folder as its root boundary, so neither an
// absolute name, nor ".." components, nor a link can lead a write outside.  Names may
// separate folders with '\' as well as '/', as documents written on Windows do.
#pragma once

#include "fs/NameStatus.h"
#include "fs/UniqueFd.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessera {

class PictureFolder {
public:
    // Where a picture name leads.
    enum class Place {
        Inside,   // a file name in a folder beneath the document's folder
        Outside,  // absolute (a drive or share too), or led outside by ".." or a link
        Missing,  // its folder does not exist or cannot be opened, or its links loop
    };

    // Opens the folder at path.  When it cannot be opened, every name is Missing.  Names
    // resolve with the kernel's own beneath-the-folder lookup (openat2) where the kernel
    // offers it, and otherwise with a walk of our own, which gives the same answers.
    explicit PictureFolder(const std::string& path);

    // The folder, for reading pictures: relative names resolve against it; -1 when it
    // could not be opened.
    int fd() const { return m_dir.get(); }
    // Finds where name leads; for Inside, parent is the folder that holds it (owned here,
    // valid until the next call) and base its last component, never a link: a link is
    // followed to the file it names, which may not exist yet.  base is empty for names
    // that end in a folder ("", ".", "a/..", "a/").  When standing is given, it tells what
    // stands at base in parent, where the lookup learned it (a name that was no link); the
    // caller is then taken to write the name.  Once NamesBeforeListing names were
    // resolved so in one folder, it is listed: where it held no names but those, a name
    // not resolved so before is not looked at, as nothing stands there but what another
    // program made since, which the write meets (fs/AtomicFile.h).
    Place resolve(const std::string& name, int& parent, std::string& base, NameStatus* standing = nullptr) const;
    // A folder is listed only for a document of more pictures than this in it: listing a
    // large folder costs more than looking at a few names.
    static constexpr std::size_t NamesBeforeListing = 8;
    // Whether anything (a file or a folder, through links) stands at name as the kernel
    // sees it from the folder, absolute and ".." names included; false for a
    // Windows-rooted name and for the empty name.
    bool exists(const std::string& name) const;

private:
    Place openFolder(const std::string& folder) const;
    // What resolving names for writing learned of one folder.
    struct WrittenNames {
        std::set<std::string> names;     // resolved so in it
        std::optional<bool> onlyThese;   // whether it held no others when listed
    };
    // Whether base, resolved for writing in the folder (a name as resolve splits it, open
    // as at), is known to stand nowhere there but where another program put it since;
    // notes the name.
    bool knownFresh(const std::string& folder, int at, const std::string& base) const;
    Place walk(const std::string& path, bool endsInFolder, UniqueFd& held, std::string& base) const;

    UniqueFd m_dir;
    // The folder's path with every link resolved, as components: an absolute link
    // leads inside only below it; nothing when it could not be found.
    std::optional<std::vector<std::string>> m_realPath;
    // The folder that the last name led to: pictures mostly share their folders.
    mutable std::string m_lastFolder;
    mutable UniqueFd m_lastParent;
    // The folder that the last name's final link led to.
    mutable UniqueFd m_linkParent;
    // The folders met for writing, by name.
    mutable std::map<std::string, WrittenNames> m_written;
    // Whether names are still asked of the kernel's lookup: not once it was turned down.
    mutable bool m_kernelLookup;
};

}  // namespace tessera
