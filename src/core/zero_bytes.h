// Where the zero bytes of 64 code bytes lie, as a mask: the first test of the expansion of a whole
// input record of zero-run code, whose two halves it takes one at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace convert {

inline constexpr std::size_t kZeroMaskBytes = 64;

// Bit i set where byte i of the 64 at `at` is zero, eight bytes at a time in a 64-bit word: the
// way of every processor.
inline std::uint64_t zeroBytesByWords(const std::uint8_t* at) {
  constexpr std::size_t kWord = 8;
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
  std::uint64_t nonzero = 0;  // bit i set where byte i is not zero
  for (std::size_t word = kZeroMaskBytes / kWord; word-- > 0;) {
    const std::uint8_t* const w = at + word * kWord;
    // The eight bytes, the first as the lowest.
    const std::uint64_t bytes = std::uint64_t{w[0]} | std::uint64_t{w[1]} << 8 |
                                std::uint64_t{w[2]} << 16 | std::uint64_t{w[3]} << 24 |
                                std::uint64_t{w[4]} << 32 | std::uint64_t{w[5]} << 40 |
                                std::uint64_t{w[6]} << 48 | std::uint64_t{w[7]} << 56;
    // The top bit of each nonzero byte: the sum sets it when the byte's low seven bits are not
    // all 0, and no carry crosses a byte.
    const std::uint64_t tops = (((bytes & low7) + low7) | bytes) & ~low7;
    // The top bits, 8 places apart, moved to bits 56 to 63 one place apart (no two of the
    // shifted copies meet, so nothing carries).
    nonzero = nonzero << kWord | tops * 0x0002040810204081 >> 56;
  }
  return ~nonzero;
}

#if defined(__SSE2__)
// The same, sixteen bytes compared at once, the top bit of each compare gathered into 16 mask
// bits. (SSE2: 64 KB of code in 1.9x the time of a plain copy of it, 7.8x by words;
// bench/zero_bytes_bench.cpp.)
inline std::uint64_t zeroBytesBySse2(const std::uint8_t* at) {
  constexpr std::size_t kLane = 16;
  std::uint64_t zeros = 0;
  for (std::size_t part = 0; part < kZeroMaskBytes / kLane; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + part * kLane));
    const auto mask =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    zeros |= std::uint64_t{mask} << (part * kLane);
  }
  return zeros;
}
#endif

inline std::uint64_t zeroBytes(const std::uint8_t* at) {
#if defined(__SSE2__)
  return zeroBytesBySse2(at);
#else
  return zeroBytesByWords(at);
#endif
}

}  // namespace convert
