#include "xml/lifted/Crc32c.h"
#include "xml/lifted/XmlLifting.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessera;

namespace {

const std::string RunSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+*/= \t\n\r";

}  // namespace

// Every byte value, at places all over and around the rounds of 3 x 4096 bytes in which
// long runs are summed, ends the span there unless it may stand in a run; the checksum
// is that of the bytes counted.
TEST(XmlLifting, TheSpanOfARunEndsAtItsFirstOtherByteWithTheChecksumOfItsBytes) {
    std::string run(40000, '\0');
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = RunSymbols[i % RunSymbols.size()];
    const std::size_t places[] = {0, 1, 31, 32, 1000, 4095, 4096, 8191, 12287, 12288, 12289, 24575, 24576, 39999};
    for (int value = 0; value < 256; ++value) {
        const bool mayStand = RunSymbols.find(static_cast<char>(value)) != std::string::npos;
        for (std::size_t at : places) {
            std::string bytes = run;
            bytes[at] = static_cast<char>(value);
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
            const std::size_t expected = mayStand ? bytes.size() : at;
            std::uint32_t crc = 0x1234;
            ASSERT_EQ(SummedPictureTextSpan(p, bytes.size(), crc), expected) << "byte " << value << " at " << at;
            ASSERT_EQ(crc, Crc32c(0x1234, p, expected)) << "byte " << value << " at " << at;
            ASSERT_EQ(PictureTextSpan(p, bytes.size()), expected) << "byte " << value << " at " << at;
        }
    }
}
