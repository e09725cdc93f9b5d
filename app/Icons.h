// The program's icons, from the resources built into it.
#pragma once

#include <QIcon>

// The icon of a resource id with every image shipped for it, for every size and scale;
// a null icon for an unknown id.
QIcon LoadIcon(int resourceId);

// The largest image of the program icon, drawn from its scalable artwork.
inline constexpr int kLargestIconSize = 512;

// The platform's standard icon size: what a window's big icon and the About box show.
inline constexpr int kStandardIconSize = 32;
