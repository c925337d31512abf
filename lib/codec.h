// The codec's stretch functions for each conversion, with the kernel asked
// for.  Each conversion instantiates every kernel it has, which is most of
// the library's code, so each is compiled in a file of its own and a build
// compiles the four side by side.
#ifndef HZP_LIB_CODEC_H
#define HZP_LIB_CODEC_H

#include "common/kernel.h"
#include "decoder/kernels.h"
#include "encoder/kernels.h"

EncodeStretch gbEncoder(Kernel k, bool folds);
EncodeStretch big5Encoder(Kernel k, bool folds);
DecodeStretch gbReader(Kernel k);
DecodeStretch big5Reader(Kernel k);
// The readers to Unicode, whose output the state's unit size sets.
DecodeStretch gbUnicodeReader(Kernel k);
DecodeStretch big5UnicodeReader(Kernel k);

#endif
