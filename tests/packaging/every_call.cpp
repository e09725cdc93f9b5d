// Calls every call of the public header from libtessera.so, so that a call the library
// does not export fails this program's link.  Run without arguments it opens nothing and
// gives 0; with a document it works on it.
#include <tessera/tessera.h>

#include <cstdio>

int main(int argc, char** argv) {
    std::printf("%s\n", tessera::Version());
    if (!tessera::Available()) return 3;
    if (argc < 2) return 0;
    if (!tessera::Available()) return 2;
    bool damaged = false;
    const std::string text = tessera::EncodePictureText("abc");
    if (tessera::DecodePictureText(text, &damaged) != "abc" || damaged) return 1;
    tessera::Opened opened = tessera::Document::Open(argv[1]);
    if (!opened) return 2;
    tessera::Document document = std::move(opened.document());
    tessera::Document other = std::move(document);
    document = std::move(other);
    std::printf("%s\n", document.path().c_str());
    for (const tessera::Picture& picture : document.pictures()) (void)document.pictureBytes(picture, 1 << 20);
    tessera::Error error;
    if (document.pictures(error).size() != document.pictures().size() || error.status != 0) return 1;
    const tessera::Selection none{{}, {"*"}};
    if (tessera::Selects(none, "a.png") || !document.pictures(none, error).empty()) return 1;
    tessera::Opened wide = tessera::Document::Open(argv[1], tessera::OpenOptions{true});
    if (!wide || wide.document().pictures().size() < document.pictures().size()) return 1;
    tessera::ExtractOptions extract;
    extract.dryRun = true;
    tessera::EmbedOptions embed;
    embed.dryRun = true;
    const bool ok = document.extract(extract).ok() && document.embed(embed).ok();
    return tessera::Describe(document.extract(extract)).errors.empty() && ok ? 0 : 1;
}
