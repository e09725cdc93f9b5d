// The desktop program's entry.  The window reads no command line, so other arguments
// change nothing; --help and --version print their texts and end before any display is
// needed, as every GNU program does.
#include "PictureApp.h"
#include "Translations.h"
#include "Version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kHelp =
    "Usage: tessera [OPTION]\n"
    "Move picture files into and out of XML documents, in a window.\n"
    "\n"
    "A document is chosen with Load or dropped onto the window; Embed stores the pictures\n"
    "that its image elements name inside it, Extract writes the pictures it stores back\n"
    "out as files beside it.  The window reads no other arguments.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "For scripts and batches, see tessera-cli(1).\n";

// The text asked for by the first of --help and --version among the arguments (before
// "--"), or null.
const char* AskedText(int argc, char** argv, std::string& version) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return nullptr;
        if (std::strcmp(argv[i], "--help") == 0) return kHelp;
        if (std::strcmp(argv[i], "--version") == 0) {
            version = std::string("tessera (tessera) ") + TESSERA_VERSION +
                      "\nCopyright (C) the tessera developers\nLicense: MIT <https://opensource.org/licenses/MIT>\n";
            return version.c_str();
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::string version;
    if (const char* text = AskedText(argc, argv, version)) {
        // A full disk or a closed pipe is a failure of the command, as in GNU programs.
        return std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    }
    int qtArgc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication application(qtArgc, args);
    const CTranslations translations(QLocale::system());
    theApp.InitInstance();
    return 0;
}
