// What stands under a name in a folder, as the kernel tells without following a link:
// learned once by whoever looks first, so that writing the name need not ask again.
#pragma once

#include <sys/stat.h>

namespace tessera {

struct NameStatus {
    bool known = false;   // whether the name was looked at
    bool exists = false;  // whether anything stands there; st tells what when it does
    struct stat st {};
};

}  // namespace tessera
