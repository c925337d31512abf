// The group layouts of the AVX2 encoder: a block's lanes written out a few
// at a time, each lane its prefix, its main byte and its suffix.
//
// AVX2 has no byte compress, so four lanes' prefixes and suffixes pick,
// from a table, a byte shuffle of their main bytes and the second bytes of
// their prefixes that lays out the four lanes' output, at most twelve
// bytes, which a 16-byte store writes over the scratch of the store before
// (QuadGroups); in a block with no suffix, the common case, eight lanes'
// prefixes pick one for the eight, at most 24 bytes, stored by 32
// (TripleGroups).
#ifndef HZP_ENCODER_AVX2_GROUPS_H
#define HZP_ENCODER_AVX2_GROUPS_H

#include "common/vector.h"

#ifdef HZP_AVX2

#include <cstdint>

#include "encoder/avx2_lanes.h"

namespace avx2encoder {

/*
 * The output of four lanes, by their key: bit j set when lane j has a
 * prefix, bit 4 + j when it has a suffix.  `shuffle[half]` lays out the
 * lanes from the eight bytes at 8 * half of a 16-byte source (see
 * QuadGroups), their four main bytes and then the second bytes of their
 * prefixes; an entry from 0x80 on stands for a '~'.  `length` is the
 * output's.
 */
struct QuadLayouts {
    alignas(16) unsigned char shuffle[2][256][16];
    unsigned char slack[16]; // for a row read on from one of its bytes (putFrom)
    unsigned char length[256];
};

constexpr QuadLayouts makeQuadLayouts()
{
    QuadLayouts t{};
    for (unsigned key = 0; key < 256; key++) {
        for (unsigned half = 0; half < 2; half++) {
            unsigned n = 0;
            for (unsigned j = 0; j < 4; j++) {
                if ((key >> j) & 1) {
                    t.shuffle[half][key][n++] = 0x80;
                    t.shuffle[half][key][n++] = (unsigned char)(8 * half + 4 + j);
                }
                t.shuffle[half][key][n++] = (unsigned char)(8 * half + j);
                if ((key >> (4 + j)) & 1)
                    t.shuffle[half][key][n++] = 0x80;
            }
            t.length[key] = (unsigned char)n;
            for (; n < 16; n++)
                t.shuffle[half][key][n] = 0x80;
        }
    }
    return t;
}

inline constexpr QuadLayouts quadLayouts = makeQuadLayouts();

/*
 * The output of eight lanes of a block in which no lane has a suffix, by
 * their key, bit j set when lane j has a prefix: a byte shuffle of the
 * sixteen bytes of the lanes' main bytes and then the second bytes of
 * their prefixes, in both halves of a 32-byte vector (see TripleGroups);
 * an entry from 0x80 on stands for a '~'.
 */
struct TripleLayouts {
    alignas(32) unsigned char shuffle[256][32];
    unsigned char slack[32]; // for a row read on from one of its bytes (putFrom)
    unsigned char length[256];
};

constexpr TripleLayouts makeTripleLayouts()
{
    TripleLayouts t{};
    for (unsigned key = 0; key < 256; key++) {
        unsigned n = 0;
        for (unsigned j = 0; j < 8; j++) {
            if ((key >> j) & 1) {
                t.shuffle[key][n++] = 0x80;
                t.shuffle[key][n++] = (unsigned char)(8 + j);
            }
            t.shuffle[key][n++] = (unsigned char)j;
        }
        t.length[key] = (unsigned char)n;
        for (; n < 32; n++)
            t.shuffle[key][n] = 0x80;
    }
    return t;
}

inline constexpr TripleLayouts tripleLayouts = makeTripleLayouts();

/*
 * A block's lanes in groups of eight, for a block in which no lane has a
 * suffix: each group's source holds its eight main bytes and then the
 * eight second bytes of their prefixes, in both halves of a vector, and
 * its key is its lanes' bits of the prefix mask.
 */
struct TripleGroups {
    static constexpr unsigned count = 8, width = 8;
    __m256i sources[8];
    std::uint64_t keys;

