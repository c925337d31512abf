// The AVX2 kernel of the readers to Unicode: the byte readers' block
// kernel (decoder/blocks.h, with the masks of decoder/avx2.h) tells every
// lane of a block of 64 bytes its part with no branch on where escapes,
// runs and pairs fall, and the block's items are then written one after
// the other, each a word from the pair table or made from its byte.
//
// An item is a lane that gives output: a pair's first lane (its second
// gives nothing), or a byte of its own, copied, the '~' of "~~", or kept
// as malformed.  Each is written with no branch on its kind: the pair's
// word and the byte's word are both made, and one is chosen.  Only a pair
// with no character, whose word is 0, takes a branch, to be written as two
// kept bytes.  A block with no '~' and no 8-bit byte, outside a run, is
// copied (or widened to units) as it is.
#ifndef HZP_DECODER_UNICODE_BLOCKS_H
#define HZP_DECODER_UNICODE_BLOCKS_H

#include "common/vector.h"

#ifdef HZP_AVX2

#include <cstdint>

#include "decoder/avx2.h"
#include "decoder/blocks.h"
#include "decoder/unicode.h"
#include "decoder/unicode_bulk.h"

namespace unicodeblocks {

// The most a block stores at its output, scratch included: a word of 4
// bytes for each of its 64 lanes at most.
constexpr std::ptrdiff_t blockOutput = 64 * 4 + 4;
static_assert(blockOutput <= (std::ptrdiff_t)outputSlack, "a block's output fits the slack");

// The word of a byte that is an item of its own (see PairWords in
// decoder/unicode.h): in UTF-8 the byte as it is, in units keptCode.
template <int Unit>
HZP_ALWAYS_INLINE std::uint32_t byteWord(unsigned b)
{
    if constexpr (Unit == 0)
        return b | 1u << 24;
    else
        return keptCode((int)b) | unitPresent;
}

/*
 * The grid position of every lane of the block at `p`, with the byte after
 * it, 16 bits a lane: each byte and the next interleaved and multiplied
 * with 94 and 1 by one maddubs, then moved into the grid, as a lane that
 * begins no pair may give any position.  The interleave works within each
 * 16 bytes, and a lane permute puts the lanes back in order.
 */
HZP_AVX2_INLINE void positionsOf(const unsigned char *p, std::uint16_t (&positions)[64])
{
    const __m256i weights = _mm256_set1_epi16(94 | 1 << 8), first = _mm256_set1_epi16(0x21 * 94 + 0x21);
    const __m256i last = _mm256_set1_epi16(gridPositions - 1);
    for (int half = 0; half < 2; half++) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * half));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * half + 1));
        __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, after), weights);
        __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, after), weights);
        low = _mm256_min_epu16(_mm256_sub_epi16(low, first), last);
        high = _mm256_min_epu16(_mm256_sub_epi16(high, first), last);
        _mm256_store_si256(reinterpret_cast<__m256i *>(positions + 32 * half), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_store_si256(reinterpret_cast<__m256i *>(positions + 32 * half + 16),
                           _mm256_permute2x128_si256(low, high, 0x31));
    }
}

/*
 * One block at `p`, as blocks::decodeBlock reads it, with its items
 * written one after the other at `out`.
 */
