// Document paths as the kernel resolves them.
#pragma once

#include <string>

namespace tessera {

// The absolute path that the kernel means by a user's document path: its folder part is
// resolved by the kernel ("lnk/.." is the parent of the link's target, not the folder
// that holds the link), its last component is kept, so that a document that is itself a
// link stays addressed through it.  A path that ends in "/", "." or ".." is resolved
// whole.  When the folder cannot be resolved (it is missing), the path is made absolute
// without being tidied, so that opening it fails as it would have; "" gives "".
std::string ResolveDocumentPath(const std::string& path);

// The folder of a document path: "/a/b/doc.xml" gives "/a/b", "doc.xml" gives ".".
std::string DocumentFolder(const std::string& path);

}  // namespace tessera
