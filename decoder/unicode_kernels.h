// Which kernel reads a stretch of HZP text into Unicode: the reference of
// decoder/unicode.h, or the bulk path of decoder/unicode_bulk.h.
#ifndef HZP_DECODER_UNICODE_KERNELS_H
#define HZP_DECODER_UNICODE_KERNELS_H

#include "common/kernel.h"
#include "decoder/kernels.h"
#include "decoder/unicode.h"

// The reader to Unicode with kernel `k`, which this build must have.
template <class Reader>
DecodeStretch unicodeDecoderOf(Kernel k)
{
    (void)k;
    return decodeUnicode<Reader>;
}

#endif
