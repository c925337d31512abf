// The Big5 encoder with each of its kernels (see lib/codec.h).
#include "lib/codec.h"

#include "big5/big5.h"

EncodeStretch big5Encoder(Kernel k, bool folds)
{
    return encoderOf<Big5Variant>(k, folds);
}
