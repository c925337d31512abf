// The encoder from Unicode through Big5 with each of its kernels (see
// lib/codec.h and encoder/unicode.h).
#include "lib/codec.h"

#include "big5/big5.h"
#include "encoder/unicode.h"
#include "encoder/unicode_bulk.h"
#include "encoder/unicode_cut.h"

namespace {

struct Big5FromUnicode {
    using Variant = Big5Variant;
    static unsigned pairOf(char32_t c) { return big5PairOf(c); }
    // The byte encoder's stretch with each kernel, for the bulk path.
    static EncodeStretch bytes(Kernel k, bool folds) { return big5Encoder(k, folds); }
};

} // namespace

EncodeStretch big5UnicodeEncoder(Kernel k, bool folds)
{
    return unicodeEncoderOf<Big5FromUnicode>(k, folds);
}

void big5UnicodeEnd(EncoderState &s, const Folding &f, Sink &out)
{
    unicodeEncodeEnd<Big5FromUnicode>(s, f, out);
}

int big5UnicodeToProblem(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                       unsigned char *&o, const unsigned char *limit)
{
    return unicodeFilterToProblem<Big5FromUnicode>(s, f, p, end, o, limit);
}

int big5UnicodeEndToProblem(EncoderState &s, const Folding &f, Sink &out)
{
    return unicodeEncodeEndToProblem<Big5FromUnicode>(s, f, out);
}

std::size_t big5UnicodeCut(const unsigned char *block, std::size_t length, bool literal, bool fresh)
{
    return unicodeEncoderCut<Big5FromUnicode>(block, length, literal, fresh);
}
