#include "xml/lifted/Crc32c.h"
#include "xml/lifted/XmlLifting.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessera;

namespace {

const std::string RunSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+*/= \t\n\r";

bool IsWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What decoding n bytes of a run gives, byte by byte: the symbols before the first '='
// or '/', and whether a '/' there or a symbol or '/' after a '=' leaves text undecoded.
RunShape ShapeByBytes(const unsigned char* p, std::size_t n) {
    RunShape shape;
    shape.known = true;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (!shape.stopped && (c == '=' || c == '/')) {
            shape.stopped = true;
            shape.damaged = c == '/';
        } else if (!shape.stopped) {
            shape.symbols += !IsWhite(c);
        } else if (c != '=' && !IsWhite(c)) {
            shape.damaged = true;
        }
    }
    return shape;
}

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
            RunShape shape;
            ASSERT_EQ(SummedPictureTextSpan(p, bytes.size(), crc, shape), expected) << "byte " << value << " at " << at;
            ASSERT_EQ(crc, Crc32c(0x1234, p, expected)) << "byte " << value << " at " << at;
            ASSERT_EQ(PictureTextSpan(p, bytes.size()), expected) << "byte " << value << " at " << at;
        }
    }
}

// The same span of symbols and white space alone, as long runs are, tells what decoding
// it gives in the same pass: any byte value anywhere in and around the rounds ends the
// span, stops the decoder ('=', '/') or is counted as a symbol or as white space.
TEST(XmlLifting, TheSpanOfARunTellsWhatDecodingItGives) {
    const std::string cycle = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+*\r\n \t";
    std::string run(40000, '\0');
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = cycle[i % cycle.size()];
    const std::size_t places[] = {0, 31, 4096, 12287, 12288, 12289, 20000, 24576, 39999};
    for (int value = 0; value < 256; ++value) {
        for (std::size_t at : places) {
            std::string bytes = run;
            bytes[at] = static_cast<char>(value);
            if (value == '=') bytes.replace(at + 1, std::min<std::size_t>(3, bytes.size() - at - 1), "=\r\n");
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
            std::uint32_t crc = 0;
            RunShape shape;
            const std::size_t span = SummedPictureTextSpan(p, bytes.size(), crc, shape);
            const RunShape expected = ShapeByBytes(p, span);
            ASSERT_TRUE(shape.known);
            ASSERT_EQ(shape.symbols, expected.symbols) << "byte " << value << " at " << at;
            ASSERT_EQ(shape.stopped, expected.stopped) << "byte " << value << " at " << at;
            ASSERT_EQ(shape.damaged, expected.damaged) << "byte " << value << " at " << at;
        }
    }
}

// The first stage alone: which stretches of a document are runs, where they stand and
// what they sum to.  A run stands between '>' and '<', holds only bytes that may stand
// in picture text, and is at least the threshold long.
TEST(XmlLifting, FindRunsGivesEveryRunBetweenMarkupThatIsLongEnough) {
    const std::string run(64, 'A');
    const std::string lines = "QUJD\r\nREVG\r\n" + std::string(52, '*');  // 64 bytes with line breaks
    auto at = [](const std::string& doc, const std::string& piece, std::size_t from = 0) {
        return static_cast<std::uint64_t>(doc.find(piece, from));
    };
    struct Case {
        const char* what;
        std::string doc;
        std::vector<std::pair<std::string, std::size_t>> runs;  // each run's text, searched from
    };
    const std::vector<Case> cases = {
        {"one run", "<d><b>" + run + "</b></d>", {{run, 0}}},
        {"two runs, each found", "<d><b>" + run + "</b><b>" + lines + "</b></d>", {{run, 0}, {lines, 0}}},
        {"one byte short of the threshold", "<d><b>" + run.substr(1) + "</b></d>", {}},
        {"a byte that may not stand in a run", "<d><b>" + run + "!" + run + "</b></d>", {}},
        {"no '<' ends it", "<d>" + run, {}},
        {"inside an attribute", "<d a='" + run + "'/>", {}},
        {"after a comment's end, still between '>' and '<'", "<d><!-- x -->" + run + "</d>", {{run, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<FoundRun> expected;
        for (const auto& [text, from] : c.runs) {
            const std::uint64_t offset = at(c.doc, text, from);
            expected.push_back({offset, text.size(), Crc32c(0, text.data(), text.size())});
        }
        EXPECT_EQ(FindRuns(c.doc, 64), expected) << c.what;
    }
}
