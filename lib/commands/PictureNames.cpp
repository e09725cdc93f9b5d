/*
 * Reads picture names off elements and decides which names a selection takes. A choice that
 * narrows nothing takes a name at once; otherwise SelectsName tries patterns through
 * MatchesPattern, which compares slash-separated copies. Failed attribute reads and selections
 * raise XmlError through Tested.
 */
#include "commands/PictureNames.h"

#include "xml/XmlNode.h"

#include <fnmatch.h>

namespace tessera {

std::optional<std::string> ReadPictureName(const XmlNode& element) {
    std::optional<std::string> value = Tested(element.getAttribute(names::Name.lower));
    if (!value) value = Tested(element.getAttribute(names::Name.upper));
    return value;
}

bool IsPictureElement(const XmlNode& node, bool anyNamespace) {
    return IsSpelled(node.name(), names::Binary) && (anyNamespace || node.namespaceUri().empty());
}

namespace {

// Names written on Windows separate their folders with "\": both separators are one.
std::string Slashed(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    const std::string glob = Slashed(pattern), path = Slashed(name);
    if (glob.find('/') != std::string::npos)
        return ::fnmatch(glob.c_str(), path.c_str(), FNM_PATHNAME | FNM_NOESCAPE | FNM_LEADING_DIR) == 0;
    // A pattern of one name matches any one folder or file name of the path.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        // Empty parts, from a doubled or outer slash or an empty name, are skipped, so even *
        // cannot match them.
        if (!part.empty() && ::fnmatch(glob.c_str(), part.c_str(), FNM_NOESCAPE) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool SelectsName(const Selection& selection, std::string_view name) {
    auto any = [name](const std::vector<std::string>& patterns) {
        for (const std::string& pattern : patterns)
            if (MatchesPattern(pattern, name)) return true;
        return false;
    };
    // Exclusion wins: with only *.png and exclude old, old/a.png passes the first test and fails
    // the second.
    return (selection.only.empty() || any(selection.only)) && !any(selection.exclude);
}

bool PictureChoice::takes(std::string_view name) const { return !narrows() || SelectsName(selection, name); }

std::vector<std::pair<std::string, int>> NamespacedPictureElements(const XmlDocument& doc) {
    std::vector<std::pair<std::string, int>> found;
    const XmlNodeList list = Tested(doc.selectNodes(names::NamespacedSelection));
    for (const XmlNode node : list) {
        const std::string uri = node.namespaceUri();
        // A linear search keeps first-seen order: URIs a, b, a give a with 2, then b with 1.
        auto it = std::find_if(found.begin(), found.end(), [&](const auto& entry) { return entry.first == uri; });
        if (it == found.end()) found.emplace_back(uri, 1);
        else ++it->second;
    }
    return found;
}

}  // namespace tessera
