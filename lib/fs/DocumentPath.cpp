#include "fs/DocumentPath.h"

#include "fs/FileSystem.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace tessera {
namespace {

// The path the kernel resolves, or nothing when some component of it cannot be.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? std::string() : real.string();
}

// A text tidy of ".." would step back over a link the way the kernel does not, so an
// unresolvable path is only made absolute.
std::string AbsoluteAsGiven(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.string();
}

}  // namespace

std::string ResolveDocumentPath(const std::string& path) {
    if (path.empty()) return path;
    const PathParts parts = SplitPath(path);
    if (parts.name.empty() || parts.name == "." || parts.name == "..") {
        std::string whole = Canonical(path);
        return whole.empty() ? AbsoluteAsGiven(path) : whole;
    }
    const std::string folder = Canonical(parts.folder);
    if (folder.empty()) return AbsoluteAsGiven(path);
    return folder == "/" ? "/" + parts.name : folder + "/" + parts.name;
}

std::string DocumentFolder(const std::string& path) { return SplitPath(path).folder; }

}  // namespace tessera
