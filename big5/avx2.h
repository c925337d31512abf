// The AVX2 arithmetic of Big5: the block hooks of the AVX2 encoder and the
// block hook of the AVX2 decoder, both sixteen pairs at once in 16-bit
// lanes.
#ifndef HZP_BIG5_AVX2_H
#define HZP_BIG5_AVX2_H

#include "big5/big5.h"

#ifdef HZP_AVX2
/*
 * The constants of the AVX2 Big5 arithmetic of both kernels, in 16-bit
 * lanes, defined in big5.cpp for the reason that Avx2Constants gives.
 */
struct alignas(32) Big5Words {
    short weights[16];      // gridWidth in the low byte, 1 in the high: row * 94 + cell by one multiply-add
    short gridStart[16];    // 0x21 * 94 + 0x21, the sum of the grid's first code
    short divide157[16];    // the multiplier that divides by pairsPerLead (see big5.h)
    short pairsPerLead[16];
    short lastLowTrail[16]; // the trail offset of 0x7E
    short trailGap[16];     // in the high byte
    short lastPair[2][16];  // the last plane position of Plane1 and of Plane2
    short base[2][16];      // the first lead byte of each plane, the first trail byte 0x40 in the high byte
    // The encoder's:
    short leadByte[16];     // 0x00FF, which keeps the lead byte of a pair
    short firstLead[2][16]; // the first lead byte of each plane
    short lastGapTrail[16]; // 0xA0, the last byte of the gap below the high trail bytes
    short lowTrailGap[16];  // trailGap in the low byte
    short firstTrail[16];   // 0x40
    short divide94[16];     // the multiplier that divides by gridWidth (see big5.h)
    short rowStep[16];      // gridWidth in the high byte less 1: one row taken off the cell and added to the row
    short gridOrigin[16];   // 0x21 in both bytes, the grid's first code
};
extern const Big5Words big5Words;

HZP_AVX2_INLINE __m256i big5Word(const short (&words)[16])
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(words));
}

// Block hooks of the AVX2 encoder (encoder/avx2.h), on the block's two
// halves: the lead bytes 0xA1..0xFE, those of the second plane from 0xC9
// on, and the pairs whose trail is none of the 157 trail bytes.
HZP_AVX2_INLINE std::uint64_t Big5Variant::leads256(__m256i low, __m256i high)
{
    return highBits64(inRange32(low, 0xA1, 0xFE), inRange32(high, 0xA1, 0xFE));
}

// Less 0x49, saturated at zero, exactly the bytes from 0xC9 on keep their
// top bit, and the mask is made of top bits alone.
HZP_AVX2_INLINE std::uint64_t Big5Variant::secondState256(__m256i low, __m256i high)
{
    const __m256i below = splat32((unsigned char)(planeFirstLead[Plane2] - 0x80));
    return highBits64(_mm256_subs_epu8(low, below), _mm256_subs_epu8(high, below));
}

HZP_AVX2_INLINE std::uint64_t Big5Variant::unreadable256(const __m256i (&)[2], const __m256i (&b)[2])
{
    __m256i readable[2];
    for (int h = 0; h < 2; h++)
        readable[h] = _mm256_or_si256(inRange32(b[h], 0x40, 0x7E), inRange32(b[h], 0xA1, 0xFE));
    return ~highBits64(readable[0], readable[1]);
}

/*
 * Sixteen pairs for the AVX2 encoder, one in each 16-bit lane, the lead
 * byte in the low byte and the trail in the high one, mapped as
 * mapBig5Pair maps them, from the plane position: 157 for each lead byte
 * before the pair's in its plane, plus the trail's offset, divided by 94
 * into the row and the cell.  A trail below 0x40 has a negative offset,
 * which mapBig5Pair adds to the cell of the lead byte's first position
 * without borrowing from the row; so the division is never given less
 * than that first position, and the cell, the position less the rows
 * found, keeps the offset.  Returns the row in the low byte of each lane
 * and the cell, modulo 256, in the high one.
 */
