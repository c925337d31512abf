// The lanes of one 64-byte block of the AVX-512 encoder: its vectors beside
// the masks that blocks.h works out, and the compares that those start
// from.  The folds (avx512_folds.h) and the stores (avx512_stores.h) work
// from them; the kernel itself is in avx512.h.
#ifndef HZP_ENCODER_AVX512_LANES_H
#define HZP_ENCODER_AVX512_LANES_H

#include "common/vector.h"

#ifdef HZP_AVX512

#include <cstdint>

#include "encoder/blocks.h"
#include "encoder/encoder.h"

namespace avx512encoder {

using namespace blockencoder;

// The block hooks of the kernel; the second-state hook only a variant
// with two shifted states needs.
template <class V>
using Hooks = decltype(&V::leads512, &V::mains512, &V::unreadable512);

/*
 * One block's lanes, its two loads and its main bytes: what the block and
 * the state before it decide, worked out before the block is written.
 * With folding, where its lanes' fold tests reach as well (see
 * avx512_folds.h).
 */
struct Block : Lanes {
    __m512i in, after;        // the block, and the block moved on by one byte
    __m512i main;             // the main byte of each lane
    // With folding:
    __m512i reach;            // where each lane's fold test reaches in the block's output
    std::uint64_t tested;     // the lanes that the reference tests for a fold
    std::uint64_t later;      // the first fold of each line that a newline of the block starts
    LineEnds lines;           // the lines as the lanes write them, without folds
};

// The numbers of the lanes, 0 to 63, as bytes.
struct LaneNumbers {
    unsigned char of[64];
};

constexpr LaneNumbers makeLaneNumbers()
{
    LaneNumbers t{};
    for (unsigned i = 0; i < 64; i++)
        t.of[i] = (unsigned char)i;
    return t;
}

alignas(64) inline constexpr LaneNumbers laneNumbers = makeLaneNumbers();

HZP_AVX512_INLINE __m512i laneNumberVector()
{
    return _mm512_load_si512(laneNumbers.of);
}

/*
 * The classes of escapeAfterTilde() for the bytes below 0x80, as two
 * vectors for a byte permute: 1 for the bytes that open a run, 2 for
 * those that close one.
 */
struct EscapeTable {
    unsigned char classes[2][64];
};

constexpr EscapeTable makeEscapeTable()
{
    EscapeTable t{};
    for (int c = 0; c < 128; c++) {
        const Escape e = escapeAfterTilde(c);
        t.classes[c / 64][c % 64] = e == Escape::Opens ? 1 : e == Escape::Closes ? 2 : 0;
    }
    return t;
}

alignas(64) inline constexpr EscapeTable escapeTable = makeEscapeTable();

// The lanes of a block whose loads and bytes '~' are in `blk`, from the
// variant's hooks (see blockencoder::classify).
template <class Variant>
HZP_AVX512_INLINE void classify(const Run &r, Block &blk)
{
    Found found;
    found.leadValues = Variant::leads512(blk.in);
    found.secondValues = 0;
    if constexpr (statesOf<Variant>() == 2)
        found.secondValues = Variant::secondState512(blk.in);
    found.newlineBytes = _mm512_cmpeq_epi8_mask(blk.in, _mm512_set1_epi8('\n'));
    found.unreadable = Variant::unreadable512(blk.in, blk.after);
    blockencoder::classify<Variant>(r, found, blk);
}

// Which tildes double (see blockencoder::tildes), with the escapes after
// a '~' found by a byte permute of their classes.
template <bool Literal, bool Tildes>
HZP_AVX512_INLINE void tildes(const Run &r, Block &blk)
{
    std::uint64_t opens = 0, closes = 0;
    if constexpr (Tildes && !Literal) {
        const __m512i classes = _mm512_permutex2var_epi8(_mm512_load_si512(escapeTable.classes[0]), blk.in,
                                                         _mm512_load_si512(escapeTable.classes[1]));
        const std::uint64_t ascii = ~(std::uint64_t)_mm512_movepi8_mask(blk.in);
        opens = _mm512_test_epi8_mask(classes, _mm512_set1_epi8(1)) & ascii;
        closes = _mm512_test_epi8_mask(classes, _mm512_set1_epi8(2)) & ascii;
    }
    blockencoder::tildes<Literal, Tildes>(r, blk, opens, closes);
}

// The lanes of a block that is its own output (see blockencoder::plainLanes).
HZP_AVX512_INLINE void plainLanes(const Run &r, Block &blk)
{
    blk.main = blk.in;
    blockencoder::plainLanes(r, _mm512_cmpeq_epi8_mask(blk.in, _mm512_set1_epi8('\n')), blk);
}

} // namespace avx512encoder

#endif
#endif
