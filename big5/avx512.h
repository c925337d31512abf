// The AVX-512 arithmetic of Big5, 64 byte lanes at once: the block hooks
// of the encoder's kernel, which map the pairs by byte permutes of the
// lead bytes' first grid codes, and the block hook of the decoder's kernel,
// which reads them back from two look-ups by the row byte.
#ifndef HZP_BIG5_AVX512_H
#define HZP_BIG5_AVX512_H

#include "big5/big5.h"

#ifdef HZP_AVX512
/*
 * The constant bytes of the Big5 arithmetic of both kernels, one vector
 * each.  They are defined in big5.cpp, out of the sight of the compiler
 * here, so that it loads them: as constants it knew, GCC made each of them
 * anew in every block, a move and a broadcast (see bench/README.md for
 * what it cost).
 */
struct alignas(64) Big5Splats {
    unsigned char pairsPerLead[64];
    unsigned char firstTrail[64];                 // 0x40
    unsigned char lastLowTrail[64];               // the offset of trail byte 0x7E
    unsigned char firstHighTrail[64];             // 0xA1
    unsigned char trailGap[64];                   // 0xA1 - 0x7F
    unsigned char one[64];
    unsigned char leads1[64], leads2[64];         // the number of lead bytes of each plane
    unsigned char firstLead1[64], firstLead2[64]; // the first lead byte of each plane
    unsigned char leadSpan[64];                   // 0xFE - 0xA1, the lead bytes after the first
    unsigned char gridWidth[64];
    unsigned char lastCell[64];                   // 0x7E
    unsigned char lastCellAfterStep[64];          // 0x7E + gridWidth
};
extern const Big5Splats big5Splats;

HZP_AVX512_INLINE __m512i big5Splat(const unsigned char (&bytes)[64])
{
    return _mm512_load_si512(bytes);
}

// Each lane's entry of a table of 128 bytes, by the low seven bits of the
// lane's byte.
HZP_AVX512_INLINE __m512i lookUp128(const unsigned char *table, __m512i index)
{
    return _mm512_permutex2var_epi8(_mm512_loadu_si512(table), index, _mm512_loadu_si512(table + 64));
}

// Block hooks of the AVX-512 encoder (encoder/avx512.h): the lead bytes
// 0xA1..0xFE, those of the second plane from 0xC9 on, and the pairs whose
// trail is none of the 157 trail bytes.
HZP_AVX512_INLINE std::uint64_t Big5Variant::leads512(__m512i a)
{
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(a, big5Splat(big5Splats.firstLead1)),
                                  big5Splat(big5Splats.leadSpan));
}

HZP_AVX512_INLINE std::uint64_t Big5Variant::secondState512(__m512i a)
{
    return _mm512_cmpge_epu8_mask(a, big5Splat(big5Splats.firstLead2));
}

HZP_AVX512_INLINE std::uint64_t Big5Variant::unreadable512(__m512i, __m512i b)
{
    const Big5Splats &k = big5Splats;
    const std::uint64_t low =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, big5Splat(k.firstTrail)), big5Splat(k.lastLowTrail));
    const std::uint64_t high =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, big5Splat(k.firstHighTrail)), big5Splat(k.leadSpan));
    return ~(low | high);
}

// table1 and table2 as bytes, indexed by the low seven bits of the lead
// byte (see lookUp128()): both planes in one table.
struct Big5GridTables {
    unsigned char rows[128];
    unsigned char cells[128];
};

constexpr Big5GridTables makeBig5GridTables()
{
    Big5GridTables t{};
    for (int lead = 0xA1; lead <= 0xFE; lead++) {
        const int i = lead >= planeFirstLead[Plane2] ? lead - planeFirstLead[Plane2] : lead - planeFirstLead[Plane1];
        t.rows[lead & 0x7F] = (unsigned char)table1[i];
        t.cells[lead & 0x7F] = (unsigned char)table2[i];
    }
    return t;
}

