// The Big5 reader with each of its kernels (see lib/codec.h).
#include "lib/codec.h"

#include "big5/big5.h"

DecodeStretch big5Reader(Kernel k)
{
    return decoderOf<Big5Reader>(k);
}
