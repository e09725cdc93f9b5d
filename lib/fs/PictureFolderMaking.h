// Making the missing folders of a picture name beneath the document's folder, for
// extraction that is asked to create them.
#pragma once

#include "fs/PictureFolder.h"

#include <string>
#include <vector>

namespace tessera {

// Makes every folder of name's folder part ("a/b" of "a/b/c.png") that is missing, one
// component at a time, each only where PictureFolder::resolve finds it Inside: an
// absolute name, ".." that leads above the folder and links that point outside make
// nothing there.  A link to a missing folder inside gets its target made.  With dry,
// nothing is made, and the answer is what making would give.  made (when not null)
// receives the folder part of each folder made, in order.  Gives Inside when every
// folder is there (or, dry, could be made), Outside when a component leads outside, and
// Missing when one is no folder or cannot be made; folders made before it stay.
PictureFolder::Place MakePictureFolders(const PictureFolder& folder, const std::string& name, bool dry,
                                        std::vector<std::string>* made = nullptr);

}  // namespace tessera