alignas(64) inline constexpr Big5GridTables big5GridTables = makeBig5GridTables();

/*
 * Each lane's pair as lead a and trail b, as mapBig5Pair computes it: the
 * lead byte's first grid code from the tables, plus the trail's offset,
 * with a carry into the row each time the cell passes 0x7E.  The cell can
 * reach 0x71 + 157, past a byte, so it is compared saturated; a trail
 * below 0x40 has a negative offset and never carries, and its cell is kept
 * as its low 8 bits.  The cells move on by one lane to their trail bytes,
 * the last one into the next block.
 */
HZP_AVX512_INLINE __m512i Big5Variant::mains512(__m512i a, __m512i b, std::uint64_t leads, std::uint64_t trails,
                                                __m512i &carried)
{
    const Big5Splats &k = big5Splats;
    const std::uint64_t high = _mm512_cmpge_epu8_mask(b, big5Splat(k.firstHighTrail));
    const std::uint64_t carries = _mm512_cmpge_epu8_mask(b, big5Splat(k.firstTrail));
    __m512i offset = _mm512_sub_epi8(b, big5Splat(k.firstTrail));
    offset = _mm512_mask_sub_epi8(offset, high, offset, big5Splat(k.trailGap));
    const __m512i first = lookUp128(big5GridTables.cells, a), rows = lookUp128(big5GridTables.rows, a);
    const __m512i sum = _mm512_adds_epu8(first, offset);
    const std::uint64_t once = _mm512_mask_cmpgt_epu8_mask(carries, sum, big5Splat(k.lastCell));
    const std::uint64_t twice = _mm512_mask_cmpgt_epu8_mask(carries, sum, big5Splat(k.lastCellAfterStep));
    const __m512i step = big5Splat(k.gridWidth), one = big5Splat(k.one);
    __m512i cell = _mm512_add_epi8(first, offset);
    cell = _mm512_mask_sub_epi8(cell, once, cell, step);
    cell = _mm512_mask_sub_epi8(cell, twice, cell, step);
    __m512i row = _mm512_mask_add_epi8(rows, once, rows, one);
    row = _mm512_mask_add_epi8(row, twice, row, one);
    // Lane i takes lane i - 1 of the cells, lane 0 the last of the block before.
    const __m512i back = _mm512_set_epi64(0x7E7D7C7B7A797877ll, 0x767574737271706Fll, 0x6E6D6C6B6A696867ll,
                                          0x666564636261605Fll, 0x5E5D5C5B5A595857ll, 0x565554535251504Fll,
                                          0x4E4D4C4B4A494847ll, 0x464544434241403Fll);
    const __m512i cells = _mm512_permutex2var_epi8(carried, back, cell);
    carried = cell;
    return _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(a, trails, cells), leads, row);
}

/*
 * For the AVX-512 decoder: a grid position p = (row - 0x21) * 94 +
 * (cell - 0x21) splits as 157 * lead(row) + rest(row) + (cell - 0x21),
 * with rest(row) below 157, so p div 157 is lead(row), or one more when
 * rest(row) + cell - 0x21 reaches 157, and p mod 157 is that sum, less 157
 * then.  The sum stays below 250, so a block of pairs is decoded in byte
 * lanes from two look-ups by the row byte: `lead`, and `rest` less 0x21
 * (modulo 256).  Entries of bytes that are no row are 0.
 */
struct Big5Rows {
    unsigned char lead[128], rest[128];
};

constexpr Big5Rows makeBig5Rows()
{
    Big5Rows t{};
    for (int row = 0x21; row <= 0x7E; row++) {
        const int base = (row - 0x21) * gridWidth;
        t.lead[row] = (unsigned char)(base / pairsPerLead);
        t.rest[row] = (unsigned char)(base % pairsPerLead - 0x21);
    }
    return t;
}

alignas(64) inline constexpr Big5Rows big5Rows = makeBig5Rows();

