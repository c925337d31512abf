// The SSE2 arithmetic of Big5, eight pairs of a 16-byte block at once in
// 16-bit lanes: the pairs mapped for the bulk encoder, and read back for
// the bulk decoder.
#ifndef HZP_BIG5_SSE2_H
#define HZP_BIG5_SSE2_H

#include "big5/big5.h"

#ifdef HZP_SSE2
/*
 * Eight would-be pairs at once, for the bulk encoder: the 16 bytes at `p`
 * taken as lead, trail, lead, trail..., each pair mapped by arithmetic
 * (its place in the plane, 157 per lead byte, laid over rows of 94 from
 * 0x21 0x21, as mapBig5Pair lays it) and stored at `o`.  Returns the mask of
 * the even offsets whose pair has a Big5 trail byte (0x40..0x7E or
 * 0xA1..0xFE); the output of any other pair, and of bytes that are no pair
 * at all, is scratch.
 */
inline unsigned mapBig5Block(const unsigned char *p, unsigned char *o)
{
    const __m128i v = load16(p);
    const __m128i lead = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
    const __m128i trail = _mm_srli_epi16(v, 8);
    const __m128i plane2 = _mm_cmpgt_epi16(lead, _mm_set1_epi16(0xC8));
    const __m128i first = _mm_or_si128(_mm_and_si128(plane2, _mm_set1_epi16(0xC9)),
                                       _mm_andnot_si128(plane2, _mm_set1_epi16(0xA1)));
    const __m128i high = _mm_cmpgt_epi16(trail, _mm_set1_epi16(0xA0));
    const __m128i trailBase = _mm_or_si128(_mm_and_si128(high, _mm_set1_epi16(0xA1 - lowTrails)),
                                           _mm_andnot_si128(high, _mm_set1_epi16(0x40)));
    const __m128i valid = _mm_or_si128(
        _mm_and_si128(_mm_cmpgt_epi16(trail, _mm_set1_epi16(0x3F)), _mm_cmplt_epi16(trail, _mm_set1_epi16(0x7F))),
        _mm_and_si128(high, _mm_cmplt_epi16(trail, _mm_set1_epi16(0xFF))));
    const __m128i position = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(lead, first), _mm_set1_epi16(pairsPerLead)),
                                           _mm_sub_epi16(trail, trailBase));
    const __m128i row =
        _mm_srli_epi16(_mm_mulhi_epu16(position, _mm_set1_epi16((short)divide94)), divide94Shift - 16);
    const __m128i cell = _mm_sub_epi16(position, _mm_mullo_epi16(row, _mm_set1_epi16(gridWidth)));
    const __m128i bytes = _mm_or_si128(_mm_add_epi16(row, _mm_set1_epi16(0x21)),
                                       _mm_slli_epi16(_mm_add_epi16(cell, _mm_set1_epi16(0x21)), 8));
    store16(o, bytes);
    return (unsigned)_mm_movemask_epi8(valid) & 0x5555u;
}

// Block hook of the bulk encoder (encoder/bulk.h): eight would-be pairs
// mapped by arithmetic, and the mask of the even offsets that hold a lead
// byte of `plane` with a Big5 trail byte; the bulk path ends its block
// before any other.
inline unsigned Big5Variant::mapPairs16(const unsigned char *p, unsigned char *o, int plane)
{
    const int first = planeFirstLead[plane];
    return rangeBytes16(load16(p), first, first + planeLeads[plane] - 1) & mapBig5Block(p, o);
}

// What unmapBig5Block needs of a plane, in 16-bit lanes: the grid's width
// (held here, not written into the code, so that the compiler keeps one
// multiplication instead of a row of shifts), the plane's number of pairs,
// and its first lead byte with the trail byte's 0x40 in the high byte.
struct PlaneLanes {
    short width[8], pairs[8], base[8];
};

constexpr PlaneLanes planeLanes(int plane)
{
    PlaneLanes l{};
    for (int k = 0; k < 8; k++) {
        l.width[k] = gridWidth;
        l.pairs[k] = (short)(planeLeads[plane] * pairsPerLead);
        l.base[k] = (short)(planeFirstLead[plane] + 0x4000);
    }
    return l;
}

// Indexed by the shifted state; outside a run no pairs are decoded.
alignas(16) inline constexpr PlaneLanes planeLanesOf[3] = {planeLanes(Plane1), planeLanes(Plane1), planeLanes(Plane2)};

inline __m128i lanes(const short *l)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(l));
}

/*
 * Eight pairs of printable bytes of a Big5 run in the plane of `plane`,
 * read back in 16-bit lanes by the arithmetic of unmapBig5Pair: the plane
 * position p = (row - 0x21) * 94 + (cell - 0x21), the lead byte the
 * plane's first plus p div 157, the trail byte 0x40 + p mod 157, moved up
 * to 0xA1 past 0x7E.  `pastPlane` gets the bytes of the pairs that lie
 * past the plane's last pair, which stand for no Big5 pair.
 */
inline __m128i unmapBig5Block(__m128i v, const PlaneLanes &plane, unsigned &pastPlane)
{
    const __m128i row = _mm_and_si128(v, _mm_set1_epi16(0xFF));
    const __m128i cell = _mm_srli_epi16(v, 8);
    const __m128i position =
        _mm_sub_epi16(_mm_add_epi16(_mm_mullo_epi16(row, lanes(plane.width)), cell), _mm_set1_epi16(0x21 * gridWidth + 0x21));
    const __m128i lead =
        _mm_srli_epi16(_mm_mulhi_epu16(position, _mm_set1_epi16((short)divide157)), divide157Shift - 16);
    const __m128i rest = _mm_sub_epi16(position, _mm_mullo_epi16(lead, _mm_set1_epi16(pairsPerLead)));
    const __m128i high =
        _mm_and_si128(_mm_cmpgt_epi16(rest, _mm_set1_epi16(lowTrails - 1)), _mm_set1_epi16(trailGap << 8));
    pastPlane = ~(unsigned)_mm_movemask_epi8(_mm_cmpgt_epi16(lanes(plane.pairs), position)) & 0xFFFFu;
    return _mm_add_epi16(_mm_add_epi16(lead, lanes(plane.base)), _mm_add_epi16(_mm_slli_epi16(rest, 8), high));
}

// Block hook of the bulk decoder (decoder/bulk.h): eight pairs at once;
// `noCharacter` gets the bytes of those past the plane's last pair.
inline __m128i Big5Reader::unmapPairs16(__m128i v, int plane, unsigned &noCharacter)
{
    return unmapBig5Block(v, planeLanesOf[plane], noCharacter);
}
#endif

#endif
