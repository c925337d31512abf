// The lanes of one 64-byte block of the AVX2 encoder, in two halves of 32:
// its loads beside the masks that blocks.h works out, the escapes after a
// '~' found by their nibbles, and the variant's hooks asked for the lanes.
// The group layouts (avx2_groups.h) and the folds (avx2_folds.h) work from
// them; the kernel itself is in avx2.h.
#ifndef HZP_ENCODER_AVX2_LANES_H
#define HZP_ENCODER_AVX2_LANES_H

#include "common/vector.h"

#ifdef HZP_AVX2

#include <cstdint>

#include "encoder/blocks.h"
#include "encoder/encoder.h"

namespace avx2encoder {

using namespace blockencoder;

// The block hooks of the kernel; the second-state hook only a variant
// with two shifted states needs.
template <class V>
using Hooks = decltype(&V::leads256, &V::mains256, &V::unreadable256);

// The most that one block writes from where it starts: four bytes a lane,
// six bytes of a fold before each, and the scratch of the last store.
constexpr long long writeBound = 4 * 64 + 6 * 64 + 32;
static_assert(outputSlack >= writeBound + 1, "the output slack has room for a block and a carried cell");

// One block's lanes, its two loads in halves, and its main bytes.
struct Block : Lanes {
    __m256i in[2], after[2];
    __m256i main[2];
};

/*
 * The bytes that complete an escape after a '~' (escapeAfterTilde), found
 * by two look-ups of 16 entries: each such byte has a bit of its own, set
 * in the entry of its low nibble in one table and of its high nibble in the
 * other, so that only the byte itself has its bit in both.  A byte from
 * 0x80 on finds nothing, as the shuffle gives 0 for it.
 */
struct EscapeNibbles {
    alignas(32) unsigned char low[32], high[32];
    unsigned char opens, closes; // the bits of the bytes that open a run and that close one
};

constexpr EscapeNibbles makeEscapeNibbles()
{
    EscapeNibbles t{};
    unsigned bit = 1;
    for (int c = 0; c < 128; c++) {
        const Escape e = escapeAfterTilde(c);
        if (e == Escape::None)
            continue;
        for (int half = 0; half < 32; half += 16) {
            t.low[half + c % 16] |= (unsigned char)bit;
            t.high[half + c / 16] |= (unsigned char)bit;
        }
        (e == Escape::Opens ? t.opens : t.closes) |= (unsigned char)bit;
        bit <<= 1;
    }
    return t;
}

inline constexpr EscapeNibbles escapeNibbles = makeEscapeNibbles();

constexpr int bytesThatEscape()
{
    int n = 0;
    for (int c = 0; c < 128; c++)
        n += escapeAfterTilde(c) != Escape::None;
    return n;
}
static_assert(bytesThatEscape() <= 8, "each byte that completes an escape has a bit of its own");

// The lanes of `bits` whose byte in `classes` has one of the bits set.
HZP_AVX2_INLINE std::uint64_t having(const __m256i (&classes)[2], unsigned char bits)
{
    const __m256i zero = _mm256_setzero_si256(), mask = splat32(bits);
    return ~highBits64(_mm256_cmpeq_epi8(_mm256_and_si256(classes[0], mask), zero),
                       _mm256_cmpeq_epi8(_mm256_and_si256(classes[1], mask), zero));
}

// Which tildes double (see blockencoder::tildes), with the escapes after
// a '~' found by their nibbles.
template <bool Literal, bool Tildes>
HZP_AVX2_INLINE void tildes(const Run &r, Block &blk)
{
    std::uint64_t opens = 0, closes = 0;
    if constexpr (Tildes && !Literal) {
        const EscapeNibbles &t = escapeNibbles;
        const __m256i low = constant32(t.low), high = constant32(t.high), nibble = splat32(0x0F);
        __m256i classes[2];
        for (int h = 0; h < 2; h++) {
            const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi16(blk.in[h], 4), nibble);
            classes[h] = _mm256_and_si256(_mm256_shuffle_epi8(low, blk.in[h]), _mm256_shuffle_epi8(high, highNibbles));
        }
        opens = having(classes, t.opens);
        closes = having(classes, t.closes);
    }
    blockencoder::tildes<Literal, Tildes>(r, blk, opens, closes);
}

// The lanes of a block whose loads and bytes '~' are in `blk`, from the
// variant's hooks (see blockencoder::classify).
template <class Variant>
HZP_AVX2_INLINE void classify(const Run &r, std::uint64_t leadValues, Block &blk)
{
    Found found;
    found.leadValues = leadValues;
    found.secondValues = 0;
    if constexpr (statesOf<Variant>() == 2)
        found.secondValues = Variant::secondState256(blk.in[0], blk.in[1]);
    found.newlineBytes = highBits64(equal(blk.in[0], '\n'), equal(blk.in[1], '\n'));
    found.unreadable = Variant::unreadable256(blk.in, blk.after);
    blockencoder::classify<Variant>(r, found, blk);
}

} // namespace avx2encoder

#endif
#endif
