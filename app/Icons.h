// The program's icons, from the resources built into it.
#pragma once

#include <QIcon>

// The icon of a resource id with every image it holds; a null icon for an unknown id.
QIcon LoadIcon(int resourceId);

// The platform's standard icon size: what a window's big icon and the About box show.
inline constexpr int kStandardIconSize = 32;
