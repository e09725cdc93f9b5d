#include "codec/PictureText.h"
#include "commands/PictureFile.h"
#include "codec/PictureTextKernels.h"
#include "ReferenceCodec.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessera;
using tessera::reference::ReferenceDecode;
using tessera::reference::ReferenceEncode;
using tessera::test::TempFolder;

namespace {

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

std::string RandomBytes(std::size_t n, unsigned variant) {
    std::mt19937 rng(variant);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Bytes placed to end where readable memory ends: one byte read past them faults.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::string& bytes) : m_page(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
        m_size = (bytes.size() / m_page + 2) * m_page;
        void* map = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) throw std::runtime_error("mmap");
        m_map = static_cast<unsigned char*>(map);
        ::mprotect(m_map + m_size - m_page, m_page, PROT_NONE);
        m_data = m_map + m_size - m_page - bytes.size();
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes() { ::munmap(m_map, m_size); }
    const unsigned char* data() const { return m_data; }

private:
    std::size_t m_page;
    std::size_t m_size = 0;
    unsigned char* m_map = nullptr;
    unsigned char* m_data = nullptr;
};

struct KernelSet {
    CodecKernel kind;
    kernels::EncodeLinesFn encodeLines;
    kernels::DecodeFn decode;
};

// The kernels of the table that this processor can run.
std::vector<KernelSet> RunnableKernels() {
    const KernelSet all[] = {{CodecKernel::Portable, kernels::EncodeLinesPortable, kernels::DecodePortable},
                             {CodecKernel::Avx2, kernels::EncodeLinesAvx2, kernels::DecodeAvx2},
                             {CodecKernel::Avx512, kernels::EncodeLinesAvx512, kernels::DecodeAvx512}};
    std::vector<CodecKernel> available = AvailableCodecKernels();
    std::vector<KernelSet> runnable;
    for (const KernelSet& k : all)
        if (std::find(available.begin(), available.end(), k.kind) != available.end()) runnable.push_back(k);
    return runnable;
}

}  // namespace

// Every test of the codec's forms runs with each kernel that this processor has.
class PictureText : public testing::TestWithParam<CodecKernel> {
protected:
    // The codec's calls, with the kernel of the test.
    std::string Encode(std::string_view bytes) const { return EncodeTextWith(GetParam(), bytes); }
    void EncodeInto(const unsigned char* data, std::size_t n, char* out) const {
        EncodeBytesWith(GetParam(), data, n, out);
    }
    std::string Decode(std::string_view text) const { return DecodeTextWith(GetParam(), text); }
    DecodeWalk Walk(const char* text, std::size_t length, unsigned char* out) const {
        return DecodeBytesWalkWith(GetParam(), text, length, out);
    }
    bool Damaged(std::string_view text) const { return IsDamagedPictureTextWith(GetParam(), text); }
};

