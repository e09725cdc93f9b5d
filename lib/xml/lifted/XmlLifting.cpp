#include "xml/lifted/XmlLifting.h"

#include "codec/Processor.h"

#include "codec/Alphabet.h"

#include "xml/lifted/Crc32c.h"
#include "fs/FileSystem.h"
#include "xml/parse/XmlWalk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <libxml/tree.h>
#include <strings.h>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessera {
namespace {

// The wide vector types cross no call boundary that code of other widths sees.
#pragma GCC diagnostic ignored "-Wpsabi"

// An open converter of iconv(3), closed with its owner.
const iconv_t InvalidIconv = reinterpret_cast<iconv_t>(-1);
struct IconvClose {
    void operator()(void* cd) const noexcept {
        if (cd && cd != InvalidIconv) ::iconv_close(cd);
    }
};
using IconvOwner = std::unique_ptr<void, IconvClose>;

// Converts all of from, from the converter's initial state, into to.  Gives 0, EILSEQ
// for a byte sequence that is no character, EINVAL for one that the end cuts short.
int Convert(iconv_t cd, const std::string& from, std::string& to) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    to.assign(from.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(from.data());
    char* out = to.data();
    std::size_t inLeft = from.size(), outLeft = to.size();
    const std::size_t done = ::iconv(cd, &in, &inLeft, &out, &outLeft);
    const int err = done == static_cast<std::size_t>(-1) ? errno : 0;
    std::size_t flushLeft = outLeft;
    if (!err && ::iconv(cd, nullptr, nullptr, &out, &flushLeft) == static_cast<std::size_t>(-1)) return errno;
    to.resize(to.size() - flushLeft);
    return err;
}

// The characters of UTF-8 text.
std::size_t Utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// The classification of picture text symbols, written once over the compiler's vector
// types and built for each vector width that the processor may have.  Vectors are taken
// by reference: the pragma above does not reach g++'s note on the ABI of 32-byte vector
// arguments, which it gives even for a call that is always inlined.
template <typename V, typename M>
__attribute__((always_inline)) inline M Foreign(const V& c) {
    const V lower = c | 0x20;
    const M letter = (lower - 'a') < 26;
    const M digit = (c - '0') < 10;
    const M other = (c == '+') | (c == '*') | (c == '/') | (c == '=') | (c == ' ') | (c == '\t') | (c == '\n') |
                    (c == '\r');
    return ~(letter | digit | other);
}

template <typename M>
__attribute__((always_inline)) inline bool Any(const M& m) {
    std::uint64_t words[sizeof(M) / 8];
    std::memcpy(words, &m, sizeof words);
    std::uint64_t any = 0;
    for (std::uint64_t w : words) any |= w;
    return any != 0;
}

// The leading whole blocks of four vectors, then of one, that hold only run bytes.
template <typename V, typename M>
__attribute__((always_inline)) inline std::size_t BlockSpan(const unsigned char* p, std::size_t n) {
    constexpr std::size_t W = sizeof(V);
    std::size_t i = 0;
    for (; i + 4 * W <= n; i += 4 * W) {
        V a, b, c, d;
        std::memcpy(&a, p + i, W);
        std::memcpy(&b, p + i + W, W);
        std::memcpy(&c, p + i + 2 * W, W);
        std::memcpy(&d, p + i + 3 * W, W);
        if (Any(Foreign<V, M>(a) | Foreign<V, M>(b) | Foreign<V, M>(c) | Foreign<V, M>(d))) break;
    }
    for (; i + W <= n; i += W) {
        V a;
        std::memcpy(&a, p + i, W);
        if (Any(Foreign<V, M>(a))) break;
    }
    return i;
}

using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Mask16 = signed char __attribute__((vector_size(16)));
using Bytes32 = unsigned char __attribute__((vector_size(32)));
using Mask32 = signed char __attribute__((vector_size(32)));

std::size_t BlockSpan16(const unsigned char* p, std::size_t n) { return BlockSpan<Bytes16, Mask16>(p, n); }

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t BlockSpan32(const unsigned char* p, std::size_t n) {
    return BlockSpan<Bytes32, Mask32>(p, n);
}
#endif

// The widest vectors that this processor has.
using SpanFn = std::size_t (*)(const unsigned char*, std::size_t);
SpanFn ChooseBlockSpan() {
#if defined(__x86_64__)
    if (Processor().avx2) return BlockSpan32;
#endif
    return BlockSpan16;
}

// The leading bytes at p that may stand in a run, with their checksum taken into crc and
// what they give the decoder into shape.
using SummedSpanFn = std::size_t (*)(const unsigned char*, std::size_t, std::uint32_t&, RunShape&);
constexpr std::size_t RoundPiece = 4096;

// One pass to find them, one to sum them, one to shape them.
std::size_t SummedSpanPlain(const unsigned char* p, std::size_t n, std::uint32_t& crc, RunShape& shape) {
    const std::size_t span = PictureTextSpan(p, n);
    crc = Crc32c(crc, p, span);
    shape.take(p, span);
    return span;
}

#if defined(__x86_64__)
// The bytes of 32 that may not stand in a run, as 0xFF.  A byte's high half gives its
// class (a bit each for 0x0_, 0x2_, 0x3_, 0x4_ and 0x6_, 0x5_ and 0x7_, none for the
// rest), its low half the classes in which it may stand: looked up and matched in five
// instructions, where the comparisons of Foreign take a dozen and more, which the rounds
// would wait on.
__attribute__((target("avx2"))) inline __m256i ForeignByTable(__m256i c) {
    // 0x09 0x0A 0x0D | space * + / | 0-9 = | A-O a-o | P-Z p-z
    const __m256i low = _mm256_setr_epi8(22, 28, 28, 28, 28, 28, 28, 28, 28, 29, 27, 10, 8, 13, 8, 10,  //
                                         22, 28, 28, 28, 28, 28, 28, 28, 28, 29, 27, 10, 8, 13, 8, 10);
    const __m256i high = _mm256_setr_epi8(1, 0, 2, 4, 8, 16, 8, 16, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                          1, 0, 2, 4, 8, 16, 8, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i lo = _mm256_and_si256(c, nibble), hi = _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble);
    const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(low, lo), _mm256_shuffle_epi8(high, hi));
    return _mm256_cmpeq_epi8(classes, _mm256_setzero_si256());
}

