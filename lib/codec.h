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

// The encoders from Unicode through GB2312 and Big5 (encoder/unicode.h):
// the stretch function of a kernel, the end of input, and the references
// that stop at problems, and the cut of UTF-8 input.
EncodeStretch gbUnicodeEncoder(Kernel k, bool folds);
EncodeStretch big5UnicodeEncoder(Kernel k, bool folds);
void gbUnicodeEnd(EncoderState &s, const Folding &f, Sink &out);
void big5UnicodeEnd(EncoderState &s, const Folding &f, Sink &out);
int gbUnicodeToProblem(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                       unsigned char *&o, const unsigned char *limit);
int big5UnicodeToProblem(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                         unsigned char *&o, const unsigned char *limit);
int gbUnicodeEndToProblem(EncoderState &s, const Folding &f, Sink &out);
int big5UnicodeEndToProblem(EncoderState &s, const Folding &f, Sink &out);
std::size_t gbUnicodeCut(const unsigned char *block, std::size_t length, bool literal, bool fresh);
std::size_t big5UnicodeCut(const unsigned char *block, std::size_t length, bool literal, bool fresh);

#endif
