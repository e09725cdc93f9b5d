// The Embed command on any document read on the lifted road (small runs lifted too), with
// two pictures in its folder: nothing outside the folder may change, a saved document
// opens again and saves again alike, and no picture is lost: every name that the
// document held a picture for is afterwards a file in the folder or still a picture
// element of the document.
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string_view>

#include "FuzzSupport.h"
#include "commands/PictureCommands.h"
#include "commands/PictureNames.h"
#include "xml/XmlDocument.h"

using namespace tessera;

namespace {

// The picture name of every binary element; a failure of the services escapes.
std::set<std::string> PictureNames(const XmlDocument& doc) {
    std::set<std::string> names;
    ForEachPicture(doc, PictureKind::Binary, [&](const XmlNode&, std::string name, long) { names.insert(std::move(name)); });
    return names;
}

std::unique_ptr<XmlDocument> Open(const std::string& path) {
    std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create(fuzz::SmallRuns()));
    return Untested(doc->load(path)) ? std::move(doc) : nullptr;
}

// Opens the document at from and saves it to to; gives what was written.
std::string SaveAgain(const std::string& from, const std::string& to, std::string_view input) {
    std::unique_ptr<XmlDocument> doc = Open(from);
    if (!doc) fuzz::Fail("a saved document does not open again", input);
    if (Failed(doc->save(to))) fuzz::Fail("a saved document is not saved again: " + doc->lastError(), input);
    return fuzz::Content(to).value_or("");
}

// A save depends on the document alone: what was saved, read and saved again, comes out
// byte for byte.  Picture text is written with CR LF, which the parser reads as LF where
// the text stays in the tree, so a document with CRs may change once, and not again.
void CheckSavesAlike(const std::string& path, const std::string& folder, std::string_view input) {
    const std::string saved = fuzz::Content(path).value_or("");
    const std::string second = SaveAgain(path, folder + "/again.xml", input);
    if (saved.find('\r') == std::string::npos && second != saved)
        fuzz::Fail("the saved document, read and saved again, differs", input);
    if (SaveAgain(folder + "/again.xml", folder + "/third.xml", input) != second)
        fuzz::Fail("a document saved twice over differs", input);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view input = fuzz::StartedInput(data, size);
    const fuzz::Scratch& scratch = fuzz::Scratch::Get();
    scratch.WriteDocument(input);
    std::ofstream(scratch.folder() + "/p.png") << "picture p";
    std::ofstream(scratch.folder() + "/sub/q.png") << "picture q";
    if (std::unique_ptr<XmlDocument> doc = Open(scratch.document())) {
        const std::set<std::string> held = PictureNames(*doc);
        RunContext run;
        if (RunEmbedCommand(*doc, scratch.document(), run).saved) {
            std::unique_ptr<XmlDocument> saved = Open(scratch.document());
            if (!saved) fuzz::Fail("the saved document does not open again", input);
            const std::set<std::string> kept = PictureNames(*saved);
            for (const std::string& name : held)
                if (!kept.count(name) && (name.empty() || name[0] == '/' || !IsFile(scratch.folder() + "/" + name)))
                    fuzz::Fail("the picture \"" + name + "\" was lost", input);
            CheckSavesAlike(scratch.document(), scratch.folder(), input);
        }
    }
    scratch.CheckNothingOutside(input);
    scratch.Reset();
    return 0;
}