// The bytes of 32 that stop the decoder ('=' and '/'), as 0xFF.
__attribute__((target("avx2"))) inline __m256i StopOf(__m256i c) {
    return _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('=')), _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')));
}
// The bytes of 32 at or below a space, as 0xFF: in a run, its white space.
__attribute__((target("avx2"))) inline __m256i WhiteOf(__m256i c) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(c, _mm256_set1_epi8(' ')), c);
}

// One pass: rounds of three pieces of RoundPiece bytes are classified, summed and shaped
// at once, three sums side by side (the crc32 instruction starts one every cycle, each
// taking three) while the vector units classify and count the white space, and joined
// after a round of symbols and white space alone; the round where the run ends or the
// decoder would stop, and what is left, go the plain way.
__attribute__((target("avx2,sse4.2"))) std::size_t SummedSpan32(const unsigned char* p, std::size_t n,
                                                                std::uint32_t& crc, RunShape& shape) {
    constexpr std::size_t W = 32, L = RoundPiece;
    std::size_t i = 0;
    std::uint64_t white = 0;
    for (; !shape.stopped && n - i >= 3 * L; i += 3 * L) {
        const unsigned char* q = p + i;
        const __m256i zero = _mm256_setzero_si256();
        __m256i foreign = zero, whites = zero;  // whites: four counts of 64 bits
        std::uint64_t a = ~crc, b = 0xFFFFFFFF, c = 0xFFFFFFFF;
        for (std::size_t k = 0; k < L; k += W) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + k));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + L + k));
            const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2 * L + k));
            foreign = _mm256_or_si256(
                foreign, _mm256_or_si256(ForeignByTable(x), _mm256_or_si256(ForeignByTable(y), ForeignByTable(z))));
            foreign = _mm256_or_si256(foreign, _mm256_or_si256(StopOf(x), _mm256_or_si256(StopOf(y), StopOf(z))));
            // 0 to 3 in each byte, summed into the counts.
            const __m256i w = _mm256_sub_epi8(_mm256_sub_epi8(_mm256_sub_epi8(zero, WhiteOf(x)), WhiteOf(y)), WhiteOf(z));
            whites = _mm256_add_epi64(whites, _mm256_sad_epu8(w, zero));
            for (std::size_t w = k; w < k + W; w += 8) {
                std::uint64_t u, v, t;
                std::memcpy(&u, q + w, 8);
                std::memcpy(&v, q + L + w, 8);
                std::memcpy(&t, q + 2 * L + w, 8);
                a = _mm_crc32_u64(a, u), b = _mm_crc32_u64(b, v), c = _mm_crc32_u64(c, t);
            }
        }
        if (!_mm256_testz_si256(foreign, foreign)) break;
        const auto sum = [](std::uint64_t r) { return ~static_cast<std::uint32_t>(r); };
        crc = Crc32cJoin(Crc32cJoin(sum(a), sum(b), L), sum(c), L);
        alignas(32) std::uint64_t counts[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), whites);
        white += counts[0] + counts[1] + counts[2] + counts[3];
    }
    shape.symbols += i - white;
    return i + SummedSpanPlain(p + i, n - i, crc, shape);
}
#endif

