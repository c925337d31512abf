// Which kernel reads a stretch of HZP text into Unicode: the reference of
// decoder/unicode.h, or the bulk path with the instruction-set tag of the
// kernel asked for: the block loop of decoder/unicode_avx512.h or
// decoder/unicode_blocks.h (AVX2) where the tag has it, then the windows
// and steps of decoder/unicode_bulk.h over what it leaves.
#ifndef HZP_DECODER_UNICODE_KERNELS_H
#define HZP_DECODER_UNICODE_KERNELS_H

#include "common/kernel.h"
#include "decoder/kernels.h"
#include "decoder/unicode.h"
#include "decoder/unicode_avx512.h"
#include "decoder/unicode_blocks.h"
#include "decoder/unicode_bulk.h"

namespace unicodedecoder {

/*
 * Reads as much of the input from `p` to `end` as it can without a byte
 * that has not come yet, starting in state `s` with no byte held: the
 * AVX-512 or the AVX2 blocks where the tag has them, the windows where it
 * has SSE2, then the tail.  Returns at the end of
 * the input, once the output has reached `limit`, or at a byte that the
 * reference step must take.  Each turn starts below `limit` and writes at
 * most 8 bytes before it comes back, or lets the windows write within
 * their own bound.
 */
template <class Reader, class Isa, int Unit>
inline void decodeBuffered(DecoderState &s, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                           const unsigned char *limit)
{
    Cursor at{p, end, p, o, s.shiftState};
    while (at.o < limit) {
#ifdef HZP_AVX512
        if constexpr (Isa::avx512) {
            // The blocks may leave the output past the limit, where the
            // steps below may not write.
            DecoderState there = s;
            there.offset = offsetOf(at, s);
            there.shiftState = at.state;
            at.p = unicodeavx512::decodeBlocks<Reader, Unit>(at.p, at.end, at.o,
                                                             limit + outputSlack - unicodeavx512::blockOutput, there);
            at.state = there.shiftState;
            s.malformed = there.malformed;
            if (at.o >= limit)
                break;
        }
#endif
#ifdef HZP_AVX2
        if constexpr (Isa::avx2) {
            DecoderState there = s;
            there.offset = offsetOf(at, s);
            there.shiftState = at.state;
            at.p = unicodeblocks::decodeBlocks<Reader, Unit>(at.p, at.end, at.o,
                                                             limit + outputSlack - unicodeblocks::blockOutput, there);
            at.state = there.shiftState;
            s.malformed = there.malformed;
            if (at.o >= limit)
                break;
        }
#endif
#ifdef HZP_SSE2
        if constexpr (Isa::sse2)
            windows<Reader, Unit>(at.p, at.end, at.o, limit, at.state, s, at.begin);
#endif
        if (at.p == at.end || at.o >= limit)
            break;
        if (!(at.state == None ? tailOutside<Reader, Unit>(at, s) : tailInRun<Reader, Unit>(at, s)))
            break;
    }
    s.offset += at.p - at.begin;
    s.shiftState = at.state;
    p = at.p;
    o = at.o;
}

// The output policy of the reference for `Unit`.
template <int Unit>
using OutOf = std::conditional_t<Unit == 0, Utf8Out, UnitOut<Unit == 0 ? 2 : Unit>>;

// The bulk path over a stretch for one unit size: the steps, and one step
// of the reference wherever they stop short of the end.
template <class Reader, class Isa, int Unit>
void decodeUnits(DecoderState &s, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                 const unsigned char *limit)
{
    while (p != end && o < limit) {
        if (s.held == NoByte) {
            decodeBuffered<Reader, Isa, Unit>(s, p, end, o, limit);
            if (p == end || o >= limit)
                break;
        }
        OutOf<Unit> out{o};
        decodeByte<Reader>(s, *p++, out);
        o = out.at;
    }
}

/*
 * The bulk reader to Unicode over a stretch, with the interface and the
 * output of the reference decodeUnicode: the unit size, from the state,
 * chosen once per call.
 */
template <class Reader, class Isa>
void decodeStretch(DecoderState &s, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                   const unsigned char *limit)
{
    switch (s.unitSize) {
    case 2:
        decodeUnits<Reader, Isa, 2>(s, p, end, o, limit);
        break;
    case 4:
        decodeUnits<Reader, Isa, 4>(s, p, end, o, limit);
        break;
    default:
        decodeUnits<Reader, Isa, 0>(s, p, end, o, limit);
        break;
    }
}

} // namespace unicodedecoder

// The reader to Unicode with kernel `k`, which this build must have.
template <class Reader>
DecodeStretch unicodeDecoderOf(Kernel k)
{
    if (k == Kernel::Reference)
        return decodeUnicode<Reader>;
    return withIsa(k, [](auto isa) -> DecodeStretch { return unicodedecoder::decodeStretch<Reader, decltype(isa)>; });
}

#endif
