// The AVX2 arithmetic of Big5: the lead and trail masks of the AVX2
// encoder, and the block hook of the AVX2 decoder, sixteen pairs at once
// in 16-bit lanes.
#ifndef HZP_BIG5_AVX2_H
#define HZP_BIG5_AVX2_H

#include "big5/big5.h"

#ifdef HZP_AVX2
/*
 * The constants of the AVX2 decoder's Big5 arithmetic, in 16-bit lanes,
 * defined in big5.cpp for the reason that Avx2Constants gives.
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
};
extern const Big5Words big5Words;

HZP_AVX2_INLINE __m256i big5Word(const short (&words)[16])
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(words));
}

// The bytes of `v` from `first` to `last` as all ones, the others as zero.
// AVX2 compares bytes only as signed numbers, so one addition first moves
// the range to the bottom of them, where one comparison tells it apart.
HZP_AVX2_INLINE __m256i big5Range32(__m256i v, int first, int last)
{
    const __m256i moved = _mm256_add_epi8(v, splat32((unsigned char)(0x80 - first)));
    return _mm256_cmpgt_epi8(splat32((unsigned char)(last - first + 1 - 0x80)), moved);
}

// Block hooks of the AVX2 encoder (encoder/avx2.h), on the block's two
// halves: the lead bytes 0xA1..0xFE, those of the second plane from 0xC9
// on, and the pairs whose trail is none of the 157 trail bytes.
HZP_AVX2_INLINE std::uint64_t Big5Variant::leads256(__m256i low, __m256i high)
{
    return highBits64(big5Range32(low, 0xA1, 0xFE), big5Range32(high, 0xA1, 0xFE));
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
        readable[h] = _mm256_or_si256(big5Range32(b[h], 0x40, 0x7E), big5Range32(b[h], 0xA1, 0xFE));
    return ~highBits64(readable[0], readable[1]);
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
