// The picture type sniffer on any bytes: it reads none past their end (the input is
// copied to memory of exactly its size, so AddressSanitizer sees every byte beyond), and
// what it tells holds together.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "commands/PictureType.h"

using namespace tessera;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    if (size) std::memcpy(bytes.get(), data, size);
    const PictureSniff sniff = SniffPicture(bytes.get(), size);
    // A size is told only for the types whose headers hold one, and never with a cut.
    const bool sized = sniff.width != 0 || sniff.height != 0;
    if (sized && (sniff.cutShort || (sniff.type != PictureType::Png && sniff.type != PictureType::Jpeg &&
                                     sniff.type != PictureType::Gif && sniff.type != PictureType::WebP)))
        std::abort();
    // The name half of the same bytes.
    const std::string_view name(reinterpret_cast<const char*>(bytes.get()), size);
    (void)ExtensionDisagrees(name, sniff.type);
    return 0;
}
