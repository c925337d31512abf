// The GB encoder with each of its kernels (see lib/codec.h).
#include "lib/codec.h"

#include "gb/gb.h"

EncodeStretch gbEncoder(Kernel k, bool folds)
{
    return encoderOf<GbVariant>(k, folds);
}
