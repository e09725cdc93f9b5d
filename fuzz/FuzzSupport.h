// What the fuzz targets share: a scratch folder for a document, with a folder beside it
// that nothing may change, and the picture text rules written the slow way.
#pragma once

#include <string>
#include <string_view>

namespace tessera::fuzz {

// A scratch root under $TMPDIR made once per process: root/doc is the document's folder,
// holding a subfolder and links that lead outside (to a file, to a folder, to the
// root); root/outside holds a file that must keep its bytes.
class Scratch {
public:
    static Scratch& Get();
    const std::string& folder() const { return m_doc; }
    std::string document() const { return m_doc + "/doc.xml"; }
    // Aborts, naming the input, when anything outside the document's folder changed:
    // the folder beside it, the root, or $TMPDIR around the root.
    void CheckNothingOutside(std::string_view input) const;
    // Puts the document's folder back as it was made.
    void Reset() const;

private:
    Scratch();
    std::string m_tmp, m_root, m_doc, m_outside;
};

// Aborts with a message: libFuzzer keeps the input that did it.
[[noreturn]] void Fail(const std::string& what, std::string_view input);

}  // namespace tessera::fuzz
