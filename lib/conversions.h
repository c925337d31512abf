// The table of the conversions that hzp.h names: for each, whether it is an
// encoder, and the codec's functions that make it.  Everything the library
// decides by the conversion it reads from here, so that a number the table
// does not hold is refused before any code of a conversion is reached.
#ifndef HZP_LIB_CONVERSIONS_H
#define HZP_LIB_CONVERSIONS_H

#include "common/kernel.h"
#include "common/sink.h"
#include "lib/codec.h"

// The end of the input, in each direction; an encoder's may fold, as an
// encoder from Unicode keeps the bytes of an incomplete sequence there.
using EncodeEnd = void (*)(EncoderState &, const Folding &, Sink &);
using DecodeEnd = void (*)(DecoderState &, Sink &);

// The references that stop at the first problem (encoder/encoder.h,
// decoder/decoder.h), for a converter that stops at problems.
using EncodeToProblem = int (*)(EncoderState &, const Folding &, const unsigned char *&, const unsigned char *,
                                unsigned char *&, const unsigned char *);
using DecodeToProblem = int (*)(DecoderState &, const unsigned char *&, const unsigned char *, unsigned char *&,
                                const unsigned char *);
using EncodeEndToProblem = int (*)(EncoderState &, const Folding &, Sink &);
using DecodeEndToProblem = int (*)(DecoderState &, Sink &);

// The last cut of a block (encoder/cut.h, decoder/cut.h); `literal` is the
// encoders' literal tildes, and `fresh` says that a fresh converter begins
// with the block.
using FindCut = std::size_t (*)(const unsigned char *block, std::size_t length, bool literal, bool fresh);

/*
 * One conversion.  An encoder has the `encode...` functions and
 * `encoder`, a reader the `decode...` ones and `reader`; the others are
 * null, so that which of the two a conversion is has no other record.
 * `encoder` and `reader` give the stretch function of a kernel, which the
 * build must have.
 */
struct ConversionRow {
    int number;   // HZP_GB_TO_HZP, ...
    int shifts;   // the shifted states of its HZP text: 1 for GB, 2 for Big5's planes
    bool unicode; // its other side is Unicode, and it takes a unit_size
    EncodeStretch (*encoder)(Kernel k, bool folds);
    EncodeEnd encodeEnd;
    EncodeToProblem encodeToProblem;
    EncodeEndToProblem encodeEndToProblem;
    DecodeStretch (*reader)(Kernel k);
    DecodeEnd decodeEnd;
    DecodeToProblem decodeToProblem;
    DecodeEndToProblem decodeEndToProblem;
    FindCut cut;

    bool encodes() const { return encoder != nullptr; }
};

// The row of conversion `number`, or null when hzp.h names no such
// conversion.
const ConversionRow *findConversion(int number);

#endif
