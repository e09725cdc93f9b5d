#include "xml/lifted/Crc32c.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace tessera;

namespace {

// CRC32C one bit at a time, straight from its definition.
std::uint32_t ReferenceCrc32c(const unsigned char* p, std::size_t n) {
    std::uint32_t r = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        r ^= p[i];
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0x82F63B78 : r >> 1;
    }
    return ~r;
}

using CrcFn = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);
struct Road {
    const char* name;
    CrcFn crc;
};
const Road Roads[] = {{"chosen", Crc32c}, {"portable", Crc32cPortable}};

std::vector<unsigned char> RandomBytes(std::size_t n) {
    std::mt19937 rng(0xC32C);
    std::vector<unsigned char> bytes(n);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
    return bytes;
}

// Lengths around every edge of the rounds that the fast road takes (three streams of 256
// and of 4096 bytes, then 8 bytes at a time), and every length of the first few rounds.
std::vector<std::size_t> Lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 1600; ++n) lengths.push_back(n);
    for (std::size_t edge : {3 * 4096, 3 * 4096 + 3 * 256, 2 * 3 * 4096, 2 * 3 * 4096 + 2 * 3 * 256 + 8})
        for (std::size_t n = edge - 9; n <= edge + 9; ++n) lengths.push_back(n);
    lengths.push_back(100000);
    return lengths;
}

}  // namespace

// The known values of CRC32C: the check value of "123456789" and the iSCSI test patterns.
TEST(Crc32c, GivesTheKnownValues) {
    const std::string digits = "123456789";
    std::vector<unsigned char> zeros(32, 0), ones(32, 0xFF), up(32), down(32);
    for (int i = 0; i < 32; ++i) up[i] = static_cast<unsigned char>(i), down[i] = static_cast<unsigned char>(31 - i);
    for (const Road& road : Roads) {
        SCOPED_TRACE(road.name);
        EXPECT_EQ(road.crc(0, digits.data(), digits.size()), 0xE3069283u);
        EXPECT_EQ(road.crc(0, "", 0), 0u);
        EXPECT_EQ(road.crc(0, zeros.data(), 32), 0x8A9136AAu);
        EXPECT_EQ(road.crc(0, ones.data(), 32), 0x62A8AB43u);
        EXPECT_EQ(road.crc(0, up.data(), 32), 0x46DD794Eu);
        EXPECT_EQ(road.crc(0, down.data(), 32), 0x113FDB5Cu);
    }
}

// Every length, from every alignment, gives what the definition gives.
TEST(Crc32c, MatchesTheDefinitionAtEveryLengthAndAlignment) {
    const std::vector<unsigned char> bytes = RandomBytes(100000 + 16);
    for (std::size_t n : Lengths())
        for (std::size_t align = 0; align < 8; ++align) {
            const std::uint32_t expected = ReferenceCrc32c(bytes.data() + align, n);
            for (const Road& road : Roads)
                ASSERT_EQ(road.crc(0, bytes.data() + align, n), expected)
                    << road.name << ", " << n << " bytes from " << align;
        }
}

// A checksum taken piece by piece, cut anywhere, is the checksum of the whole.
TEST(Crc32c, PiecesGiveTheChecksumOfTheWhole) {
    const std::vector<unsigned char> bytes = RandomBytes(3 * 4096 * 3 + 1000);
    const std::uint32_t whole = ReferenceCrc32c(bytes.data(), bytes.size());
    for (const Road& road : Roads)
        for (std::size_t cut = 0; cut <= bytes.size(); cut += 997) {
            const std::uint32_t first = road.crc(0, bytes.data(), cut);
            ASSERT_EQ(road.crc(first, bytes.data() + cut, bytes.size() - cut), whole)
                << road.name << ", cut at " << cut;
        }
}

// The checksums of two pieces, each taken on its own, join into the checksum of both.
TEST(Crc32c, JoinedPiecesGiveTheChecksumOfBoth) {
    const std::vector<unsigned char> bytes = RandomBytes(3 * 4096 * 3 + 1000);
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4097}, bytes.size() - 5000})
        for (std::size_t length : {0, 1, 7, 255, 256, 257, 4095, 4096, 4097, 8192 + 256 + 3, 29000}) {
            if (cut + length > bytes.size()) continue;
            const std::uint32_t first = ReferenceCrc32c(bytes.data(), cut);
            const std::uint32_t second = ReferenceCrc32c(bytes.data() + cut, length);
            EXPECT_EQ(Crc32cJoin(first, second, length), ReferenceCrc32c(bytes.data(), cut + length))
                << "cut at " << cut << ", " << length << " bytes after";
        }
}
