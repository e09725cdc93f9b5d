// The name check that keeps extraction inside the document's folder: any name is
// resolved and, where it is found inside, really written; nothing outside the folder
// (beside it, through its links, or in the temporary folder around it) may change.
#include <cstring>

#include "FuzzSupport.h"
#include "fs/PictureFolder.h"
#include "codec/PictureText.h"
#include "commands/PictureFile.h"

using namespace tessera;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // Names come from attribute values, which hold no NUL.
    const std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const fuzz::Scratch& scratch = fuzz::Scratch::Get();
    {
        PictureFolder folder(scratch.folder());
        folder.exists(name);
        int parent = -1;
        std::string base;
        if (folder.resolve(name, parent, base) == PictureFolder::Place::Inside) {
            static const char text[] = "YWJj";
            DecodeTextToFile(parent, base, text, sizeof text - 1);
        }
    }
    scratch.CheckNothingOutside(name);
    scratch.Reset();
    return 0;
}
