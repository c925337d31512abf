// Which kernel decodes a stretch: the one place that routes a reader
// variant and an instruction-set tag to the block kernels, the windows and
// steps of bulk.h and the reference.  A new kernel is added here, beside
// the others: its block loop tried first where the tag and the reader
// have it, as the AVX-512 and the AVX2 loops are, the windows and the tail
// over what it leaves.
#ifndef HZP_DECODER_KERNELS_H
#define HZP_DECODER_KERNELS_H

#include "common/kernel.h"
#include "common/vector.h"
#include "decoder/avx2.h"
#include "decoder/avx512.h"
#include "decoder/blocks.h"
#include "decoder/bulk.h"
#include "decoder/decoder.h"

namespace bulkdecoder {

// A reader has the block hook of every kernel or of none: one that lacks a
// hook, or misspells it, would have its kernel run the portable steps
// without a word.
template <class Reader>
constexpr bool hooksComplete()
{
    [[maybe_unused]] const bool pairs = hasHooks<Reader, PairHook>;
    bool complete = true;
#ifdef HZP_AVX2
    complete = complete && hasHooks<Reader, avx2decoder::Hook> == pairs;
#endif
#ifdef HZP_AVX512
    complete = complete && hasHooks<Reader, avx512decoder::Hook> == pairs;
#endif
    return complete;
}

/*
 * Step: a kernel's block decoder, `decodeBlocks` (avx512.h or avx2.h),
 * from the cursor, as far as it goes with the output room up to the limit
 * and its slack: a block writes below its limit and blockOutput more.
 */
template <class DecodeBlocks>
HZP_ALWAYS_INLINE void kernelBlocks(Cursor &at, DecoderState &s, const unsigned char *limit, DecodeBlocks decodeBlocks)
{
    DecoderState there = s;
    there.offset = offsetOf(at, s);
    there.shiftState = at.state;
    at.p = decodeBlocks(at.p, at.end, at.o, limit + outputSlack - blocks::blockOutput, there);
    at.state = there.shiftState;
    s.malformed = there.malformed;
}

/*
 * Decodes as much of the input from `p` to `end` as it can without a byte
 * that has not come yet, starting in state `s` with no byte held, with the
 * output at `o`: the AVX-512 or the AVX2 kernel, the windows, each where
 * the reader has its block hook and the tag allows it, then the tail.
 * Returns at the end of the input, once the output has reached `limit`, or
 * at a byte that the reference step must take, with `p` on it: a '~', or
 * any byte at a pair boundary, that is the last byte of the input.
 *
 * The offset is not counted byte by byte: it is the state's offset plus
 * the distance from where the call began.  Each turn of the loop starts
 * below `limit` and writes at most 2 bytes before it comes back, or lets
 * the blocks and windows write within their own bounds.
 */
template <class Reader, class Isa>
inline void decodeBuffered(DecoderState &s, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                           const unsigned char *limit)
{
    Cursor at{p, end, p, o, s.shiftState};
    while (at.o < limit) {
        // The blocks may leave the output past the limit, where the steps
        // below may not write.
#ifdef HZP_AVX512
        if constexpr (Isa::avx512 && hasHooks<Reader, avx512decoder::Hook>) {
            kernelBlocks(at, s, limit, avx512decoder::decodeBlocks<Reader>);
            if (at.o >= limit)
                break;
        }
#endif
#ifdef HZP_AVX2
        if constexpr (Isa::avx2 && hasHooks<Reader, avx2decoder::Hook>) {
            kernelBlocks(at, s, limit, avx2decoder::decodeBlocks<Reader>);
            if (at.o >= limit)
                break;
        }
#endif
#ifdef HZP_SSE2
        if constexpr (Isa::sse2 && hasHooks<Reader, PairHook>)
            windows<Reader>(at.p, at.end, at.o, limit, at.state, s, at.begin);
#endif
        if (at.p == at.end || at.o >= limit)
            break;
        if (!(at.state == None ? tailOutside<Reader>(at, s) : tailInRun<Reader>(at, s)))
            break;
    }
    s.offset += at.p - at.begin;
    s.shiftState = at.state;
    p = at.p;
    o = at.o;
}

/*
 * The bulk decoder over a stretch of input, with the same interface and
 * the same output as the reference `decode`: the steps, and one step of
 * the reference wherever they stop short of the end.
 */
template <class Reader, class Isa>
void decodeStretch(DecoderState &s, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                   const unsigned char *limit)
{
    static_assert(hooksComplete<Reader>(), "the reader has the block hook of every kernel, or of none");
    while (p != end && o < limit) {
        if (s.held == NoByte) {
            decodeBuffered<Reader, Isa>(s, p, end, o, limit);
            if (p == end || o >= limit)
                break;
        }
        Sink out{o};
        decodeByte<Reader>(s, *p++, out);
        o = out.at;
    }
}

} // namespace bulkdecoder

// The signature that the reference and every kernel of the decoder share.
using DecodeStretch = void (*)(DecoderState &, const unsigned char *&, const unsigned char *, unsigned char *&,
                               const unsigned char *);

// The decoder with kernel `k`, which this build must have.
template <class Reader>
DecodeStretch decoderOf(Kernel k)
{
    if (k == Kernel::Reference)
        return decode<Reader>;
    return withIsa(k, [](auto isa) -> DecodeStretch { return bulkdecoder::decodeStretch<Reader, decltype(isa)>; });
}

#endif
