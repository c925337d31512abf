// The AVX-512 kernel of the bulk encoder: 64 bytes of input at a time,
// with no branch on where runs of pairs begin and end, and the same output
// as the reference `filter` byte for byte, in every setting.
//
// Every byte of a block gives one lane of output, at most four bytes:
//
//   '~' X      a two-byte prefix: "~}" before a single byte that follows a
//              pair, or the shift-in before a lead byte that opens a run
//              or changes its shifted state;
//   main       the byte itself, the row of a pair (at its lead byte) or
//              its cell (at its trail byte);
//   '~'        a suffix: the doubling of a lone '~', or with literal tildes
//              the second '~' of every one.
//
// A block is worked out as bit masks over its lanes (avx512_lanes.h):
// which bytes are lead, trail and single bytes, which lanes have a prefix
// or a suffix, and where a reader stands.  With folding, the soft line
// breaks are found in the block's output as those masks lay it out
// (avx512_folds.h), and the lanes are then squeezed together and stored,
// with the folds written in between (avx512_stores.h).  A block of single
// bytes other than '~', outside a run, is its own output, and is copied.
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

// Bytes that must remain before the end of the input buffer for one block:
// the block and the byte after it, which the second load takes in.
constexpr long long blockInput = 65;

// The kernel's run, from the encoder's state before `p`.  A '~' left
// pending before the first block doubles here, where each block doubles
// its own, as the suffix of the '~'.
HZP_AVX512_INLINE Run runFrom(const unsigned char *p, unsigned char *o, EncoderState &s)
{
    Run r;
    r.p = p;
    r.o = o;
    r.carry = false;
    r.doubledLast = false;
    r.shift = s.shiftState;
    r.pending = s.pendingTilde;
    r.unshifted = s.readerUnshifted;
    r.column = s.column;
    r.origin = p - s.offset;
    r.unreadable = &s.unreadable;
    if (r.pending && r.unshifted && !escapes(*r.p)) {
        *r.o++ = '~';
        r.column++;
    }
    return r;
}

// Hands the run back as the encoder's state: the last block's last pair,
// cut by the block's end, gets its cell, and a doubling that the reference
// writes only with the next byte is taken back.
template <class Variant, bool Folds>
HZP_AVX512_INLINE void handBack(Run &r, EncoderState &s)
{
    if (r.carry) {
        unsigned char pair[2];
        Variant::mapBytes(r.p[-1], r.p[0], pair);
        *r.o++ = pair[1];
        r.p++;
        r.column++;
    }
    if (r.doubledLast) {
        r.o--;
        r.column--;
    }
    s.shiftState = r.shift;
    s.pendingTilde = r.pending;
    s.readerUnshifted = r.unshifted;
    if (Folds)
        s.column = r.column;
    s.offset = r.p - r.origin;
}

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
        r.column = placePlainFolds<Variant>(r.column, blk, maxlen, list);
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

/*
 * Encodes whole blocks from `p`, writing at `o`, with `s` the encoder's
 * state before `p`, for as long as at least blockInput bytes remain before
 * `e` and `o` is below `limit`.  Each block writes no more than writeBound
 * bytes from where it starts (some of them scratch past the output), and
 * the first may start one byte late, after the doubling of a '~' left
 * pending, so no byte from `limit + writeBound + 1` on is touched.
 *
 * On return `p` and `o` have moved on over whole bytes of input and their
 * output, and `s` is the state the reference would have after those bytes
 * (the column only when folding, which alone reads it): its offset counts
 * the bytes taken, and its tally the pairs that will not read back.  The
 * bytes written are those the reference writes for the same bytes, so the
 * rest can be left to it.
 */
template <class Variant, bool Folds, bool Literal>
HZP_TARGET_AVX512 void encodeBlocks(const unsigned char *&p, const unsigned char *e, unsigned char *&o,
                                    const unsigned char *limit, EncoderState &s, const Folding &f)
{
    if (e - p < blockInput || o >= limit)
        return;
    Run r = runFrom(p, o, s);
    const long long maxlen = f.maxlen;
    __m512i carried = _mm512_setzero_si512();
    do
        encodeNext<Variant, Folds, Literal>(r, carried, maxlen);
    while (e - r.p >= blockInput && r.o < limit);
    handBack<Variant, Folds>(r, s);
    p = r.p;
    o = r.o;
}

// The kernel over the input from `p` to `end`, as far as encodeBlocks()
// goes; the rest goes to the other steps.
template <class Variant, bool Folds>
void encodeBuffered(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                    unsigned char *&o, const unsigned char *limit)
{
    if (s.literal)
        encodeBlocks<Variant, Folds, true>(p, end, o, limit, s, f);
    else
        encodeBlocks<Variant, Folds, false>(p, end, o, limit, s, f);
}

} // namespace avx512encoder

#endif
#endif