SummedSpanFn ChooseSummedSpan() {
#if defined(__x86_64__)
    if (Processor().avx2 && Processor().sse42) return SummedSpan32;
#endif
    return SummedSpanPlain;
}

inline bool MayStandInRun(unsigned char c) { return alphabet::MayStandInText(c); }

// The vector classifier's ranges are the alphabet's: checked for every byte as it builds.
constexpr bool ClassifierIsTheAlphabet() {
    for (unsigned b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        const auto lower = static_cast<unsigned char>(c | 0x20);
        const bool ranges = static_cast<unsigned char>(lower - 'a') < 26 || static_cast<unsigned char>(c - '0') < 10 ||
                            c == '+' || c == '*' || c == '/' || c == '=' || c == ' ' || c == '\t' || c == '\n' ||
                            c == '\r';
        if (ranges != alphabet::MayStandInText(c)) return false;
    }
    return true;
}
static_assert(ClassifierIsTheAlphabet(), "the run scan and the alphabet disagree about a byte");

// Whether the converter of the encoding reads every byte as one character of its own,
// with no state carried from one byte to the next, ASCII bytes as themselves, and writes
// ASCII back as the same bytes (KOI8-R, CP866, Mac Roman and the like).  Multi-byte,
// stateful and shifting encodings (Shift_JIS, ISO-2022-JP, UTF-7, UTF-16) and those
// that move ASCII (EBCDIC) are not: in them a byte that looks like '<' or a picture
// text symbol may be part of another character.
bool IsSingleByteOverAscii(const char* encoding) {
    IconvOwner in(::iconv_open("UTF-8", encoding)), out(::iconv_open(encoding, "UTF-8"));
    if (in.get() == InvalidIconv || out.get() == InvalidIconv) return false;
    std::string each, whole, ascii;
    std::string valid;
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        std::string read;
        const int got = Convert(in.get(), byte, read);
        if (got == EILSEQ) continue;  // no character: the parser refuses the byte
        if (got != 0 || read.empty() || Utf8Length(read) != 1) return false;
        if (b < 0x80 && read != byte) return false;
        valid += byte;
        each += read;
    }
    for (int b = 0x20; b < 0x7F; ++b) ascii += static_cast<char>(b);
    ascii += "\t\n\r";
    std::string written;
    return Convert(in.get(), valid, whole) == 0 && whole == each && Convert(out.get(), ascii, written) == 0 &&
           written == ascii;
}

// Gathers the skeleton and hands it to the parser in large pieces, counting on the way
// every place where the token prefix stands: only the tokens may hold it.
class SkeletonFeed {
public:
    SkeletonFeed(GuardedParser& parser, const std::string& prefix)
        : m_parser(parser), m_prefix(prefix), m_buffer(new (std::nothrow) unsigned char[ChunkBytes + 1]) {}

