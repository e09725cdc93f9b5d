#include "xml/lifted/Crc32c.h"

#include "codec/Processor.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace tessera {
namespace {

// The polynomial with its bits reversed, as the crc32 instruction takes the bytes lowest
// bit first.
constexpr std::uint32_t Polynomial = 0x82F63B78;

// The register's work on one byte: the byte's eight bits, one at a time.
constexpr std::uint32_t StepByte(std::uint32_t r) {
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ (Polynomial & (0u - (r & 1)));
    return r;
}

// Slices[k][b]: the register that the byte b leaves, followed by k zero bytes, so that
// eight bytes go through at once.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;
constexpr SliceTables MakeSlices() {
    SliceTables t{};
    for (std::uint32_t b = 0; b < 256; ++b) t[0][b] = StepByte(b);
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}
constexpr SliceTables Slices = MakeSlices();

inline std::uint32_t Load32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The register after the n bytes at p, eight at a time through the tables.
std::uint32_t PortableRegister(std::uint32_t r, const unsigned char* p, std::size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t lo = r ^ Load32(p), hi = Load32(p + 4);
        r = Slices[7][lo & 0xFF] ^ Slices[6][(lo >> 8) & 0xFF] ^ Slices[5][(lo >> 16) & 0xFF] ^ Slices[4][lo >> 24] ^
            Slices[3][hi & 0xFF] ^ Slices[2][(hi >> 8) & 0xFF] ^ Slices[1][(hi >> 16) & 0xFF] ^ Slices[0][hi >> 24];
    }
    for (; n > 0; ++p, --n) r = (r >> 8) ^ Slices[0][(r ^ *p) & 0xFF];
    return r;
}

// What L zero bytes do to the register: a linear map of its 32 bits, kept as a table for
// each of its four bytes.  The tables are made at first use from the register that each
// of the 32 single bits leaves after the zero bytes.
template <std::size_t L>
class ZeroShift {
public:
    static const ZeroShift& Get() {
        static const ZeroShift shift;
        return shift;
    }
    std::uint32_t operator()(std::uint32_t r) const {
        return m_byte[0][r & 0xFF] ^ m_byte[1][(r >> 8) & 0xFF] ^ m_byte[2][(r >> 16) & 0xFF] ^ m_byte[3][r >> 24];
    }

private:
    ZeroShift() {
        static const unsigned char zeros[L] = {};
        std::uint32_t bit[32];
        for (int i = 0; i < 32; ++i) bit[i] = PortableRegister(std::uint32_t{1} << i, zeros, L);
        for (int k = 0; k < 4; ++k) {
            m_byte[k][0] = 0;
            for (unsigned b = 1; b < 256; ++b) m_byte[k][b] = m_byte[k][b & (b - 1)] ^ bit[8 * k + __builtin_ctz(b)];
        }
    }
    std::uint32_t m_byte[4][256];
};

// The register after length zero bytes from r.
std::uint32_t OverZeros(std::uint32_t r, std::size_t length) {
    for (; length >= 4096; length -= 4096) r = ZeroShift<4096>::Get()(r);
    for (; length >= 256; length -= 256) r = ZeroShift<256>::Get()(r);
    static const unsigned char zeros[256] = {};
    return PortableRegister(r, zeros, length);
}

using RegisterFn = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::size_t);

#if defined(__x86_64__)

inline std::uint64_t Load64(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

__attribute__((target("sse4.2"))) std::uint32_t OneStream(std::uint32_t r, const unsigned char* p, std::size_t n) {
    std::uint64_t r64 = r;
    for (; n >= 8; p += 8, n -= 8) r64 = _mm_crc32_u64(r64, Load64(p));
    r = static_cast<std::uint32_t>(r64);
    for (; n > 0; ++p, --n) r = _mm_crc32_u8(r, *p);
    return r;
}

// Rounds of three streams of L bytes each: the crc32 instruction takes three times as
// long to give its result as to start the next, so three independent registers keep it
// busy.  The second and third start from zero and are joined to the first by shifting
// it over the zero bytes of their length: the register is linear in the bytes it takes.
template <std::size_t L>
__attribute__((target("sse4.2"), always_inline)) inline std::uint32_t ThreeStreams(std::uint32_t r,
                                                                                   const unsigned char*& p,
                                                                                   std::size_t& n) {
    if (n < 3 * L) return r;
    const ZeroShift<L>& shift = ZeroShift<L>::Get();
    for (; n >= 3 * L; p += 3 * L, n -= 3 * L) {
        std::uint64_t a = r, b = 0, c = 0;
        for (std::size_t i = 0; i < L; i += 8) {
            a = _mm_crc32_u64(a, Load64(p + i));
            b = _mm_crc32_u64(b, Load64(p + L + i));
            c = _mm_crc32_u64(c, Load64(p + 2 * L + i));
        }
        r = shift(shift(static_cast<std::uint32_t>(a)) ^ static_cast<std::uint32_t>(b)) ^ static_cast<std::uint32_t>(c);
    }
    return r;
}

// Large rounds while they fit, small ones for most of what is left, one stream for the rest.
__attribute__((target("sse4.2"))) std::uint32_t HardwareRegister(std::uint32_t r, const unsigned char* p,
                                                                 std::size_t n) {
    r = ThreeStreams<4096>(r, p, n);
    r = ThreeStreams<256>(r, p, n);
    return OneStream(r, p, n);
}

#endif

RegisterFn ChooseRegister() {
#if defined(__x86_64__)
    if (Processor().sse42) return HardwareRegister;
#endif
    return PortableRegister;
}

}  // namespace

std::uint32_t Crc32c(std::uint32_t crc, const void* p, std::size_t n) {
    static const RegisterFn crcRegister = ChooseRegister();
    return ~crcRegister(~crc, static_cast<const unsigned char*>(p), n);
}

std::uint32_t Crc32cPortable(std::uint32_t crc, const void* p, std::size_t n) {
    return ~PortableRegister(~crc, static_cast<const unsigned char*>(p), n);
}

// The register is linear in the bytes it takes: the second piece's checksum, taken from
// nothing, differs from the one taken after the first by what the first's register
// becomes over as many zero bytes (the inversions before and after cancel out).
std::uint32_t Crc32cJoin(std::uint32_t first, std::uint32_t second, std::size_t length) {
    return OverZeros(first, length) ^ second;
}

}  // namespace tessera
