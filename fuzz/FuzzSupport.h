// What the fuzz targets share: a scratch folder for a document, with a folder beside it
// that nothing may change, the road that they read documents on, and (on the include path
// it hands on) the picture text rules written the slow way.
#pragma once

#include "xml/XmlReading.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessera::fuzz {

// The shortest run of picture text that the document targets lift out: small, so that
// the small inputs that fuzzing works with take the lifted road.
inline constexpr std::size_t LiftThreshold = 8;
// How the document targets read: on the lifted road, with LiftThreshold.
ReadOptions SmallRuns();
// The input as text, once the XML component has started (aborts, naming the input, when
// it cannot start).
std::string_view StartedInput(const unsigned char* data, std::size_t size);

// A scratch root under $TMPDIR made once per process: root/doc is the document's folder,
// holding a subfolder and links that lead outside (to a file, to a folder, to the
// root); root/outside holds a file that must keep its bytes.
class Scratch {
public:
    static Scratch& Get();
    // A second root of its own, laid out as Get()'s, for a target that runs the same work
    // twice and compares: a name leads to the same place relative to either folder.
    static Scratch& Twin();
    const std::string& folder() const { return m_doc; }
    std::string document() const { return m_doc + "/doc.xml"; }
    // Writes input as the document.
    void WriteDocument(std::string_view input) const;
    // Aborts, naming the input, when anything outside the document's folder changed:
    // the folder beside it, the root, or $TMPDIR around the root.
    void CheckNothingOutside(std::string_view input) const;
    // Puts the document's folder back as it was made.
    void Reset() const;

private:
    Scratch();
    std::string m_tmp, m_root, m_doc, m_outside;
};

// The file's bytes; nothing when it cannot be opened.
std::optional<std::string> Content(const std::string& path);

// Aborts with a message: libFuzzer keeps the input that did it.
[[noreturn]] void Fail(const std::string& what, std::string_view input);

}  // namespace tessera::fuzz
