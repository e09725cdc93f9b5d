// The picture text codec against its rules, on any input and with every kernel this
// processor runs: the input decoded as text (into exactly the room that decoding asks
// for), the input encoded as bytes (into exactly the encoded length), and the round trip.
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "ReferenceCodec.h"
#include "codec/PictureText.h"
#include "codec/PictureTextKernels.h"

using namespace tessera;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static const std::vector<CodecKernel> kernels = AvailableCodecKernels();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string text = reference::ReferenceEncode(input);
    const std::string bytes = reference::ReferenceDecode(input);
    for (CodecKernel kernel : kernels) {
        const std::string name = CodecKernelName(kernel);

        std::unique_ptr<unsigned char[]> decoded(new unsigned char[DecodedCapacity(size)]);
        std::size_t n = DecodeBytesWith(kernel, input.data(), size, decoded.get());
        if (n != bytes.size() || std::memcmp(decoded.get(), bytes.data(), n) != 0)
            fuzz::Fail(name + ": decoding differs from the rules", input);
        if (DecodedSize(input) != bytes.size()) fuzz::Fail(name + ": the decoded size differs", input);

        if (EncodedLength(size) != text.size()) fuzz::Fail(name + ": the encoded length differs", input);
        std::unique_ptr<char[]> encoded(new char[text.size()]);
        EncodeBytesWith(kernel, data, size, encoded.get());
        if (std::memcmp(encoded.get(), text.data(), text.size()) != 0)
            fuzz::Fail(name + ": encoding differs from the rules", input);
        if (DecodeTextWith(kernel, text) != input) fuzz::Fail(name + ": the round trip does not give the bytes back", input);
    }
    return 0;
}
