// The AVX2 kernel of the bulk encoder: 64 bytes of input at a time, as two
// halves of 32, with the same output as the reference `filter` byte for
// byte.  It does not fold: with folding the SSE2 steps run instead.
//
// Each byte of a block gives one lane of output, and the block is worked
// out as bit masks over its lanes (blocks.h), from the compares of its two
// halves.  AVX2 has no byte compress, so the lanes are written a few at a
// time: four lanes' prefixes and suffixes pick, from a table, a byte
// shuffle of their main bytes and the second bytes of their prefixes that
// lays out the four lanes' output, at most twelve bytes, which a 16-byte
// store writes over the scratch of the store before; in a block with no
// suffix, the common case, eight lanes' prefixes pick one for the eight,
// at most 24 bytes, stored by 32.  A block in which no
// lane has a prefix or a suffix, such as the middle of a long run, is its
// main bytes as they stand, and a block of single bytes other than '~',
// outside a run, is copied.
//
// The code names no encoding.  It asks the variant for the AVX2 forms of
// the AVX-512 kernel's hooks (see avx512.h), each over the two halves:
// leads256, secondState256, mains256 and unreadable256.
#ifndef HZP_ENCODER_AVX2_H
#define HZP_ENCODER_AVX2_H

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
// and the scratch of the last 16-byte store.
constexpr long long writeBound = 4 * 64 + 16;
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
static_assert(escapeNibbles.opens != 0 && escapeNibbles.closes != 0 && (escapeNibbles.opens & escapeNibbles.closes) == 0,
              "the escapes fit a byte of bits, one each");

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

/*
 * The output of four lanes, by their key: bit j set when lane j has a
 * prefix, bit 4 + j when it has a suffix.  `shuffle[half]` lays out the
 * lanes from the eight bytes at 8 * half of a 16-byte source, their four
 * main bytes and then the second bytes of their prefixes; an entry from
 * 0x80 on stands for a '~'.  `length` is the output's.
 */
struct QuadLayouts {
    alignas(16) unsigned char shuffle[2][256][16];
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
 * Writes 32 lanes, 16 bytes of keys in `keys` (a byte for each four lanes),
 * with `m` their main bytes and `x` the second bytes of their prefixes.
 * Interleaved by four bytes, each 128-bit half of the two vectors holds
 * the sources of four groups, two in each of its halves.
 */
HZP_AVX2_INLINE unsigned char *putHalf(unsigned char *o, __m256i m, __m256i x, std::uint64_t keys)
{
    const QuadLayouts &t = quadLayouts;
    const __m256i low = _mm256_unpacklo_epi32(m, x), high = _mm256_unpackhi_epi32(m, x);
    const __m128i sources[4] = {_mm256_castsi256_si128(low), _mm256_castsi256_si128(high),
                                _mm256_extracti128_si256(low, 1), _mm256_extracti128_si256(high, 1)};
    const __m128i tilde = _mm_set1_epi8('~');
    for (unsigned g = 0; g < 8; g++) {
        const unsigned key = (unsigned)(keys >> (8 * g)) & 0xFF;
        const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i *>(t.shuffle[g & 1][key]));
        const __m128i bytes = _mm_blendv_epi8(_mm_shuffle_epi8(sources[g / 2], shuffle), tilde, shuffle);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), bytes);
        o += t.length[key];
    }
    return o;
}

/*
 * The output of eight lanes of a block in which no lane has a suffix, by
 * their key, bit j set when lane j has a prefix: a byte shuffle of the
 * sixteen bytes of the lanes' main bytes and then the second bytes of
 * their prefixes, in both halves of a 32-byte vector, as putHalf lays them
 * out; an entry from 0x80 on stands for a '~'.
 */