INSTANTIATE_TEST_SUITE_P(Kernels, PictureText, testing::ValuesIn(AvailableCodecKernels()),
                         [](const testing::TestParamInfo<CodecKernel>& info) {
                             std::string name = CodecKernelName(info.param);
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

struct EncodeCase {
    std::string bytes;
    std::string text;
};

TEST_P(PictureText, EncodesTheLayoutOfShortAndLineLengthFiles) {
    const std::string line54 = Repeat('\0', 54);
    const EncodeCase cases[] = {
        {"", "\r\n"},
        {"abc", "YWJj\r\n"},
        {"a", "\r\nYQ=="},
        {"ab", "\r\nYWI="},
        {"abcd", "YWJj\r\nZA=="},
        {"\xFF\xFF\xFF", "****\r\n"},
        {"\xFB\xEF\xBE", "++++\r\n"},
        {line54, Repeat('A', 72) + "\r\n\r\n"},
        {line54 + "ab", Repeat('A', 72) + "\r\n\r\nYWI="},
        {Repeat('\0', 108), Repeat('A', 72) + "\r\n" + Repeat('A', 72) + "\r\n\r\n"},
        {Repeat('\0', 57), Repeat('A', 72) + "\r\nAAAA\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.bytes), c.text) << "bytes: " << c.bytes.size();
        EXPECT_EQ(EncodedLength(c.bytes.size()), c.text.size());
    }
}

TEST_P(PictureText, EveryLengthMatchesTheLayoutAndRoundTrips) {
    for (std::size_t n = 0; n < 400; ++n) {
        std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
        std::string text = Encode(bytes);
        ASSERT_EQ(text, ReferenceEncode(bytes)) << n;
        ASSERT_EQ(Decode(text), bytes) << n;
        ASSERT_EQ(DecodedSize(text), n) << n;
    }
    // Around the sizes of typical small and mid-sized pictures, every last part line.
    for (std::size_t base : {std::size_t{4096}, std::size_t{65536}}) {
        for (std::size_t n = base - 56; n < base + 56; ++n) {
            std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
            std::string text = Encode(bytes);
            ASSERT_EQ(text, ReferenceEncode(bytes)) << n;
            ASSERT_EQ(Decode(text), bytes) << n;
        }
    }
    std::string big = RandomBytes(3 << 20 | 1, 7);
    EXPECT_EQ(Decode(Encode(big)), big);
}

TEST_P(PictureText, EncodingReadsNothingPastThePicture) {
    for (std::size_t n = 0; n < 400; ++n) {
        std::string bytes = RandomBytes(n, static_cast<unsigned>(n) + 1000);
        GuardedBytes guarded(bytes);
        std::string text(EncodedLength(n), '\0');
        EncodeInto(guarded.data(), n, text.data());
        ASSERT_EQ(text, ReferenceEncode(bytes)) << n;
    }
}

TEST(PictureTextKernels, ReadNothingPastTheirInput) {
    // Whole lines that end where memory ends, and texts that do, the last part line and
    // the last group included.
    for (const KernelSet& k : RunnableKernels()) {
        for (std::size_t lines : {1, 2, 5}) {
            std::string bytes = RandomBytes(lines * kernels::BytesPerLine, static_cast<unsigned>(lines));
            GuardedBytes guarded(bytes);
            std::string text(lines * kernels::LineSpan, '\0');
            k.encodeLines(guarded.data(), lines, text.data());
            std::string expected = ReferenceEncode(bytes);
            ASSERT_EQ(text, expected.substr(0, text.size())) << CodecKernelName(k.kind) << " " << lines;
        }
        for (std::size_t n = 0; n < 200; ++n) {
            std::string text = EncodeText(RandomBytes(n, static_cast<unsigned>(n)));
            std::string flat;
            for (char c : text)
                if (c != '\r' && c != '\n') flat += c;
            for (const std::string* t : {&text, &flat}) {
                GuardedBytes guarded(*t);
                std::vector<unsigned char> out(DecodedCapacity(t->size()));
                kernels::Decoded done = k.decode(guarded.data(), guarded.data() + t->size(), out.data());
                ASSERT_EQ(done.written, ReferenceDecode(t->substr(0, done.read)).size())
                    << CodecKernelName(k.kind) << " " << n;
            }
        }
    }
}

TEST(PictureTextKernels, VectorDecodersGetThroughTheLastPartLine) {
    // The symbols of the last part line come before its CR LF; a vector kernel decodes
    // all of them itself, however few, rather than leave them to the walk.
    for (const KernelSet& k : RunnableKernels()) {
        if (k.kind == CodecKernel::Portable) continue;  // it decodes eight symbols at a time
        for (std::size_t n : {0, 3, 6, 9, 30, 45, 51, 57, 87, 150, 4095, 4098, 65535}) {
            std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
            std::string text = EncodeText(bytes);
            std::vector<unsigned char> out(DecodedCapacity(text.size()));
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            kernels::Decoded done = k.decode(p, p + text.size(), out.data());
            std::size_t groups = n / 3;
            EXPECT_EQ(done.read, groups * 4 + groups / 18 * 2) << CodecKernelName(k.kind) << " " << n;
            EXPECT_EQ(done.written, groups * 3) << CodecKernelName(k.kind) << " " << n;
        }
    }
}

TEST_P(PictureText, DecodingStopsAndSkipsAsTheRulesSay) {
    const std::pair<std::string, std::string> cases[] = {
        {"YW\r\nJj", "abc"},          // a line break inside a group
        {" Y W\tJ j \n\n", "abc"},     // spaces, tabs, empty lines
        {"YQ==YWJj", "a"},            // the first pad ends the walk
        {"YWJj=garbage", "abc"},
        {"****", "\xFF\xFF\xFF"},
        {"//+*", ""},                 // '/' is no symbol: nothing before it
        {"YWJj/YWJj", "abc"},
        {"YWJj\xC3\xA9YWJj", "abc"},  // a non-ASCII character ends the walk
        {std::string("YWJj\0YWJj", 9), "abc"},
        {"Y", ""},                    // a single symbol makes no byte
        {"YWJ", "ab"},                // pending bits that make no whole byte are dropped
        {"", ""},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(Decode(text), bytes) << text;
        EXPECT_EQ(DecodedSize(text), bytes.size()) << text;
    }
}

// One scan tells what decoding would give, whatever the layout: lines of any width and
// break, white space, a pad, and a stop anywhere, also across the pieces the scan decodes
// (some tens of kilobytes).
TEST(PictureTextScan, TellsTheSizeAndDamageThatDecodingGives) {
    std::mt19937 random(11);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::string breaks[] = {"\r\n", "\n", " ", "\t", "\r\n\r\n"};
    const std::string stops[] = {"", "=", "==", "==\r\n", "!", "/", std::string(1, '\0'), "=Y"};
    for (int round = 0; round < 300; ++round) {
        const std::string clean = ReferenceEncode(RandomBytes(pick(60000), static_cast<unsigned>(round)));
        std::string symbols;
        for (char c : clean)
            if (c != '\r' && c != '\n' && c != '=') symbols += c;
        const std::size_t width = 1 + pick(100);
        const std::string& lineBreak = breaks[pick(std::size(breaks))];
        std::string text;
        for (std::size_t at = 0; at < symbols.size(); at += width) text += symbols.substr(at, width) + lineBreak;
        const std::string& stop = stops[pick(std::size(stops))];
        text.insert(pick(text.size() + 1), stop);
        const PictureTextScan scan = ScanPictureText(text);
        EXPECT_EQ(scan.bytes, ReferenceDecode(text).size()) << "round " << round;
        const bool padsAtTheEnd = text.find_first_not_of("=\r\n\t ", text.find('=')) == std::string::npos;
        const bool clean_ = stop.empty() || ((stop[0] == '=') && padsAtTheEnd);
        EXPECT_EQ(scan.damaged, !clean_) << "round " << round << ": " << stop;
    }
}

TEST_P(PictureText, EveryStopPositionAndWhiteSpaceDecodesLikeTheWalk) {
    // Blocks of every kernel width meet a non-symbol or white space at each offset.
    const std::string clean = Encode(RandomBytes(300, 5));
    const std::string breaks[] = {"=", "/", "\t", " ", "\n", "\r\n", std::string(1, '\0'), "\x80", "\xFF", "@", "[", "`", "{", ":"};
    for (const std::string& b : breaks) {
        for (std::size_t at = 0; at < 200; ++at) {
            std::string text = clean;
            text.insert(at, b);
            ASSERT_EQ(Decode(text), ReferenceDecode(text)) << "at " << at << " code " << int(static_cast<unsigned char>(b[0]));
        }
    }
    // Every byte value inside an otherwise clean run.
    for (int c = 0; c < 256; ++c) {
        std::string text = clean;
        text[100] = static_cast<char>(c);
        ASSERT_EQ(Decode(text), ReferenceDecode(text)) << c;
    }
}

// The codec's own calls run a kernel this processor has, and a vector one wherever one
// can run: the timed choice never falls back to the slow portable loops.
TEST(PictureTextKernels, TheChosenKernelIsAVectorOneWhereThereIsOne) {
    const std::vector<CodecKernel> available = AvailableCodecKernels();
    const CodecKernel chosen = ChosenCodecKernel();
    EXPECT_NE(std::find(available.begin(), available.end(), chosen), available.end()) << CodecKernelName(chosen);
    EXPECT_EQ(chosen == CodecKernel::Portable, available.size() == 1) << CodecKernelName(chosen);
    // The timing itself, over every kernel here, so that it runs under the sanitizers on
    // processors with a single vector kernel too.
    const CodecKernel timed = TimedFastestCodecKernel(available);
    EXPECT_NE(std::find(available.begin(), available.end(), timed), available.end()) << CodecKernelName(timed);
}

TEST(PictureTextKernels, DecodeWholeLinesAndBlocksThemselves) {
    // A kernel that gave up on every block would still decode correctly (the portable
    // walk takes over); it must get through clean text on its own.
    const std::pair<CodecKernel, kernels::DecodeFn> decoders[] = {{CodecKernel::Portable, kernels::DecodePortable},
                                                                  {CodecKernel::Avx2, kernels::DecodeAvx2},
                                                                  {CodecKernel::Avx512, kernels::DecodeAvx512}};
    const std::string bytes = RandomBytes(54 * 100, 9);
    std::string crlf = EncodeText(bytes), lf, flat;
    for (char c : crlf) {
        if (c != '\r') lf += c;
        if (c != '\r' && c != '\n') flat += c;
    }
    std::vector<CodecKernel> available = AvailableCodecKernels();
    for (const auto& [kind, decode] : decoders) {
        if (std::find(available.begin(), available.end(), kind) == available.end()) continue;
        for (const std::string* text : {&crlf, &lf, &flat}) {
            std::vector<unsigned char> out(DecodedCapacity(text->size()));
            const auto* p = reinterpret_cast<const unsigned char*>(text->data());
            kernels::Decoded done = decode(p, p + text->size(), out.data());
            EXPECT_GE(done.read + 80, text->size()) << CodecKernelName(kind);
            ASSERT_EQ(done.written, ReferenceDecode(text->substr(0, done.read)).size()) << CodecKernelName(kind);
            EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(done.written)), bytes.substr(0, done.written));
        }
    }
}

TEST_P(PictureText, DecodedLineBreaksMayBeLfOnly) {
    // A document read back gives its text with CR LF turned into LF.
    std::string bytes = RandomBytes(1000, 3);
    std::string text = Encode(bytes), lf;
    for (char c : text)
        if (c != '\r') lf += c;
    EXPECT_EQ(Decode(lf), bytes);
}

TEST(PictureText, FilesRoundTripThroughTheFolder) {
    TempFolder dir;
    const std::string bytes = RandomBytes(100000, 11);
    test::WriteFile(dir / "in.bin", bytes);
    int fd = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY);
    std::string text;
    ASSERT_TRUE(EncodeFileToText(fd, "in.bin", text));
    EXPECT_EQ(text, EncodeText(bytes));
    ASSERT_TRUE(DecodeTextToFile(fd, "out.bin", text.data(), text.size()));
    EXPECT_EQ(test::ReadFile(dir / "out.bin"), bytes);
    // An existing file is replaced; a missing text makes an empty file.
    ASSERT_TRUE(DecodeTextToFile(fd, "out.bin", nullptr, 0));
    EXPECT_EQ(test::ReadFile(dir / "out.bin"), "");
    ::close(fd);
    EXPECT_EQ(test::ListFolder(dir.path()), (std::vector<std::string>{"in.bin", "out.bin"}));
}

