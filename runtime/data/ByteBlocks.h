#pragma once

// Sixteen bytes at a time over texts of a few bytes each: what the answer's writer and reader
// share. A block is loaded whole even where the text ends inside it, when the block lies in
// one page (a load within a page cannot fault); the bytes past the text are masked off and
// never kept. Functions that do so are marked KX_READS_PAST_END: the address sanitizer would
// take those loads for overflows.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#if defined(__clang__) || defined(__GNUC__)
#define KX_READS_PAST_END __attribute__((no_sanitize_address))
#else
#define KX_READS_PAST_END
#endif

namespace kxrt::bytes {

// True when the 16 bytes from p lie in one page.
inline bool withinPage(const void *p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 4095) <= 4096 - 16;
}

// True when the 8 bytes from p lie in one page.
inline bool wordWithinPage(const void *p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 4095) <= 4096 - 8;
}

// The bytes from p begin with the name of up to eight bytes given as a little-endian word and
// the mask of its bytes; n bytes are readable from p.
KX_READS_PAST_END inline bool startsWithWord(const char *p, std::ptrdiff_t n, std::uint64_t word,
                                             std::uint64_t mask, std::size_t length)
{
    if (n >= 8 || wordWithinPage(p)) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return ((w ^ word) & mask) == 0;
    }
    return std::size_t(n) >= length && std::memcmp(p, &word, length) == 0;
}

// The 16 bytes from p, of which the first `valid` are the text's; the rest are copies of
// `pad` when the block crosses into the next page, else whatever follows the text.
KX_READS_PAST_END inline __m128i loadBlock(const unsigned char *p, std::ptrdiff_t valid, char pad)
{
    if (valid >= 16 || withinPage(p))
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    alignas(16) unsigned char tail[16];
    std::memset(tail, pad, sizeof tail);
    std::memcpy(tail, p, std::size_t(valid));
    return _mm_load_si128(reinterpret_cast<const __m128i *>(tail));
}

// A bit per byte of the block that belongs to the text: the first `valid` of 16.
inline unsigned validBits(std::ptrdiff_t valid)
{
    return valid >= 16 ? 0xffffu : (1u << valid) - 1;
}

// The bytes of the block at most `max` (unsigned), as a bit mask.
inline unsigned atMost(__m128i v, unsigned char max)
{
    const __m128i over = _mm_subs_epu8(v, _mm_set1_epi8(char(max)));
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())));
}

inline unsigned equalTo(__m128i v, char c)
{
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}

// The bytes from 0x80, as a bit mask.
inline unsigned nonAscii(__m128i v)
{
    return unsigned(_mm_movemask_epi8(v));
}

} // namespace kxrt::bytes
