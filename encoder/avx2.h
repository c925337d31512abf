// The AVX2 kernel of the bulk encoder: 64 bytes of input at a time, as two
// halves of 32, with the same output as the reference `filter` byte for
// byte, in every setting.
//
// Each byte of a block gives one lane of output, and the block is worked
// out as bit masks over its lanes (blocks.h), from the compares of its two
// halves (avx2_lanes.h).  The lanes are written a few at a time by table
// shuffles (avx2_groups.h), and with folding the soft line breaks are
// found as the AVX-512 kernel finds them and written into the groups
// (avx2_folds.h).  A block in which no lane has a prefix or a suffix, such
// as the middle of a long run, is its main bytes as they stand, and a
// block of single bytes other than '~', outside a run, is copied.
//
// The code names no encoding.  It asks the variant for the AVX2 forms of
// the AVX-512 kernel's hooks (see avx512.h), each over the two halves:
// leads256, secondState256, mains256 and unreadable256.
#ifndef HZP_ENCODER_AVX2_H
#define HZP_ENCODER_AVX2_H

#include "common/vector.h"

#ifdef HZP_AVX2

#include <cstdint>
#include <cstring>

#include "encoder/avx2_folds.h"
#include "encoder/avx2_groups.h"
#include "encoder/avx2_lanes.h"
#include "encoder/blocks.h"
#include "encoder/encoder.h"

namespace avx2encoder {

// The groups of a block without folding.
template <class Groups>
HZP_AVX2_INLINE unsigned char *put(const Groups &groups, unsigned char *o)
{
    for (unsigned g = 0; g < Groups::count; g++)
        o = groups.put(o, g);
    return o;
}

/*
 * Writes the lanes of a block, and with folding its folds: X is '}' at
 * single bytes and the second byte of the shift-in at lead bytes.  A block
 * in which no lane has a prefix or a suffix and none may fold is its main
 * bytes as they stand.
 */
template <class Variant, bool Folds, bool Literal>
HZP_AVX2_INLINE void emit(Run &r, Block &blk, long long maxlen)
{
    LineEnds lines{};
    if (Folds)
        lines = lineEnds(blk);
    const bool folds = Folds && mayFold(r.column, lines, maxlen);
    if ((blk.prefixed | blk.suffixed) == 0 && !folds) {
        store32(r.o, blk.main[0]);
        store32(r.o + 32, blk.main[1]);
        r.o += 64;
        r.column = Folds ? columnAfter(r.column, lines) : 0;
        return;
    }
    __m256i x[2] = {blk.main[0], blk.main[1]};
    __m256i leads[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    if ((blk.prefixed != 0 || folds) && blk.leads != 0)
        laneBytes(blk.leads, leads[0], leads[1]);
    if (blk.prefixed != 0) {
        __m256i second[2];
        if constexpr (statesOf<Variant>() == 2)
            laneBytes(blk.second, second[0], second[1]);
        for (int h = 0; h < 2; h++) {
            __m256i shiftIn = splat32((unsigned char)Variant::shiftIn[1][1]);
            if constexpr (statesOf<Variant>() == 2)
                shiftIn = _mm256_blendv_epi8(shiftIn, splat32((unsigned char)Variant::shiftIn[2][1]), second[h]);
            x[h] = _mm256_blendv_epi8(splat32('}'), shiftIn, leads[h]);
        }
    }
    if (!folds) {
        r.o = blk.suffixed == 0 ? put(TripleGroups(blk, x), r.o) : put(QuadGroups(blk, x), r.o);
        r.column = Folds ? columnAfter(r.column, lines) : 0;
        return;
    }
    if (blk.suffixed == 0)
        r.column =
            putFolded<Variant, Literal>(r.unshifted, blk, leads, lines, TripleGroups(blk, x), r.o, r.column, maxlen);
    else
        r.column =
            putFolded<Variant, Literal>(r.unshifted, blk, leads, lines, QuadGroups(blk, x), r.o, r.column, maxlen);
}

/*
 * Any block but a plain one, with its loads, its lead values and its bytes
 * '~' in `blk`: its lanes, its main bytes, its output and the state after
 * it.  `carried` is what the variant's mapping keeps from the block before.
 */
template <class Variant, bool Folds, bool Literal, bool Tildes>
HZP_AVX2_INLINE void encodeBlock(Run &r, Block &blk, std::uint64_t leadValues, unsigned char &carried, long long maxlen)
{
    classify<Variant>(r, leadValues, blk);
    tildes<Literal, Tildes>(r, blk);
    Variant::mains256(blk.in, blk.after, blk.leads, blk.trails, carried, blk.main);
    emit<Variant, Folds, Literal>(r, blk, maxlen);
    advance(r, blk);
}

/*
 * A block of single bytes other than '~', outside a run, with folding: the
 * block itself with its folds, which fall at fixed distances
 * (placePlainFolds), written in among its bytes from a copy of the block,
 * each store over the scratch of the one before.  A fold leaves a reader
 * outside any run.
 */
template <class Variant>
HZP_AVX2_INLINE void copyFolded(Run &r, const __m256i (&in)[2], long long maxlen)
{
    FoldList list;
    r.column = placePlainFolds<Variant>(r.column, highBits64(equal(in[0], '\n'), equal(in[1], '\n')), maxlen, list);
    alignas(32) unsigned char bytes[128];
    store32(bytes, in[0]);
    store32(bytes + 32, in[1]);
    store32(bytes + 64, _mm256_setzero_si256());
    store32(bytes + 96, _mm256_setzero_si256());
    unsigned from = 0;
    for (unsigned k = 0; k <= list.count; k++) {
        const unsigned at = k < list.count ? list.at[k] : 64;
        store32(r.o, load32(bytes + from));
        store32(r.o + 32, load32(bytes + from + 32));
        r.o += at - from;
        if (k < list.count) {
            std::memcpy(r.o, &list.bytes[k], sizeof list.bytes[k]);
            r.o += list.length[k];
        }
        from = at;
    }
    r.unshifted |= list.count != 0;
    r.p += 64;
}

// The hooks of the block loop (blockencoder::encodeBlocks); the block at
// the run's place, by what it holds.  A block of single bytes other than
// '~', outside a run, is its own output, with its folds if any.
template <class V, bool Folds, bool Literal>
struct Kernel {
    using Variant = V;
    using Carried = unsigned char;
    static constexpr bool folds = Folds;

    static HZP_TARGET_AVX2 inline void next(Run &r, unsigned char &carried, long long maxlen)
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
                encodeBlock<Variant, Folds, Literal, true>(r, blk, leadValues, carried, maxlen);
            else
                encodeBlock<Variant, Folds, Literal, false>(r, blk, leadValues, carried, maxlen);
        } else if (Folds) {
            copyFolded<Variant>(r, blk.in, maxlen);
        } else {
            store32(r.o, blk.in[0]);
            store32(r.o + 32, blk.in[1]);
            r.p += 64;
            r.o += 64;
        }
    }

    // The block loop, compiled for AVX2 (see blockencoder::encodeBlocks).
    static HZP_TARGET_AVX2 __attribute__((flatten)) void run(const unsigned char *&p, const unsigned char *e,
                                                             unsigned char *&o, const unsigned char *limit,
                                                             EncoderState &s, const Folding &f)
    {
        blockencoder::encodeBlocks<Kernel>(p, e, o, limit, s, f);
    }
};

} // namespace avx2encoder

#endif
#endif