TEST(PictureText, OnlyRegularFilesAreEncoded) {
    TempFolder dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ::mkdir((dir / "folder").c_str(), 0700);
    std::string text = "untouched";
    for (const std::string& path : {dir / "fifo", dir / "folder", std::string("/dev/zero"), dir / "missing"}) {
        EXPECT_FALSE(EncodeFileToText(path, text)) << path;  // a FIFO must not block
        EXPECT_EQ(text, "untouched");
    }
}

TEST(PictureText, AFailedWriteKeepsTheOldFile) {
    TempFolder dir;
    test::WriteFile(dir / "pic.png", "old");
    ::mkdir((dir / "folder").c_str(), 0700);
    int fd = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY);
    const std::string text = EncodeText("new");
    EXPECT_FALSE(DecodeTextToFile(fd, "folder", text.data(), text.size()));
    EXPECT_FALSE(DecodeTextToFile((dir / "no-such-folder") + "/pic.png", text.data(), text.size()));
    ::chmod((dir / "pic.png").c_str(), 0444);
    int result = test::RunUnprivileged([&] { return DecodeTextToFile(fd, "pic.png", text.data(), text.size()) ? 1 : 0; });
    EXPECT_EQ(result, 0);
    ::close(fd);
    EXPECT_EQ(test::ReadFile(dir / "pic.png"), "old");
    EXPECT_EQ(test::ListFolder(dir.path()), (std::vector<std::string>{"folder", "pic.png"}));
}