    HZP_AVX2_INLINE TripleGroups(const Block &blk, const __m256i (&x)[2]) : keys(blk.prefixed)
    {
        for (int h = 0; h < 2; h++) {
            const __m256i low = _mm256_unpacklo_epi64(blk.main[h], x[h]);
            const __m256i high = _mm256_unpackhi_epi64(blk.main[h], x[h]);
            sources[4 * h] = _mm256_permute4x64_epi64(low, 0x44);
            sources[4 * h + 1] = _mm256_permute4x64_epi64(high, 0x44);
            sources[4 * h + 2] = _mm256_permute4x64_epi64(low, 0xEE);
            sources[4 * h + 3] = _mm256_permute4x64_epi64(high, 0xEE);
        }
    }

    HZP_AVX2_INLINE unsigned key(unsigned g) const { return (unsigned)(keys >> (8 * g)) & 0xFF; }
    HZP_AVX2_INLINE unsigned length(unsigned g) const { return tripleLayouts.length[key(g)]; }

    HZP_AVX2_INLINE unsigned char *put(unsigned char *o, unsigned g) const
    {
        putFrom(o, g, 0);
        return o + length(g);
    }

    // Stores the group's output from its byte `from` on at `o`: the same
    // shuffle, read that far on in its row.
    HZP_AVX2_INLINE void putFrom(unsigned char *o, unsigned g, unsigned from) const
    {
        const __m256i shuffle = load32(&tripleLayouts.shuffle[key(g)][from]);
        store32(o, _mm256_blendv_epi8(_mm256_shuffle_epi8(sources[g], shuffle), splat32('~'), shuffle));
    }
};

/*
 * A block's lanes in groups of four: interleaved by four bytes, each
 * 128-bit half of the main bytes and the prefixes' second bytes holds the
 * sources of four groups, two in each of its halves; each group's key is
 * its lanes' bits of the prefix and suffix masks, a nibble each.
 */
struct QuadGroups {
    static constexpr unsigned count = 16, width = 4;
    __m128i sources[8];
    std::uint64_t keys[2];

    HZP_AVX2_INLINE QuadGroups(const Block &blk, const __m256i (&x)[2])
    {
        const std::uint64_t low = 0x0F0F0F0F0F0F0F0Full;
        for (int h = 0; h < 2; h++) {
            const __m256i first = _mm256_unpacklo_epi32(blk.main[h], x[h]);
            const __m256i second = _mm256_unpackhi_epi32(blk.main[h], x[h]);
            sources[4 * h] = _mm256_castsi256_si128(first);
            sources[4 * h + 1] = _mm256_castsi256_si128(second);
            sources[4 * h + 2] = _mm256_extracti128_si256(first, 1);
            sources[4 * h + 3] = _mm256_extracti128_si256(second, 1);
            keys[h] = _pdep_u64(blk.prefixed >> (32 * h), low) | _pdep_u64(blk.suffixed >> (32 * h), ~low);
        }
    }

    HZP_AVX2_INLINE unsigned key(unsigned g) const { return (unsigned)(keys[g / 8] >> (8 * (g % 8))) & 0xFF; }
    HZP_AVX2_INLINE unsigned length(unsigned g) const { return quadLayouts.length[key(g)]; }

    HZP_AVX2_INLINE unsigned char *put(unsigned char *o, unsigned g) const
    {
        putFrom(o, g, 0);
        return o + length(g);
    }

    // Stores the group's output from its byte `from` on at `o`: the same
    // shuffle, read that far on in its row.
    HZP_AVX2_INLINE void putFrom(unsigned char *o, unsigned g, unsigned from) const
    {
        const unsigned char *row = &quadLayouts.shuffle[g & 1][key(g)][from];
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
        const __m128i bytes = _mm_blendv_epi8(_mm_shuffle_epi8(sources[g / 2], shuffle), _mm_set1_epi8('~'), shuffle);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), bytes);
    }
};

} // namespace avx2encoder

#endif
#endif
