// How a picture name that a document writes becomes a path of this system.
#pragma once

#include <string>
#include <string_view>

namespace tessera {

// Whether a picture name is rooted on a drive ("C:\x.png", "C:/x.png", "C:x.png") or a
// network share ("\\server\x"), as names written on Windows may be: such a name is
// absolute and names a file of another machine.  False for the empty name.
bool IsWindowsRooted(std::string_view name);

// The path that a picture name stands for on this system.  Documents written on Windows
// separate folders with '\', so every '\' becomes '/'; the name in the document stays as
// it was written.  A Windows-rooted name gives the empty path, which names no file.
std::string PicturePath(std::string_view name);

}  // namespace tessera
