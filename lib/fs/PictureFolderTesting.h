// For tests only: which of its two ways a picture folder resolves names with.  Both give
// the same answers; tests run each to show it.
#pragma once

namespace tessera {

enum class FolderLookup {
    Kernel,  // the kernel's own beneath-the-folder lookup (openat2) where it is offered, as the programs do
    Walk,    // the walk of tessera's own, which kernels and sandboxes without openat2 get
};

// Makes the picture folders that this thread opens while it lives resolve names by
// lookup (a folder keeps the way it was opened with).  Other threads keep theirs; at its
// end this thread's way before it comes back.
class ScopedFolderLookup {
public:
    explicit ScopedFolderLookup(FolderLookup lookup);
    ScopedFolderLookup(const ScopedFolderLookup&) = delete;
    ScopedFolderLookup& operator=(const ScopedFolderLookup&) = delete;
    ~ScopedFolderLookup();

private:
    FolderLookup m_before;
};

// The way that the picture folders opened on this thread now take.
FolderLookup ThreadFolderLookup();

}  // namespace tessera
