// Extract on any document: it is opened (on the lifted road, small runs lifted too), and
// its pictures are written into a scratch folder, overwriting and then not; nothing
// outside the folder may change.
#include <fstream>

#include "commands/Extract.h"
#include "commands/RunContext.h"
#include "FuzzSupport.h"
#include "xml/XmlDocument.h"

using namespace tessera;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view input = fuzz::StartedInput(data, size);
    const fuzz::Scratch& scratch = fuzz::Scratch::Get();
    scratch.WriteDocument(input);
    {
        const std::unique_ptr<XmlDocument> doc = Untested(XmlDocument::Create(fuzz::SmallRuns()));
        if (Untested(doc->load(scratch.document()))) {
            RunContext run;
            ExtractPictures(*doc, scratch.folder(), run, true);
            ExtractPictures(*doc, scratch.folder(), run, false);
        } else if (doc->lastError().empty()) {
            fuzz::Fail("a document was refused without a reason", input);
        }
    }
    scratch.CheckNothingOutside(input);
    scratch.Reset();
    return 0;
}
