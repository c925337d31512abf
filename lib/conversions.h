// The table of the conversions that hzp.h names: for each, whether it is an
// encoder, and the codec's functions that make it.  Everything the library
// decides by the conversion it reads from here, so that a number the table
// does not hold is refused before any code of a conversion is reached.
#ifndef HZP_LIB_CONVERSIONS_H
#define HZP_LIB_CONVERSIONS_H

#include "common/kernel.h"
#include "common/sink.h"
#include "lib/codec.h"

// The end of the input, in each direction.
using EncodeEnd = void (*)(EncoderState &, Sink &);
using DecodeEnd = void (*)(DecoderState &, Sink &);

/*
 * One conversion.  An encoder has `encoder` and `encodeEnd`, a reader
 * `reader` and `decodeEnd`; the others are null, so that which of the two
 * a conversion is has no other record.  `encoder` and `reader` give the
 * stretch function of a kernel, which the build must have.
 */
struct ConversionRow {
    int number; // HZP_GB_TO_HZP, ...
    EncodeStretch (*encoder)(Kernel k, bool folds);
    EncodeEnd encodeEnd;
    DecodeStretch (*reader)(Kernel k);
    DecodeEnd decodeEnd;

    bool encodes() const { return encoder != nullptr; }
};

// The row of conversion `number`, or null when hzp.h names no such
// conversion.
const ConversionRow *findConversion(int number);

#endif
