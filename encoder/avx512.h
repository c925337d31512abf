// The AVX-512 kernel of the bulk encoder: 64 bytes of input at a time,
// with no branch on where runs of pairs begin and end, and the same output
// as the reference `filter` byte for byte, in every setting.
//
// Each byte of a block gives one lane of output (see blocks.h), and the
// block is worked out as bit masks over its lanes (blocks.h and
// avx512_lanes.h).  With folding, the soft line breaks are found in the
// block's output as those masks lay it out (avx512_folds.h), and the lanes
// are then squeezed together and stored, with the folds written in between
// (avx512_stores.h).  A block of single bytes other than '~', outside a
// run, is its own output, and is copied.
//
// The code names no encoding.  It asks the variant for four block hooks,
// compiled for AVX-512 like the rest (see gb/gb.h and big5/big5.h):
//   leads512(a)           the lanes whose byte is a lead byte's value;
//   secondState512(a)     with two shifted states, the lanes whose lead
//                         byte asks for the second;
//   mains512(a, b, leads, trails, carried)
//                         the main bytes: `a` at single bytes, the row at
//                         leads and the cell at trails, where `b` is the
//                         block moved on by one byte (each lead's trail in
//                         its lane) and `carried` what the hook keeps from
//                         one block to the next;
//   unreadable512(a, b)   the lanes where lead a and trail b would make a
//                         pair that does not read back (asked of leads).
// All of it is compiled for AVX-512 by function attributes alone, so that
// a program built for any x86-64 holds it and runs it only where the
// processor has it (common/kernel.h).
#ifndef HZP_ENCODER_AVX512_H
#define HZP_ENCODER_AVX512_H

#include "common/vector.h"

#ifdef HZP_AVX512

#include <cstdint>

#include "encoder/avx512_folds.h"
#include "encoder/avx512_lanes.h"
#include "encoder/avx512_stores.h"
#include "encoder/encoder.h"

// The kernel writes the zero-masked forms of the permutations and shifts
// even where every lane is kept: GCC 12's plain forms start from an
// undefined register, which -Wall reports as used uninitialized.

namespace avx512encoder {

/*
 * A block of single bytes other than '~', outside a run, with no '~'
 * pending: its output is the block itself and, with folding, the folds
 * among its bytes, which fall at fixed distances (placePlainFolds()) and
 * leave a reader outside any run.
 */
template <class Variant, bool Folds>
HZP_AVX512_INLINE void copyPlainBlock(Run &r, __m512i in, long long maxlen)
{
    if (!Folds) {
        _mm512_storeu_si512(r.o, in);
    } else {
        Block blk;
        blk.in = in;
        plainLanes(r, blk);
        FoldList list;
        r.column = placePlainFolds<Variant>(r.column, blk.newlines, maxlen, list);
        emit<Variant, true>(r, blk, list);
        r.unshifted |= list.count != 0;
    }
    r.p += 64;
    r.o += Folds ? 0 : 64;
}

/*
 * Any other block, with its loads and bytes '~' in `blk`: its lanes, its
 * main bytes, then with folding its folds, its output and the state after
 * it.  `carried` is what the variant's mapping keeps from the block before.
 */
template <class Variant, bool Folds, bool Literal, bool Tildes>
HZP_AVX512_INLINE void encodeBlock(Run &r, Block &blk, __m512i &carried, long long maxlen)
{
    classify<Variant>(r, blk);
    tildes<Literal, Tildes>(r, blk);
    blk.main = Variant::mains512(blk.in, blk.after, blk.leads, blk.trails, carried);
    FoldList list;
    if (Folds)
        r.column = placeFolds<Variant, Literal>(r.column, r.unshifted, blk, maxlen, list);
    emit<Variant, Folds>(r, blk, list);
    advance(r, blk);
}

// The block at the run's place, by what it holds.
template <class Variant, bool Folds, bool Literal>
HZP_AVX512_INLINE void encodeNext(Run &r, __m512i &carried, long long maxlen)
{
    Block blk;
    blk.in = _mm512_loadu_si512(r.p);
    blk.tildeBytes = _mm512_cmpeq_epi8_mask(blk.in, _mm512_set1_epi8('~'));
    const std::uint64_t asked = Variant::leads512(blk.in) | blk.tildeBytes;
    if ((r.shift != None) | r.pending | r.carry | (asked != 0)) {
        blk.after = _mm512_loadu_si512(r.p + 1);
        if ((blk.tildeBytes | (std::uint64_t)r.pending) != 0)
            encodeBlock<Variant, Folds, Literal, true>(r, blk, carried, maxlen);
        else
            encodeBlock<Variant, Folds, Literal, false>(r, blk, carried, maxlen);
    } else {
        copyPlainBlock<Variant, Folds>(r, blk.in, maxlen);
    }
}

// The hooks of the block loop (blockencoder::encodeBlocks).
template <class V, bool Folds, bool Literal>
struct Kernel {
    using Variant = V;
    using Carried = __m512i;
    static constexpr bool folds = Folds;

    static HZP_TARGET_AVX512 inline void next(Run &r, __m512i &carried, long long maxlen)
    {
        encodeNext<Variant, Folds, Literal>(r, carried, maxlen);
    }

    // The block loop, compiled for AVX-512 (see blockencoder::encodeBlocks).
    static HZP_TARGET_AVX512 __attribute__((flatten)) void run(const unsigned char *&p, const unsigned char *e,
                                                               unsigned char *&o, const unsigned char *limit,
                                                               EncoderState &s, const Folding &f)
    {
        blockencoder::encodeBlocks<Kernel>(p, e, o, limit, s, f);
    }
};

} // namespace avx512encoder

#endif
#endif