    bool ok() const { return m_buffer != nullptr; }
    // Adds n bytes; false once the parser has stopped.
    bool append(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (n > 0 && m_going) {
            const std::size_t take = std::min(n, ChunkBytes - m_used);
            std::memcpy(m_buffer.get() + 1 + m_used, p, take);
            m_used += take, p += take, n -= take;
            if (m_used == ChunkBytes) flush(false);
        }
        return m_going;
    }
    void finish() {
        if (m_going) flush(true);
    }
    std::size_t prefixCount() const { return m_count; }

private:
    void flush(bool last) {
        unsigned char* data = m_buffer.get() + 1;
        const std::size_t piece = last ? m_used : MarkupCut(data, m_used);
        count(std::string_view(reinterpret_cast<const char*>(data), piece));
        m_going = m_parser.feed(data, piece, last) && !last;
        std::memmove(data, data + piece, m_used - piece);
        m_used -= piece;
    }
    // Counts the prefix in the piece, and across the edge from the piece before.
    void count(std::string_view piece) {
        const std::size_t keep = m_prefix.size() - 1;
        const std::string edge = m_tail + std::string(piece.substr(0, keep));
        for (std::size_t at = edge.find(m_prefix); at != std::string::npos && at < m_tail.size();
             at = edge.find(m_prefix, at + 1))
            ++m_count;
        for (std::size_t at = piece.find(m_prefix); at != std::string_view::npos; at = piece.find(m_prefix, at + 1))
            ++m_count;
        m_tail = piece.size() >= keep ? std::string(piece.substr(piece.size() - keep))
                                      : (m_tail + std::string(piece)).substr(
                                            std::max<std::size_t>(m_tail.size() + piece.size(), keep) - keep);
    }

    GuardedParser& m_parser;
    const std::string& m_prefix;
    std::unique_ptr<unsigned char[]> m_buffer;  // one byte of room before the data, for the parser's folding
    std::size_t m_used = 0;
    std::string m_tail;
    std::size_t m_count = 0;
    bool m_going = true;
};

// Stage one of the lifted reading, one pass over the file: the bytes after each '>' that
// may stand in a run are a candidate; a candidate of threshold bytes or more that a '<'
// ends is a run.  What it finds goes to out, in file order:
//   out.skeleton(p, n)          bytes that stay as they stand (false stops the pass)
//   out.run(start, length, crc, shape)
//                               a run, with the checksum of its bytes and what decoding
//                               it gives
//   out.again(start, length)    a long candidate that no '<' ended: skeleton after all,
//                               whose bytes the finder no longer holds
template <typename Out>
class RunFinder {
public:
    RunFinder(std::size_t threshold, Out& out) : m_threshold(std::max<std::size_t>(threshold, 1)), m_out(out) {}

    // Goes through the chunk of n bytes that starts at offset of the file.
    bool scan(const unsigned char* chunk, std::size_t n, std::uint64_t offset) {
        std::size_t i = 0;
        while (i < n) {
            if (!m_inCandidate) {
                const auto* gt = static_cast<const unsigned char*>(std::memchr(chunk + i, '>', n - i));
                const std::size_t stop = gt ? static_cast<std::size_t>(gt - chunk) + 1 : n;
                if (!m_out.skeleton(chunk + i, stop - i)) return false;
                i = stop;
                if (gt) startCandidate(offset + i);
                continue;
            }
            i += extend(chunk + i, n - i);
            if (i == n) break;  // the candidate goes on in the next chunk
            if (!endCandidate(chunk[i] == '<')) return false;
        }
        return true;
    }
    // The end of the file ends a candidate, which no '<' ended.
    bool finish() { return !m_inCandidate || endCandidate(false); }
    std::size_t runs() const { return m_runs; }

private:
    void startCandidate(std::uint64_t at) {
        m_inCandidate = true;
        m_start = at;
        m_length = 0;
        m_sum = 0;
        m_shape = RunShape{};
        m_carry.clear();
    }
    // Takes the leading bytes of the n at p that go on the candidate; gives their count.
    // A short candidate keeps its bytes, as it may turn out to be skeleton; a long one is
    // read again from the file in that case.  A long one is known by the checksum of its
    // bytes, which its reads and copies check later: the bytes carried are summed once it
    // is long, and the rest in the same pass that finds them.
    std::size_t extend(const unsigned char* p, std::size_t n) {
        std::size_t taken = 0;
        if (m_length < m_threshold) {
            const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_threshold - m_length));
            taken = PictureTextSpan(p, limit);
            m_carry.append(reinterpret_cast<const char*>(p), taken);
            m_shape.take(p, taken);
            m_length += taken;
            if (taken < limit || m_length < m_threshold) return taken;
            m_sum = Crc32c(0, m_carry.data(), m_carry.size());
            m_carry.clear();
        }
        const std::size_t more = SummedPictureTextSpan(p + taken, n - taken, m_sum, m_shape);
        m_length += more;
        return taken + more;
    }
    bool endCandidate(bool atMarkup) {
        m_inCandidate = false;
        if (atMarkup && m_length >= m_threshold) {
            ++m_runs;
            return m_out.run(m_start, m_length, m_sum, m_shape);
        }
        if (m_length < m_threshold)
            return m_out.skeleton(reinterpret_cast<const unsigned char*>(m_carry.data()), m_carry.size());
        return m_out.again(m_start, m_length);
    }

    std::size_t m_threshold;
    Out& m_out;
    bool m_inCandidate = false;
    std::uint64_t m_start = 0, m_length = 0;
    std::uint32_t m_sum = 0;  // of a long candidate's bytes
    RunShape m_shape;         // what decoding the candidate gives
    std::string m_carry;
    std::size_t m_runs = 0;
};

