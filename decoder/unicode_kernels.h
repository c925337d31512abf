// Which kernel reads a stretch of HZP text into Unicode: the reference of
// decoder/unicode.h, or the bulk path of decoder/unicode_bulk.h with the
// instruction-set tag of the kernel asked for.
#ifndef HZP_DECODER_UNICODE_KERNELS_H
#define HZP_DECODER_UNICODE_KERNELS_H

#include "common/kernel.h"
#include "decoder/kernels.h"
#include "decoder/unicode.h"
#include "decoder/unicode_bulk.h"

// The reader to Unicode with kernel `k`, which this build must have.
template <class Reader>
DecodeStretch unicodeDecoderOf(Kernel k)
{
    if (k == Kernel::Reference)
        return decodeUnicode<Reader>;
    return withIsa(k, [](auto isa) -> DecodeStretch { return unicodedecoder::decodeStretch<Reader, decltype(isa)>; });
}

#endif
