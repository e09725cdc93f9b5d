#include "fs/PicturePath.h"

#include <algorithm>

namespace tessera {

bool IsWindowsRooted(std::string_view name) {
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    bool drive = name.size() >= 2 && name[1] == ':' &&
                 ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    // Two separators lead a share; two slashes alone are an ordinary absolute name here.
    bool share = name.size() >= 2 && separator(name[0]) && separator(name[1]) && (name[0] == '\\' || name[1] == '\\');
    return drive || share;
}

std::string PicturePath(std::string_view name) {
    if (IsWindowsRooted(name)) return {};
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace tessera