template <class Hooks, int Unit>
HZP_AVX2_INLINE void decodeBlock(const unsigned char *p, const typename Hooks::Ahead &ahead, unsigned char *&out,
                                   blocks::Carry &carry, blocks::Counts &counts)
{
    using Reader = typename Hooks::Reader;
    const blocks::Masks m = Hooks::masks(p, ahead);
    const std::uint64_t starts = blocks::escapeStarts(m.tilde & ~carry.skipFirst);
    blocks::Runs r;
    if (!blocks::fillRuns(r, m, starts, carry.inEven, carry.inOdd))
        r = Hooks::findRunsAgain(p, carry.skipFirst, carry.inEven, carry.inOdd);
    const blocks::Roles roles = blocks::rolesOf<Reader>(m, starts, r, carry);

    const std::uint32_t *grid = unicodedecoder::gridOf<Reader, Unit>(1);
    alignas(32) std::uint16_t positions[64];
    positionsOf(p, positions);
    std::uint64_t noCharacter = 0;
    unsigned char *o = out;
    for (std::uint64_t items = roles.keep & ~(roles.pairStarts << 1); items != 0; items &= items - 1) {
        const unsigned lane = (unsigned)__builtin_ctzll(items);
        // A pair of the second state looks in the second grid.
        unsigned position = positions[lane];
        if constexpr (blocks::hasSecondState<Reader>())
            position += (unsigned)(roles.inSecond >> lane & 1) * gridPositions;
        const std::uint32_t pairWord = grid[position], ownWord = byteWord<Unit>(p[lane]);
        // Chosen by a mask, not a branch, which the compiler might make
        // and which text that mixes pairs and bytes would mispredict.
        const std::uint32_t pair = 0u - (std::uint32_t)(roles.pairStarts >> lane & 1);
        const std::uint32_t word = ownWord ^ ((pairWord ^ ownWord) & pair);
        if (word == 0) {
            noCharacter |= 1ull << lane;
            unicodedecoder::keepPair<Reader, Unit>(p + lane, o, roles.inSecond >> lane & 1 ? 2 : 1);
            continue;
        }
        unicodedecoder::putEntry<Unit>(o, word);
    }
    out = o;
    blocks::count(counts, roles.malformed | noCharacter, p);
    carry = blocks::Carry{r.evenAfter, r.oddAfter, roles.twoByteStarts >> 63, roles.secondAfter, m.tilde == 0};
}

// A block outside a run with no '~' and no 8-bit byte, as it is.
template <int Unit>
HZP_AVX2_INLINE void copyPlain(const unsigned char *p, unsigned char *o)
{
    for (int i = 0; i < 4; i++) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        if constexpr (Unit == 0)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16 * i), v);
        else if constexpr (Unit == 2)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32 * i), _mm256_cvtepu8_epi16(v));
        else {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 64 * i), _mm256_cvtepu8_epi32(v));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 64 * i + 32),
                                _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8)));
        }
    }
}

/*
 * The block loop (see blocks::decodeBlocks), compiled for AVX2: the text
 * at `p` a block at a time while a block and the byte after it are left
 * before `e` and the output has not passed `limit`; `s` is the reference's
 * state at `p`, and on return at the byte returned.
 */
template <class Reader, int Unit>
HZP_TARGET_AVX2 __attribute__((flatten)) const unsigned char *
decodeBlocks(const unsigned char *p, const unsigned char *e, unsigned char *&o, const unsigned char *limit,
             DecoderState &s)
{
    using Hooks = avx2decoder::Blocks<Reader>;
    using Ahead = typename Hooks::Ahead;
    static_assert(blocks::kindsFit<Reader>(), "the block decoder reads this variant's shift-ins");
    blocks::Carry carry = blocks::carryInto(s);
    blocks::Counts counts{s.malformed, s.offset, p};
    unsigned char *out = o;
    constexpr std::ptrdiff_t size = blocks::blockSize;
    const unsigned char *const end = e - p >= blocks::blockInput ? p + (e - p - 1) / size * size : p;
    while (p != end && out <= limit) {
        const Ahead these = Hooks::ahead(p);
        if (carry.tildeless && (Hooks::stops(p) | carry.inEven | carry.inOdd | carry.skipFirst) == 0) {
            copyPlain<Unit>(p, out);
            out += size * (Unit == 0 ? 1 : Unit);
        } else {
            decodeBlock<Hooks, Unit>(p, these, out, carry, counts);
        }
        p += size;
    }
    p += carry.skipFirst;
    o = out;
    blocks::leave(s, carry, counts, p);
    return p;
}

} // namespace unicodeblocks

#endif

#endif