// Stage two: the skeleton goes to the parser, each run to the texts with its token in
// the skeleton in its place, and a long candidate that was no run is read again from the
// file.
class SkeletonOut {
public:
    SkeletonOut(const std::shared_ptr<const SourceFile>& file, OutsideTexts& texts, SkeletonFeed& feed)
        : m_file(file), m_texts(texts), m_feed(feed) {}

    bool skeleton(const unsigned char* p, std::size_t n) { return m_feed.append(p, n); }
    bool run(std::uint64_t start, std::uint64_t length, std::uint32_t crc, const RunShape& shape) {
        const std::string token = m_texts.token(m_texts.addRun(m_file, start, length, crc, true, shape));
        return m_feed.append(token.data(), token.size());
    }
    bool again(std::uint64_t start, std::uint64_t length) {
        std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[ChunkBytes]);
        if (!piece) return fail(ENOMEM);
        for (std::uint64_t at = 0; at < length;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkBytes, length - at));
            if (int err = ReadAllAt(m_file->fd(), piece.get(), n, start + at)) return fail(err);
            if (!m_feed.append(piece.get(), n)) return false;
            at += n;
        }
        return true;
    }
    int error() const { return m_error; }

private:
    bool fail(int err) {
        m_error = err;
        return false;
    }

    const std::shared_ptr<const SourceFile>& m_file;
    OutsideTexts& m_texts;
    SkeletonFeed& m_feed;
    int m_error = 0;
};

// Stage one alone: the runs, as a value.
struct RunList {
    std::vector<FoundRun> runs;
    bool skeleton(const unsigned char*, std::size_t) { return true; }
    bool run(std::uint64_t start, std::uint64_t length, std::uint32_t crc, const RunShape&) {
        runs.push_back({start, length, crc});
        return true;
    }
    bool again(std::uint64_t, std::uint64_t) { return true; }
};

// Marks each text node of the tree that holds a whole token as standing for its run.
// Gives how many were marked; a token met twice gives 0, as the skeleton is not what
// the file holds then.  Entity references are not followed: their text is not the tree's.
std::size_t MarkTokens(xmlDocPtr doc, const OutsideTexts& texts) {
    std::vector<bool> marked(texts.size());
    std::size_t count = 0;
    const std::string& prefix = texts.prefix();
    const bool whole = WalkTree(reinterpret_cast<xmlNodePtr>(doc), [&](xmlNodePtr node) {
        if (node->type != XML_TEXT_NODE || !node->content ||
            std::strncmp(reinterpret_cast<const char*>(node->content), prefix.c_str(), prefix.size()) != 0)
            return true;
        const std::string_view content(reinterpret_cast<const char*>(node->content));
        std::size_t length = 0;
        std::optional<std::size_t> index = texts.tokenAt(content, length);
        if (!index || length != content.size() || marked[*index]) return false;
        marked[*index] = true;
        MarkOutside(node, *index);
        ++count;
        return true;
    });
    return whole ? count : 0;
}

}  // namespace

