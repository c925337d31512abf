// Which kernel encodes a stretch: the one place that routes a variant and
// an instruction-set tag to the block kernels, the bulk steps and the
// reference.  A new kernel is added here, beside the others: its block
// loop tried first where the tag and the variant have it, as the AVX-512
// and the AVX2 loops are, the steps of bulk.h over what it leaves.
#ifndef HZP_ENCODER_KERNELS_H
#define HZP_ENCODER_KERNELS_H

#include "common/kernel.h"
#include "common/vector.h"
#include "encoder/avx2.h"
#include "encoder/avx512.h"
#include "encoder/bulk.h"
#include "encoder/encoder.h"

namespace bulkencoder {

/*
 * A variant has the block hooks of every kernel or of none: one that lacks
 * a hook, or misspells it, would have its kernel run the portable steps
 * without a word.  The run hooks of the SSE2 steps are for a variant with
 * one shifted state alone, and go all three together.
 */
template <class V>
using PairBytesHook = decltype(&V::pairBytes16);
template <class V>
using MapPairBytesHook = decltype(&V::mapPairBytes16);
template <class V>
using UnreadablePairsHook = decltype(&V::unreadablePairs16);

template <class Variant>
constexpr bool hooksComplete()
{
    [[maybe_unused]] const bool pairs = hasHooks<Variant, PairHook>;
    bool complete = true;
#ifdef HZP_AVX2
    complete = complete && hasHooks<Variant, avx2encoder::Hooks> == pairs;
#endif
#ifdef HZP_AVX512
    complete = complete && hasHooks<Variant, avx512encoder::Hooks> == pairs;
#endif
    const int runHooks = hasHooks<Variant, PairBytesHook> + hasHooks<Variant, MapPairBytesHook> +
                         hasHooks<Variant, UnreadablePairsHook>;
    return complete && (runHooks == 0 || runHooks == 3);
}

// The block loop of kernel `Kernel` over the input from `p` to `end`, as
// far as it goes, with the tildes literal or not; the rest goes to the
// steps.
template <template <class, bool, bool> class Kernel, class Variant, bool Folds>
void kernelBlocks(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                  unsigned char *&o, const unsigned char *limit)
{
    if (s.literal)
        Kernel<Variant, Folds, true>::run(p, end, o, limit, s, f);
    else
        Kernel<Variant, Folds, false>::run(p, end, o, limit, s, f);
}

/*
 * The bulk encoder over a stretch of input, with the same interface and
 * the same output as the reference `filter`: the AVX-512 or the AVX2
 * kernel where the tag and the variant have it, the steps over what it
 * leaves, and one step of the reference wherever they stop short of the
 * end.
 */
template <class Variant, class Isa, bool Folds>
void encodeStretch(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                   unsigned char *&o, const unsigned char *limit)
{
    static_assert(hooksComplete<Variant>(), "the variant has the block hooks of every kernel, or of none");
    while (p != end && o < limit) {
        if (s.lead == NoLead) {
#ifdef HZP_AVX512
            if constexpr (Isa::avx512 && hasHooks<Variant, avx512encoder::Hooks>)
                kernelBlocks<avx512encoder::Kernel, Variant, Folds>(s, f, p, end, o, limit);
#endif
#ifdef HZP_AVX2
            if constexpr (Isa::avx2 && hasHooks<Variant, avx2encoder::Hooks>)
                kernelBlocks<avx2encoder::Kernel, Variant, Folds>(s, f, p, end, o, limit);
#endif
            if (!s.pendingTilde) {
                encodeBuffered<Variant, Isa, Folds>(s, f, p, end, o, limit);
                if (p == end || o >= limit)
                    break;
            }
        }
        Sink out{o};
        encodeByte<Variant>(s, f, *p++, out);
        o = out.at;
    }
}

} // namespace bulkencoder

// The signature that the reference and every kernel of the encoder share.
using EncodeStretch = void (*)(EncoderState &, const Folding &, const unsigned char *&, const unsigned char *,
                               unsigned char *&, const unsigned char *);

// The encoder with kernel `k`, which this build must have, and folding on
// or off.
template <class Variant>
EncodeStretch encoderOf(Kernel k, bool folds)
{
    if (k == Kernel::Reference)
        return filter<Variant>;
    return withIsa(k, [folds](auto isa) -> EncodeStretch {
        using Isa = decltype(isa);
        return folds ? bulkencoder::encodeStretch<Variant, Isa, true> : bulkencoder::encodeStretch<Variant, Isa, false>;
    });
}

#endif