HZP_AVX2_INLINE __m256i mapBig5Lanes(__m256i pairs)
{
    const Big5Words &w = big5Words;
    const __m256i lead = _mm256_and_si256(pairs, big5Word(w.leadByte)), trail = _mm256_srli_epi16(pairs, 8);
    // Counted from the first lead byte of Plane2, one of Plane1 wraps round
    // to a large number, so the smaller count is the place in its own plane.
    const __m256i index = _mm256_min_epu16(_mm256_sub_epi16(lead, big5Word(w.firstLead[0])),
                                           _mm256_sub_epi16(lead, big5Word(w.firstLead[1])));
    const __m256i start = _mm256_mullo_epi16(index, big5Word(w.pairsPerLead));
    const __m256i gap =
        _mm256_and_si256(_mm256_cmpgt_epi16(trail, big5Word(w.lastGapTrail)), big5Word(w.lowTrailGap));
    const __m256i position =
        _mm256_add_epi16(start, _mm256_sub_epi16(_mm256_sub_epi16(trail, big5Word(w.firstTrail)), gap));
    const __m256i divided = _mm256_max_epi16(position, start);
    const __m256i rows = _mm256_srli_epi16(_mm256_mulhi_epu16(divided, big5Word(w.divide94)), divide94Shift - 16);
    // position * 256 - rows * (94 * 256 - 1): the cell in the high byte,
    // above the rows in the low one, which the grid's first code can then
    // be added to without a carry between them.
    const __m256i placed =
        _mm256_sub_epi16(_mm256_slli_epi16(position, 8), _mm256_mullo_epi16(rows, big5Word(w.rowStep)));
    return _mm256_add_epi16(placed, big5Word(w.gridOrigin));
}

/*
 * The main bytes of a block for the AVX2 encoder.  No two pairs begin in
 * the same 16-bit lane, so, as in the decoder's unmapPairs256, each lane
 * is given the pair that begins in it, from `a` for a pair on an even
 * lane and from `b` for one on an odd lane, and all are mapped at once.
 * The pairs on odd lanes are put back into `b`, which is then moved up one
 * lane, onto their lead and trail bytes and the block's own bytes between
 * them; lane 0 takes the cell carried from the block before when it is a
 * trail, and its own byte when it is not.  The pairs on even lanes lie in
 * place and go in last.  The cell carried on is looked up in the table
 * by the last lane and the byte after the block: the vectors hold it only
 * when lane 63 is a lead, and it is asked for whether or not it is.
 */
HZP_AVX2_INLINE void Big5Variant::mains256(const __m256i (&a)[2], const __m256i (&b)[2], std::uint64_t leads,
                                           std::uint64_t trails, unsigned char &carried, __m256i (&main)[2])
{
    // No two lead bytes are next to each other, so a 16-bit lane of their
    // mask is 0xFF00 where a pair begins on its odd byte, 0x00FF where one
    // begins on its even byte, and 0 where none begins.
    __m256i lead[2], odd[2], mapped[2], moved[2];
    laneBytes(leads, lead[0], lead[1]);
    for (int h = 0; h < 2; h++) {
        odd[h] = _mm256_cmpgt_epi16(_mm256_setzero_si256(), lead[h]);
        mapped[h] = mapBig5Lanes(_mm256_blendv_epi8(a[h], b[h], odd[h]));
        moved[h] = _mm256_blendv_epi8(b[h], mapped[h], odd[h]);
    }
    // Chosen without a branch, which would go wrong at random.
    const unsigned fromBefore = 0u - (unsigned)(trails & 1);
    const unsigned first = (carried & fromBefore) | ((unsigned)_mm256_cvtsi256_si32(a[0]) & 0xFF & ~fromBefore);
    const __m256i below = _mm256_zextsi128_si256(_mm_bslli_si128(_mm_cvtsi32_si128((int)first), 15));
    // One lane up: each 16-byte lane takes the last byte of the one below.
    const __m256i upLow = _mm256_alignr_epi8(moved[0], _mm256_permute2x128_si256(moved[0], below, 0x02), 15);
    const __m256i upHigh = _mm256_alignr_epi8(moved[1], _mm256_permute2x128_si256(moved[1], moved[0], 0x03), 15);
    const __m256i evenLane = big5Word(big5Words.leadByte);
    main[0] = _mm256_blendv_epi8(upLow, mapped[0], _mm256_cmpeq_epi16(lead[0], evenLane));
    main[1] = _mm256_blendv_epi8(upHigh, mapped[1], _mm256_cmpeq_epi16(lead[1], evenLane));
    // The last lane's byte above the byte after it: a pair's place in the table.
    const unsigned last = (unsigned)_mm256_extract_epi16(_mm256_unpackhi_epi8(b[1], a[1]), 15);
    carried = big5Pairs.bytes[last & 0x7FFF][1];
}

/*
 * Sixteen pairs for the AVX2 decoder, one in each 16-bit lane of `v`, the
 * row in its low byte and the cell in its high one, read back by the
 * arithmetic of unmapBig5Block: the plane position, from one multiply-add
 * of the two bytes, split by 157 into the lead byte and the trail.  Each
 * lane is in the plane that `second` gives it, all ones for Plane2.
 * Returns the lead byte in the low byte of each lane and the trail byte in
 * the high one; `past` gets all ones in the lanes past their plane's last
 * pair, which stand for no Big5 pair.
 */
