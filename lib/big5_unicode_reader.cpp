// The Big5 reader to Unicode with each of its kernels (see lib/codec.h).
#include "lib/codec.h"

#include "big5/big5.h"
#include "decoder/unicode_kernels.h"

DecodeStretch big5UnicodeReader(Kernel k)
{
    return unicodeDecoderOf<UnicodeReader<Big5Reader>>(k);
}