// Whether the split gives the quotient and remainder of every code of the
// grid, in byte arithmetic.
constexpr bool big5RowsAgree()
{
    for (int row = 0x21; row <= 0x7E; row++)
        for (int cell = 0x21; cell <= 0x7E; cell++) {
            const int sum = (big5Rows.rest[row] + cell) & 0xFF, wraps = sum >= pairsPerLead;
            const int leadIndex = big5Rows.lead[row] + wraps, rest = sum - pairsPerLead * wraps;
            const int p = (row - 0x21) * gridWidth + (cell - 0x21);
            if (leadIndex != p / pairsPerLead || rest != p % pairsPerLead || sum >= 250)
                return false;
        }
    return true;
}
static_assert(big5RowsAgree(), "the split of the grid position gives its lead and trail");

/*
 * Block hook of the AVX-512 decoder (decoder/avx512.h).  Every lane is
 * taken as the row of a pair whose cell is the byte after it, so runs of
 * either parity are decoded at once: the lead byte lands in the row's
 * lane, and the trail byte, worked out in the same lane, is moved up one
 * lane by a byte permute that brings lane 63's round to lane 0, where it is
 * read out for `lastTrail`.  A pair past its plane's last lead byte stands
 * for nothing.  The lead byte and the test against the last lead byte are
 * worked out for both planes, so that all the arithmetic waits only on the
 * loads; once the runs and their planes are known, a few mask operations
 * choose.
 */
HZP_AVX512_INLINE __m512i Big5Reader::unmapPairs512(const unsigned char *p, __m512i x, __m512i after,
                                                    std::uint64_t pairs, std::uint64_t second, std::uint64_t &kept,
                                                    unsigned char &lastTrail)
{
    const __m512i sum = _mm512_add_epi8(lookUp128(big5Rows.rest, x), after);
    const __mmask64 wraps = _mm512_cmpge_epu8_mask(sum, big5Splat(big5Splats.pairsPerLead));
    const __m512i rest = _mm512_mask_sub_epi8(sum, wraps, sum, big5Splat(big5Splats.pairsPerLead));
    const __m512i trail = _mm512_add_epi8(rest, big5Splat(big5Splats.firstTrail));
    const __mmask64 high = _mm512_cmpgt_epu8_mask(rest, big5Splat(big5Splats.lastLowTrail));
    const __m512i moved = _mm512_mask_add_epi8(trail, high, trail, big5Splat(big5Splats.trailGap));
    const __m512i rowLead = lookUp128(big5Rows.lead, x);
    const __m512i leadIndex = _mm512_mask_add_epi8(rowLead, wraps, rowLead, big5Splat(big5Splats.one));
    const std::uint64_t past1 = _mm512_cmpge_epu8_mask(leadIndex, big5Splat(big5Splats.leads1));
    const std::uint64_t past2 = _mm512_cmpge_epu8_mask(leadIndex, big5Splat(big5Splats.leads2));
    const __m512i lead1 = _mm512_add_epi8(leadIndex, big5Splat(big5Splats.firstLead1));
    const __m512i lead2 = _mm512_add_epi8(leadIndex, big5Splat(big5Splats.firstLead2));
    const __m512i up = _mm512_set_epi8(62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43,
                                       42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23,
                                       22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                       0, 63);
    const __m512i trailUp = _mm512_maskz_permutexvar_epi8(~0ull, up, moved);

    kept = (past1 & ~second) | (past2 & second);
    const std::uint64_t good = pairs & ~kept;
    // Chosen without a branch, which would go wrong at random.
    const unsigned pairAtEnd = 0u - (unsigned)(good >> 63);
    lastTrail = (unsigned char)(((unsigned)_mm512_cvtsi512_si32(trailUp) & pairAtEnd) |
                                (p[64] & ~pairAtEnd));
    const __m512i v = _mm512_mask_mov_epi8(x, good, _mm512_mask_blend_epi8(second, lead1, lead2));
    return _mm512_mask_mov_epi8(v, good << 1, trailUp);
}
#endif

#endif