HZP_AVX2_INLINE __m256i unmapBig5Lanes(__m256i v, __m256i second, __m256i &past)
{
    const Big5Words &w = big5Words;
    const __m256i position =
        _mm256_sub_epi16(_mm256_maddubs_epi16(v, big5Word(w.weights)), big5Word(w.gridStart));
    const __m256i lead = _mm256_srli_epi16(_mm256_mulhi_epu16(position, big5Word(w.divide157)), divide157Shift - 16);
    const __m256i rest = _mm256_sub_epi16(position, _mm256_mullo_epi16(lead, big5Word(w.pairsPerLead)));
    const __m256i high = _mm256_and_si256(_mm256_cmpgt_epi16(rest, big5Word(w.lastLowTrail)), big5Word(w.trailGap));
    past = _mm256_cmpgt_epi16(position, _mm256_blendv_epi8(big5Word(w.lastPair[0]), big5Word(w.lastPair[1]), second));
    const __m256i base = _mm256_blendv_epi8(big5Word(w.base[0]), big5Word(w.base[1]), second);
    return _mm256_add_epi16(_mm256_add_epi16(lead, base), _mm256_add_epi16(_mm256_slli_epi16(rest, 8), high));
}

/*
 * Block hook of the AVX2 decoder (decoder/avx2.h), one half of the block
 * at a time.  No two pairs begin in the same 16-bit lane, so each lane is
 * given the pair that begins in it, from the block as it lies for a pair
 * on an even lane, from the bytes at p + 1 for one on an odd lane, and all
 * are decoded at once.  The pairs on odd lanes are put back into the bytes
 * from p + 1, which are then moved up one lane into the block, the last
 * of them into `lastTrail` (which is p[64] itself unless a pair at lane 63
 * stands for a character); the pairs on even lanes go in last.  Lane 0
 * keeps its own byte, as no pair of the block ends there.  Both bytes of
 * a pair lie in its run, and so does the byte before one on an odd lane,
 * so each lane's plane is that of its bytes.
 */
HZP_AVX2_INLINE void Big5Reader::unmapPairs256(const unsigned char *p, __m256i &low, __m256i &high,
                                               std::uint64_t pairs, std::uint64_t second, std::uint64_t &kept,
                                               unsigned char &lastTrail)
{
    constexpr std::uint64_t evenLanes = 0x5555555555555555u;
    const std::uint64_t even = pairs & evenLanes, odd = pairs & ~evenLanes;
    __m256i evenLow, evenHigh, oddLow, oddHigh, secondLow, secondHigh;
    laneBytes(even | even << 1, evenLow, evenHigh);
    laneBytes(odd | odd >> 1, oddLow, oddHigh); // the 16-bit lanes where pairs on odd lanes begin
    laneBytes(second, secondLow, secondHigh);
    const __m256i afterLow = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
    const __m256i afterHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 33));

    const __m256i pairsLow = _mm256_blendv_epi8(low, afterLow, oddLow);
    const __m256i pairsHigh = _mm256_blendv_epi8(high, afterHigh, oddHigh);
    __m256i pastLow, pastHigh;
    const __m256i readLow = unmapBig5Lanes(pairsLow, secondLow, pastLow);
    const __m256i readHigh = unmapBig5Lanes(pairsHigh, secondHigh, pastHigh);
    kept = highBits64(pastLow, pastHigh);
    const __m256i decodedLow = _mm256_blendv_epi8(readLow, pairsLow, pastLow);
    const __m256i decodedHigh = _mm256_blendv_epi8(readHigh, pairsHigh, pastHigh);

    const __m256i movedLow = _mm256_blendv_epi8(afterLow, decodedLow, oddLow);
    const __m256i movedHigh = _mm256_blendv_epi8(afterHigh, decodedHigh, oddHigh);
    lastTrail = (unsigned char)_mm256_extract_epi8(movedHigh, 31);
    // One lane up: each 16-byte lane takes the last byte of the one below,
    // and lane 0 the block's own first byte.
    const __m256i upLow =
        _mm256_alignr_epi8(movedLow, _mm256_permute2x128_si256(movedLow, _mm256_bslli_epi128(low, 15), 0x02), 15);
    const __m256i upHigh = _mm256_alignr_epi8(movedHigh, _mm256_permute2x128_si256(movedHigh, movedLow, 0x03), 15);
    low = _mm256_blendv_epi8(upLow, decodedLow, evenLow);
    high = _mm256_blendv_epi8(upHigh, decodedHigh, evenHigh);
}
#endif

#endif