TEST_P(PictureText, TellsWhereTheWalkStopsAndWhetherTheTextIsDamaged) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"YWJ", false},                     // the walk reaches the end
        {"YQ==", false},
        {"YQ== = \r\n", false},             // pads and white space may close the text
        {" Y W\tJ j \r\n", false},
        {"YQ==YWJj", true},                 // symbols after a pad
        {"YWJj/", true},
        {"YWJj\xC3\xA9", true},
        {std::string("YWJj\0", 5), true},
    };
    for (const auto& [text, damaged] : cases) EXPECT_EQ(Damaged(text), damaged) << text;

    // A stop anywhere in a long text, the edges of the pieces that the check decodes included.
    const std::string clean = Encode(RandomBytes(54 * 400 + 2, 13));
    EXPECT_FALSE(Damaged(clean));
    const std::size_t piece = 256 * kernels::LineSpan;
    for (std::size_t at : {std::size_t{0}, std::size_t{77}, piece - 1, piece, piece + 1, clean.size() - 3}) {
        std::string text = clean;
        text[at] = '/';
        std::vector<unsigned char> out(DecodedCapacity(text.size()));
        DecodeWalk walk = Walk(text.data(), text.size(), out.data());
        EXPECT_EQ(walk.stop, at);
        EXPECT_EQ(walk.written, ReferenceDecode(text).size()) << at;
        EXPECT_TRUE(Damaged(text)) << at;
    }
    std::vector<unsigned char> out(DecodedCapacity(clean.size()));
    EXPECT_EQ(Walk(clean.data(), clean.size(), out.data()).stop, clean.size() - 1);  // at the pad
}
