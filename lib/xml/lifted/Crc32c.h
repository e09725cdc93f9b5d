// CRC32C (the Castagnoli polynomial), the checksum that each run of picture text is
// known by from its lifting on (inside the document services only): a read or a save of
// the run gives its bytes only while they still have it, so that no other program's
// write to the document's file passes for what was parsed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessera {

// The CRC32C of the bytes that gave crc (0 for none) followed by the n bytes at p, so
// that a run's checksum can be taken piece by piece.  Uses the processor's crc32
// instruction where it has one.
std::uint32_t Crc32c(std::uint32_t crc, const void* p, std::size_t n);

// The checksum of two pieces that follow one another, from first's (of the bytes before)
// and second's (of the length bytes after, taken from 0): so that pieces summed at once,
// each on its own, make one checksum.  Takes a few table lookups for each 4096 bytes
// of length.
std::uint32_t Crc32cJoin(std::uint32_t first, std::uint32_t second, std::size_t length);

// The same as Crc32c on any processor, without the crc32 instruction.
std::uint32_t Crc32cPortable(std::uint32_t crc, const void* p, std::size_t n);

}  // namespace tessera