bool KeepsAsciiAsItIs(const char* encoding) {
    if (!encoding || !*encoding) return true;
    std::string name(encoding);
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (name == "UTF-8" || name == "UTF8" || name == "US-ASCII" || name == "ASCII") return true;
    auto numbered = [&](std::string_view stem, int low, int high) {
        if (name.compare(0, stem.size(), stem) != 0 || name.size() == stem.size()) return false;
        int n = 0;
        for (std::size_t i = stem.size(); i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') return false;
            n = n * 10 + (name[i] - '0');
            if (n > high) return false;
        }
        return n >= low;
    };
    if (numbered("ISO-8859-", 1, 16) || numbered("ISO_8859-", 1, 16) || numbered("WINDOWS-", 1250, 1258) ||
        numbered("CP", 1250, 1258))
        return true;
    // Every other encoding is asked what it does: the parser reads it through the same
    // converter.
    return IsSingleByteOverAscii(encoding);
}

std::size_t PictureTextSpan(const unsigned char* p, std::size_t n) {
    static const SpanFn blocks = ChooseBlockSpan();
    std::size_t i = blocks(p, n);
    while (i < n && MayStandInRun(p[i])) ++i;
    return i;
}

std::size_t SummedPictureTextSpan(const unsigned char* p, std::size_t n, std::uint32_t& crc, RunShape& shape) {
    static const SummedSpanFn summed = ChooseSummedSpan();
    return summed(p, n, crc, shape);
}

std::vector<FoundRun> FindRuns(std::string_view text, std::size_t threshold) {
    RunList list;
    RunFinder<RunList> finder(threshold, list);
    finder.scan(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0);
    finder.finish();
    return std::move(list.runs);
}

std::optional<Parsed> ParseLifted(const std::string& url, const std::shared_ptr<const SourceFile>& file,
                                  OutsideTexts& texts, std::size_t threshold) {
    const int fd = file->fd();
    // Each chunk starts at a multiple of its size in the file: the memory it goes to
    // starts a line.
    std::unique_ptr<unsigned char[]> memory(new (std::nothrow) unsigned char[ChunkBytes + 63]);
    if (!memory || ::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    unsigned char* chunk = memory.get() + ReadSkew(memory.get(), 0);
    GuardedParser parser(url);
    SkeletonFeed feed(parser, texts.prefix());
    SkeletonOut out(file, texts, feed);
    RunFinder<SkeletonOut> finder(threshold, out);
    if (!feed.ok()) return std::nullopt;
    std::uint64_t offset = 0;
    for (bool first = true;; first = false) {
        ssize_t n;
        do n = ::read(fd, chunk, ChunkBytes);
        while (n < 0 && errno == EINTR);
        if (n < 0) return std::nullopt;
        if (first) {
            const std::optional<DeclaredName> declared =
                DeclaredEncoding(std::string_view(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n)));
            if (!LineBreaksAreBytes(chunk, static_cast<std::size_t>(n)) ||
                !KeepsAsciiAsItIs(declared ? declared->name.c_str() : nullptr))
                return std::nullopt;
        }
        if (n == 0) break;
        if (!finder.scan(chunk, static_cast<std::size_t>(n), offset)) break;
        offset += static_cast<std::uint64_t>(n);
    }
    if (!finder.finish() || out.error()) return std::nullopt;
    feed.finish();
    Parsed parsed = parser.finish();
    // With nothing lifted the skeleton is the file itself, handed over in the same chunks
    // as the plain road hands it: its parse is the plain road's, errors included.
    if (finder.runs() == 0) return parsed;
    if (!parsed.doc || !KeepsAsciiAsItIs(reinterpret_cast<const char*>(parsed.doc->encoding))) return std::nullopt;
    // Every token stands once in the skeleton, and there as a whole text node of the tree.
    if (feed.prefixCount() != finder.runs() || MarkTokens(parsed.doc.get(), texts) != finder.runs())
        return std::nullopt;
    return parsed;
}

}  // namespace tessera
