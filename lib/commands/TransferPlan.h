// What a run of Extract or of the Embed command would do, found by the decisions that the
// run itself makes, with nothing written, made or saved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessera {

class XmlDocument;

// What extraction would do with one picture element that has a name.
struct ExtractStep {
    enum class Action {
        Write,       // a new file of the name
        Replace,     // the file at the name is replaced
        Leave,       // something stands at the name and overwriting is off: passed over
        Outside,     // refused: the name leads outside the folder
        NotWritten,  // its folder is missing, or the name ends in a folder
        FolderAtName,  // a folder stands at the name (overwriting on): the write fails there
    };
    std::string name;
    Action action = Action::Write;
    std::uint64_t bytes = 0;           // the bytes its text decodes to
    bool damaged = false;              // its text stops decoding before its end
    std::vector<std::string> folders;  // folders made first (creating folders only), in order
};


// What EmbedPictures would do.
struct EmbedDecisions {
    struct Image {
        std::string name;
        bool readable = false;    // false: the file cannot be read, so nothing is embedded
        std::uint64_t bytes = 0;  // the file's bytes when readable
        int error = 0;            // why it cannot be read (an errno value)
    };
    struct Old {
        std::string name;
        bool goes = false;     // taken out (it, or the picture element that holds it)
        bool damaged = false;  // its text stops decoding before its end
    };
    bool any = false;           // the document has image elements, so anything changes
    std::vector<Image> images;  // each image element with a name, in order
    std::vector<Old> olds;      // each old picture element with a name, in order
    int embedded = 0;
};

// A picture that the Embed command's first step would write, by the name it is written
// under.
struct WrittenPicture {
    std::string name;
    std::uint64_t bytes = 0;
};


// What the Embed command would do on doc loaded from path: its extraction step, then the
// embedding; the document is then saved over path.
struct EmbedPlan {
    std::vector<ExtractStep> extracted;
    EmbedDecisions embedding;
};

}  // namespace tessera
