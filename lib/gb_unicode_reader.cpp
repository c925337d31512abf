// The GB reader to Unicode with each of its kernels (see lib/codec.h).
#include "lib/codec.h"

#include "decoder/unicode_kernels.h"
#include "gb/gb.h"

DecodeStretch gbUnicodeReader(Kernel k)
{
    return unicodeDecoderOf<UnicodeReader<GbReader>>(k);
}