struct TripleLayouts {
    alignas(32) unsigned char shuffle[256][32];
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

// Writes 32 lanes of a block without suffixes, eight at a time, with
// `prefixed` their prefixes and `m` and `x` as putHalf has them.
HZP_AVX2_INLINE unsigned char *putTripleHalf(unsigned char *o, __m256i m, __m256i x, std::uint32_t prefixed)
{
    const TripleLayouts &t = tripleLayouts;
    const __m256i low = _mm256_unpacklo_epi64(m, x), high = _mm256_unpackhi_epi64(m, x);
    const __m256i sources[4] = {_mm256_permute4x64_epi64(low, 0x44), _mm256_permute4x64_epi64(high, 0x44),
                                _mm256_permute4x64_epi64(low, 0xEE), _mm256_permute4x64_epi64(high, 0xEE)};
    const __m256i tilde = splat32('~');
    for (unsigned g = 0; g < 4; g++) {
        const unsigned key = (prefixed >> (8 * g)) & 0xFF;
        const __m256i shuffle = constant32(t.shuffle[key]);
        store32(o, _mm256_blendv_epi8(_mm256_shuffle_epi8(sources[g], shuffle), tilde, shuffle));
        o += t.length[key];
    }
    return o;
}

/*
 * Writes the lanes of a block: X is '}' at single bytes and the second
 * byte of the shift-in at lead bytes, and each four lanes' key is their
 * bits of the prefix and suffix masks, spread a nibble each into bytes.
 */
template <class Variant>
HZP_AVX2_INLINE void emit(Run &r, const Block &blk)
{
    if ((blk.prefixed | blk.suffixed) == 0) {
        store32(r.o, blk.main[0]);
        store32(r.o + 32, blk.main[1]);
        r.o += 64;
        return;
    }
    __m256i leads[2], second[2], x[2];
    laneBytes(blk.leads, leads[0], leads[1]);
    if constexpr (statesOf<Variant>() == 2)
        laneBytes(blk.second, second[0], second[1]);
    const std::uint64_t low = 0x0F0F0F0F0F0F0F0Full, high = ~low;
    for (int h = 0; h < 2; h++) {
        __m256i shiftIn = splat32((unsigned char)Variant::shiftIn[1][1]);
        if constexpr (statesOf<Variant>() == 2)
            shiftIn = _mm256_blendv_epi8(shiftIn, splat32((unsigned char)Variant::shiftIn[2][1]), second[h]);
        x[h] = _mm256_blendv_epi8(splat32('}'), shiftIn, leads[h]);
    }
    for (int h = 0; h < 2; h++) {
        if (blk.suffixed == 0) {
            r.o = putTripleHalf(r.o, blk.main[h], x[h], (std::uint32_t)(blk.prefixed >> (32 * h)));
            continue;
        }
        const std::uint64_t keys =
            _pdep_u64(blk.prefixed >> (32 * h), low) | _pdep_u64(blk.suffixed >> (32 * h), high);
        r.o = putHalf(r.o, blk.main[h], x[h], keys);
    }
}

/*
 * Any block but a plain one, with its loads, its lead values and its bytes
 * '~' in `blk`: its lanes, its main bytes, its output and the state after
 * it.  `carried` is what the variant's mapping keeps from the block before.
 */
template <class Variant, bool Literal, bool Tildes>
HZP_AVX2_INLINE void encodeBlock(Run &r, Block &blk, std::uint64_t leadValues, unsigned char &carried)
{
    classify<Variant>(r, leadValues, blk);
    tildes<Literal, Tildes>(r, blk);
    Variant::mains256(blk.in, blk.after, blk.leads, blk.trails, carried, blk.main);
    emit<Variant>(r, blk);
    advance(r, blk);
}

// The hooks of the block loop (blockencoder::encodeBlocks); the block at
// the run's place, by what it holds.
template <class V, bool Literal>
struct Kernel {
    using Variant = V;
    using Carried = unsigned char;
    static constexpr bool folds = false;

    static HZP_TARGET_AVX2 inline void next(Run &r, unsigned char &carried, long long)
    {
        Block blk;
        blk.in[0] = load32(r.p);
        blk.in[1] = load32(r.p + 32);
        blk.tildeBytes = highBits64(equal(blk.in[0], '~'), equal(blk.in[1], '~'));
        const std::uint64_t leadValues = Variant::leads256(blk.in[0], blk.in[1]);
        if ((r.shift != None) | r.pending | r.carry | ((leadValues | blk.tildeBytes) != 0)) {
            blk.after[0] = load32(r.p + 1);
            blk.after[1] = load32(r.p + 33);
            if ((blk.tildeBytes | (std::uint64_t)r.pending) != 0)
                encodeBlock<Variant, Literal, true>(r, blk, leadValues, carried);
            else
                encodeBlock<Variant, Literal, false>(r, blk, leadValues, carried);
        } else {
            store32(r.o, blk.in[0]);
            store32(r.o + 32, blk.in[1]);
            r.p += 64;
            r.o += 64;
        }
    }
};

// The block loop, compiled for AVX2 (see blockencoder::encodeBlocks).
template <class Variant, bool Literal>
HZP_TARGET_AVX2 __attribute__((flatten)) void encodeBlocks(const unsigned char *&p, const unsigned char *e,
                                                           unsigned char *&o, const unsigned char *limit,
                                                           EncoderState &s, const Folding &f)
{
    blockencoder::encodeBlocks<Kernel<Variant, Literal>>(p, e, o, limit, s, f);
}

// The kernel over the input from `p` to `end`, as far as encodeBlocks()
// goes; the rest goes to the other steps.
template <class Variant>
void encodeBuffered(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                    unsigned char *&o, const unsigned char *limit)
{
    if (s.literal)
        encodeBlocks<Variant, true>(p, end, o, limit, s, f);
    else
        encodeBlocks<Variant, false>(p, end, o, limit, s, f);
}

} // namespace avx2encoder

#endif
#endif
