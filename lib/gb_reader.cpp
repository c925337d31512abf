// The GB reader with each of its kernels (see lib/codec.h).
#include "lib/codec.h"

#include "gb/gb.h"

DecodeStretch gbReader(Kernel k)
{
    return decoderOf<GbReader>(k);
}
